#include "common/app_settings.h"
#include "common/constant_tables.h"
#include "common/drag_and_drop.h"
#include "common/settings_manager.h"
#include "common/settings_window_base.h"
#include "midi/mapping_model.h"
#include "tests/dbase/library_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/wait_for.h"
#include "tests/view/browser_settle.h"
#include "tests/view/hub_actions.h"
#include "tests/view/key_deliveries.h"
#include "tests/view/skin_harness.h"
#include "tests/view/window/window_rig.h"
#include "view/browser/browser_view.h"
#include "view/browser/category_list.h"
#include "view/browser/explorer_tree_view.h"
#include "view/browser/song_info_widget.h"
#include "view/browser/track_list_view.h"
#include "view/buttons/svg_button.h"
#include "view/catalogue/browser_elements.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDropEvent>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTimer>
#include <QApplication>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <tuple>

namespace dj::test {

namespace {

namespace category = dbase::category;

// The logical columns the table shows, in their shown order.
QList<int> shownColumns(const QTableView &table)
{
    const QHeaderView *header = table.horizontalHeader();
    QList<int> columns;
    for (int position = 0; position < header->count(); ++position) {
        const int column = header->logicalIndex(position);
        if (!header->isSectionHidden(column))
            columns << column;
    }
    return columns;
}

QString browserValue(const char *key)
{
    return settings_manager::instance()->get_value(SETTINGS_BROWSER, QLatin1String(key));
}

void setBrowserValue(const char *key, const QString &value)
{
    settings_manager::instance()->set_value(SETTINGS_BROWSER, QLatin1String(key), value);
}

// Types over a line edit's whole text as the user does, through its validator;
// an empty text is the box emptied with Backspace.
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
    ASSERT_EQ(edit->text(), text);
}

// A main browser panel on the hub of a fake engine, over a library of four
// tracks whose files exist (their content does not matter here).
class BrowserPanelTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        openLibrary();
        QDir().mkpath(home().path(QStringLiteral("music")));
        for (int i = 0; i < 4; ++i) {
            const QString path = home().path(QStringLiteral("music/Track %1.wav").arg(i + 1));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("RIFF");
            const dbase::TrackPtr track = dbase::TrackPtr::create();
            track->setValue(dbase::TrackField::absolutepath, path);
            track->setValue(dbase::TrackField::title, QStringLiteral("Track %1").arg(i + 1));
            track->setValue(dbase::TrackField::length, QString::number(200 + i));
            library()->addTrackToCache(path, track);
            tracks.append(track);
        }
    }
    void TearDown() override
    {
        browser.reset();
        LibraryTest::TearDown();
    }
    view::browser_view &make(const QString &definition = QStringLiteral("default;Roboto,9,-1,5,50,0,0,0,0,0;#000000"))
    {
        browser = std::make_unique<view::browser_view>(nullptr, definition);
        browser->connect_to_view(&harness.hub);
        sent.record(browser.get(), &view::browser_view::do_action);
        browser->resize(1600, 420);
        settle(*browser);
        return *browser;
    }
    // Shows every track of the library in the table.
    void showAllSongs()
    {
        browser->UpdateTracksTables(QString(), category::AllSongs, QVariant());
        ASSERT_TRUE(waitFor([this] { return table()->tableModel()->rowCount() == tracks.size(); }));
    }
    view::TrackListView *table() const { return browser->track_list(); }
    QModelIndex rowOf(int track) const
    {
        for (int row = 0; row < table()->tableModel()->rowCount(); ++row) {
            const QModelIndex index = table()->tableModel()->index(row, 0);
            if (index.data(dbase::SearchTableModel::PathRole).toString() == tracks[track]->absolutePath())
                return index;
        }
        return {};
    }
    // The track's status cell: its deck numbers and marks.
    dbase::TrackItemPainter statusOf(int track) const
    {
        return rowOf(track).sibling(rowOf(track).row(), int(dbase::TrackField::trackstatus))
            .data()
            .value<dbase::TrackItemPainter>();
    }
    std::vector<HubAction> sentOf(UIActionEnum action) const
    {
        std::vector<HubAction> found;
        for (const HubAction &one : sent.sent)
            if (one.action == action)
                found.push_back(one);
        return found;
    }

    SkinHarness harness;
    std::unique_ptr<view::browser_view> browser;
    HubActions sent;
    dbase::TrackList tracks;
};

// What mapping mode places in the panel, standing for the learn editor.
class FakeLearnEditor : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    MappingData *mapping = nullptr;
signals:
    void mappingFinished(bool complete);
};

} // namespace

// The panel's panes stand side by side and the track table shows the column
// heads of a first start, in their order and widths, before any track is listed.
TEST_F(BrowserPanelTest, ThePanesAndTheTableHeadsOfAFirstStart)
{
    // At zoom step 0 the fixed columns keep their widths.
    setBrowserValue("browser-zoom", QStringLiteral("0"));
    view::main_browser mainBrowser(nullptr);
    view::browser_view &browser = mainBrowser;
    // As wide as on a full HD screen, where the columns' first widths fit.
    browser.resize(1920, 400);
    browser.show();

    const auto *splitter = browser.findChild<QSplitter *>();
    ASSERT_NE(splitter, nullptr);
    ASSERT_EQ(splitter->count(), 3);
    EXPECT_EQ(splitter->widget(0)->objectName(), QStringLiteral("libraryColumn"));
    EXPECT_EQ(splitter->widget(1)->objectName(), QStringLiteral("treePane"));
    EXPECT_EQ(splitter->widget(2)->objectName(), QStringLiteral("pageStack"));
    const auto *library = splitter->widget(0)->findChild<QLabel *>();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->text(), QStringLiteral("LIBRARY"));
    // The table takes most of the width.
    EXPECT_GT(splitter->widget(2)->width(), browser.width() / 2);

    ASSERT_NE(browser.search_bar(), nullptr);
    EXPECT_EQ(browser.search_bar()->objectName(), QStringLiteral("searchbar"));
    EXPECT_EQ(browser.search_bar()->size(), QSize(208, 17));

    const QTableView *table = browser.track_list();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->model()->columnCount(), 36);
    // A first start opens the Demos, whose lists add the demo and store columns
    // (32, 35) to the default ones; "#" shows for playlists only.
    EXPECT_EQ(shownColumns(*table), (QList<int>{32, 35, 31, 10, 26, 0, 1, 3, 2, 5, 4, 6, 25}));
    // Fixed columns take their fixed width, the others their first width (100 when none).
    const QHeaderView *header = table->horizontalHeader();
    EXPECT_EQ(header->sectionSize(0), 232);
    EXPECT_EQ(header->sectionSize(2), 67);
    EXPECT_EQ(header->sectionSize(6), 100);
    EXPECT_EQ(header->sectionSize(31), 30);
    // The side panel starts hidden; the side buttons stand at the right.
    EXPECT_FALSE(browser.side_panel()->isVisible());
    EXPECT_TRUE(browser.sideButton(2)->isVisible());
    EXPECT_EQ(browser.sideButton(2)->toolTip(), QStringLiteral("Song Info"));
}

// The stored row of the category buttons, the zoom step and the sort keys
// are read at start, with their defaults for missing or malformed texts.
TEST_F(BrowserPanelTest, StoredCategoryZoomAndSortKeysAreRestored)
{
    struct Case
    {
        const char *lastCategory;
        int row;
        const char *zoom;
        int step;
    };
    for (const Case &entry : {Case{"-1", 2, nullptr, 4}, Case{"14", 2, "abc", 4}, Case{"abc", 0, "0", 0},
                              Case{"5", 5, "-2", -2}}) {
        setBrowserValue("lastCategory", QLatin1String(entry.lastCategory));
        setBrowserValue("browser-zoom", entry.zoom ? QLatin1String(entry.zoom) : QString());
        const QFont base = QFont(QStringLiteral("Roboto"), 9);
        make();
        EXPECT_EQ(browser->categories()->currentRow(), entry.row) << entry.lastCategory;
        EXPECT_EQ(browser->zoom(), entry.step) << (entry.zoom ? entry.zoom : "missing");
        const double factor = entry.step >= 0 ? std::pow(1.1, entry.step) : std::pow(0.9, -entry.step);
        EXPECT_NEAR(table()->font().pointSizeF(), base.pointSizeF() * factor, 0.01);
        browser.reset();
    }

    setBrowserValue("sorted_column", QStringLiteral("3 5 x"));
    setBrowserValue("sort_order", QStringLiteral("0 1 1"));
    make();
    // A playlist the tree shows meanwhile sorts by its own order until the next list.
    showAllSongs();
    EXPECT_EQ(table()->tableModel()->sortIndicators(),
              (dbase::SortKeys{{3, Qt::AscendingOrder}, {5, Qt::DescendingOrder}}));
    browser.reset();
    // No order at all restores no key.
    setBrowserValue("sorted_column", QStringLiteral("7"));
    setBrowserValue("sort_order", QString());
    make();
    EXPECT_NE(table()->tableModel()->sortIndicators(), (dbase::SortKeys{{7, Qt::AscendingOrder}}));
}

// The panel writes its state when it goes: zoom, category row, sort keys,
// repeat and the search fields.
TEST_F(BrowserPanelTest, TheDestructorWritesTheBrowserSettings)
{
    setBrowserValue("browser-zoom", QStringLiteral("1"));
    make();
    browser->IncreaseTrackListFont();
    browser->categories()->setCurrentRow(3);
    table()->sortByIndicators({{2, Qt::DescendingOrder}, {0, Qt::AscendingOrder}});
    browser->searchOptionsMenu()->actions().at(1)->setChecked(true);
    browser.reset();
    EXPECT_EQ(browserValue("browser-zoom"), QStringLiteral("2"));
    EXPECT_EQ(browserValue("lastCategory"), QStringLiteral("3"));
    EXPECT_EQ(browserValue("sorted_column"), QStringLiteral("2 0"));
    EXPECT_EQ(browserValue("sort_order"), QStringLiteral("1 0"));
    EXPECT_EQ(browserValue("SEARCHBY_TITLE"), QStringLiteral("1"));
    EXPECT_EQ(browserValue("SEARCHBY_ARTIST"), QStringLiteral("1"));
    EXPECT_EQ(browserValue("SEARCHBY_KEY"), QStringLiteral("0"));
    EXPECT_EQ(browserValue("REPEAT"), QStringLiteral("0"));
    // A global-search text that is no number was taken as on and written back.
    EXPECT_EQ(browserValue("global-search"), QStringLiteral("1"));
}

// The panes go with the panel's children, once its destructor has ended: by
// then nothing they signal on the way (the table's scroll bar changes its
// range as the table goes) is wired to the panel any more.
TEST_F(BrowserPanelTest, ThePanesAreCutFromThePanelBeforeTheyGo)
{
    make();
    showAllSongs();
    const QList<QPointer<QObject>> panes = {table(), table()->verticalScrollBar(), browser->table_scroll_bar(),
                                            browser->tree(), browser->categories(), browser->search_bar()};
    QObject *panel = browser.get();
    QStringList wired;
    QObject::connect(panel->children().first(), &QObject::destroyed, [&] {
        for (const QPointer<QObject> &pane : panes) {
            if (pane && QObject::disconnect(pane, nullptr, panel, nullptr))
                wired << QString::fromLatin1(pane->metaObject()->className());
        }
    });
    browser.reset();
    EXPECT_EQ(wired, QStringList());
}

// The zoom steps stop at 8 and -5; steps multiply the fonts.
TEST_F(BrowserPanelTest, ZoomStepsStayWithinTheirRangeAndMultiplyTheFonts)
{
    setBrowserValue("browser-zoom", QStringLiteral("0"));
    make();
    const double before = table()->font().pointSizeF();
    for (int i = 0; i < 4; ++i)
        browser->IncreaseTrackListFont();
    for (int i = 0; i < 4; ++i)
        browser->DecreaseTrackListFont();
    EXPECT_EQ(browser->zoom(), 0);
    EXPECT_NEAR(table()->font().pointSizeF() / before, std::pow(1.1, 4) * std::pow(0.9, 4), 0.002);
    for (int i = 0; i < 12; ++i)
        browser->IncreaseTrackListFont();
    EXPECT_EQ(browser->zoom(), 8);
    for (int i = 0; i < 20; ++i)
        browser->DecreaseTrackListFont();
    EXPECT_EQ(browser->zoom(), -5);
}

TEST_F(BrowserPanelTest, TheZoomButtonsStepTheZoomWhenClicked)
{
    setBrowserValue("browser-zoom", QStringLiteral("0"));
    make();
    QList<int> steps;
    for (view::SvgButton *button : browser->findChildren<view::SvgButton *>()) {
        if (button->toolTip() != QLatin1String("Change browser apparence"))
            continue;
        const int before = browser->zoom();
        QTest::mouseClick(button, Qt::LeftButton);
        steps.append(browser->zoom() - before);
    }
    std::sort(steps.begin(), steps.end());
    EXPECT_EQ(steps, (QList<int>{-1, 1}));
}

// A fixed-width column shows its whole title at every zoom step ("COVERIMAGE"
// is wider than its 100 pixels once the font grows); the cover column keeps
// its 100 pixels where the title fits.
TEST_F(BrowserPanelTest, FixedColumnsShowTheirWholeTitles)
{
    setBrowserValue("browser-zoom", QStringLiteral("-5"));
    make();
    const QHeaderView *header = table()->horizontalHeader();
    const auto titlesFit = [&](int step) {
        const QFontMetrics metrics(header->font());
        for (int column = 0; column < common::trackFieldCount; ++column) {
            if (common::trackColumnWidths[size_t(column)].resizable || header->isSectionHidden(column))
                continue;
            const QString title = table()->tableModel()->headerData(column, Qt::Horizontal).toString();
            // The header's style sheet pads a title by 4 pixels at each side.
            EXPECT_GE(header->sectionSize(column), metrics.horizontalAdvance(title) + 8)
                << title.toStdString() << " at zoom step " << step;
        }
    };
    titlesFit(browser->zoom());
    EXPECT_EQ(header->sectionSize(common::TRACK_FIELD_COVERIMAGE), 100);
    for (int step = -4; step <= 8; ++step) {
        browser->IncreaseTrackListFont();
        titlesFit(browser->zoom());
    }
    for (int step = 7; step >= -5; --step)
        browser->DecreaseTrackListFont();
    EXPECT_EQ(header->sectionSize(common::TRACK_FIELD_COVERIMAGE), 100);
}

// Choosing a category fills the table from its list, clears the search text
// and heads the tree with the category's name; the Playlists header offers its menu.
TEST_F(BrowserPanelTest, ACategoryChangeFillsTheTableAndClearsTheSearch)
{
    make();
    browser->show();
    showAllSongs();
    browser->search_bar()->setText(QStringLiteral("Track 2"));
    browser->categories()->setCurrentRow(2);
    EXPECT_EQ(browser->search_bar()->text(), QString());
    EXPECT_EQ(browser->treeHeader()->label()->text(), QStringLiteral("PLAYLISTS"));
    EXPECT_TRUE(browser->treeHeader()->optionsButton()->isVisible());
    EXPECT_EQ(table()->currentCategory(), int(category::Playlists));
    EXPECT_EQ(table()->tableModel()->rowCount(), 0);
    // The number of tracks and their time go to the hub with every list.
    EXPECT_FALSE(sentOf(UI_BROWSER_DISPLAYTRACKS_NUMBER_DURATION).empty());

    browser->categories()->setCurrentRow(1);
    EXPECT_EQ(browser->treeHeader()->label()->text(), QStringLiteral("SONG LIBRARY"));
    EXPECT_FALSE(browser->treeHeader()->optionsButton()->isVisible());
}

// Typing restarts one single-shot delay: a burst of keys searches once.
TEST_F(BrowserPanelTest, ABurstOfTypingSearchesOnce)
{
    // Without the global search the text filters the list shown.
    setBrowserValue("global-search", QStringLiteral("0"));
    make();
    showAllSongs();
    QSignalSpy searches(browser->search_timer(), &QTimer::timeout);
    for (const char *text : {"T", "Tr", "Tra", "Track 3"})
        browser->search_bar()->setText(QLatin1String(text));
    EXPECT_TRUE(browser->search_timer()->isSingleShot());
    EXPECT_EQ(browser->search_timer()->interval(), 300);
    ASSERT_TRUE(waitFor([&] { return searches.size() == 1; }));
    EXPECT_EQ(table()->tableModel()->rowCount(), 1);
    EXPECT_EQ(table()->tableModel()->index(0, 0).data(dbase::SearchTableModel::PathRole).toString(),
              tracks[2]->absolutePath());
    // With every field unchecked a search checks the title field.
    for (QAction *field : browser->searchOptionsMenu()->actions())
        field->setChecked(false);
    browser->SearchTrack();
    EXPECT_TRUE(browser->searchOptionsMenu()->actions().first()->isChecked());
}

// The search options button opens its menu; the fields start as a first
// start writes them (the title only), and a field chosen there is searched.
// Blanks alone are no search.
TEST_F(BrowserPanelTest, TheSearchOptionsMenuOpensAndItsChoiceIsSearched)
{
    setBrowserValue("global-search", QStringLiteral("0"));
    // An artist's track and a title that holds the artist's name.
    for (const auto &[title, artist] : {std::pair("Harbour Lights", "Mira Solen"), std::pair("Mirage", "Teo Marsh")}) {
        const QString path = home().path(QStringLiteral("music/%1.wav").arg(QLatin1String(title)));
        const dbase::TrackPtr track = dbase::TrackPtr::create();
        track->setValue(dbase::TrackField::absolutepath, path);
        track->setValue(dbase::TrackField::title, QLatin1String(title));
        track->setValue(dbase::TrackField::artist, QLatin1String(artist));
        library()->addTrackToCache(path, track);
        tracks.append(track);
    }
    make();
    showAllSongs();
    const QList<QAction *> fields = browser->searchOptionsMenu()->actions();
    for (int field = 0; field < 11; ++field)
        EXPECT_EQ(fields[field]->isChecked(), field == 0) << field;

    view::SvgButton *options = nullptr;
    for (view::SvgButton *button : browser->findChildren<view::SvgButton *>())
        if (button->toolTip() == QLatin1String("Search Options"))
            options = button;
    ASSERT_NE(options, nullptr);
    // The menu is modal: a person clicks its "&Artist" entry.
    QPointer<QMenu> shown;
    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        chooser.stop();
        shown = menu;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(fields[1]).center());
    });
    chooser.start(10);
    QTest::mouseClick(options, Qt::LeftButton);
    chooser.stop();
    ASSERT_EQ(shown.data(), browser->searchOptionsMenu());
    EXPECT_TRUE(fields[1]->isChecked());

    QSignalSpy searches(browser->search_timer(), &QTimer::timeout);
    browser->search_bar()->setText(QStringLiteral("mira"));
    ASSERT_TRUE(waitFor([&] { return searches.size() == 1; }));
    QStringList found;
    for (int row = 0; row < table()->tableModel()->rowCount(); ++row)
        found << table()->tableModel()->index(row, 0).data(dbase::SearchTableModel::PathRole).toString();
    found.sort();
    EXPECT_EQ(found, QStringList({tracks[4]->absolutePath(), tracks[5]->absolutePath()}));

    browser->search_bar()->setText(QStringLiteral("   "));
    ASSERT_TRUE(waitFor([&] { return searches.size() == 2; }));
    EXPECT_EQ(table()->tableModel()->rowCount(), tracks.size());
}

// A load sends the load action with the path and the panel's identity; a
// missing file becomes the browser error; the lock refuses a load while all
// four decks play, and lets it through when switched off.
TEST_F(BrowserPanelTest, LoadingSendsTheLoadOrTheRefusal)
{
    make();
    showAllSongs();
    browser->LoadFile(rowOf(1));
    ASSERT_EQ(sentOf(UI_LOAD).size(), 1u);
    EXPECT_EQ(sentOf(UI_LOAD)[0].channel, 0);
    EXPECT_EQ(sentOf(UI_LOAD)[0].value.text, tracks[1]->absolutePath());
    EXPECT_EQ(sentOf(UI_LOAD)[0].value.extra.toString(), browser->uuid());

    // A row whose file went away meanwhile loads nothing and says why.
    QFile::remove(tracks[2]->absolutePath());
    browser->LoadFile(rowOf(2));
    EXPECT_EQ(sentOf(UI_LOAD).size(), 1u);
    ASSERT_EQ(sentOf(UI_BROWSER_ERROR).size(), 1u);
    EXPECT_EQ(sentOf(UI_BROWSER_ERROR)[0].channel, 0);
    EXPECT_EQ(sentOf(UI_BROWSER_ERROR)[0].value.text,
              QStringLiteral("File %1 does not exist. Please relocate.").arg(tracks[2]->absolutePath()));

    QSignalSpy errors(browser.get(), &view::browser_view::send_error);
    for (int deck = 1; deck <= 4; ++deck)
        harness.property(AUDIO_PLAY_STATE, deck, 0);
    ASSERT_TRUE(browser->isDeckPlaying(4));
    app_settings::instance().current_deck_settings.update([](deck_settings &deck) { deck.lock_playing_deck = true; });
    browser->LoadFile(rowOf(0));
    EXPECT_EQ(sentOf(UI_LOAD).size(), 1u);
    ASSERT_EQ(errors.size(), 1);
    const auto refusal = errors.at(0).at(2).value<UIDJError>();
    EXPECT_EQ(refusal.code, 8);
    EXPECT_EQ(refusal.priority, 95);
    EXPECT_EQ(refusal.text, QStringLiteral("All decks are playing. Stop one deck to load a new Track!"));

    app_settings::instance().current_deck_settings.update([](deck_settings &deck) { deck.lock_playing_deck = false; });
    browser->LoadFile(rowOf(0));
    EXPECT_EQ(sentOf(UI_LOAD).size(), 2u);
    app_settings::instance().current_deck_settings.update([](deck_settings &deck) { deck.lock_playing_deck = true; });
    // A panel of another deck loads to that deck.
    browser.reset();
    sent.sent.clear();
    make(QStringLiteral("3;Roboto,9,-1,5,50,0,0,0,0,0;#000000"));
    showAllSongs();
    browser->LoadFile(rowOf(0));
    ASSERT_EQ(sentOf(UI_LOAD).size(), 1u);
    EXPECT_EQ(sentOf(UI_LOAD)[0].channel, 3);
    // An invalid index loads nothing.
    browser->LoadFile(QModelIndex());
    EXPECT_EQ(sentOf(UI_LOAD).size(), 1u);
}

// A deck that closes its track (a file that cannot be opened, an unload) no
// longer marks that track in the table.
TEST_F(BrowserPanelTest, AClosedDeckNoLongerMarksItsTrack)
{
    make();
    showAllSongs();
    const auto caption = [this](int track) { return statusOf(track).caption.trimmed(); };
    harness.property(AUDIO_TRACK_OPENED, 1, tracks[1]->absolutePath());
    harness.property(AUDIO_TRACK_OPENED, 2, tracks[2]->absolutePath());
    EXPECT_EQ(caption(2), QStringLiteral("2"));
    harness.property(AUDIO_DECK_CLOSED, 2, 2);
    EXPECT_TRUE(caption(2).isEmpty());
    EXPECT_EQ(caption(1), QStringLiteral("1"));
}

// The BPM results a deck reports without a track (at start, before its track
// is back) leave the mark of the track it has loaded.
TEST_F(BrowserPanelTest, BpmResultsWithoutATrackKeepTheDeckMark)
{
    make();
    showAllSongs();
    harness.property(AUDIO_TRACK_OPENED, 1, tracks[1]->absolutePath());
    harness.property(AUDIO_BPM_RESULTS, 1, QVariant::fromValue(AUDIOBPMResults{}));
    EXPECT_EQ(statusOf(1).caption.trimmed(), QStringLiteral("1"));
}

// At start the Qobuz playlists show for a moment before the restored list:
// the decks' tracks reported meanwhile are marked in the list shown next,
// and a deck emptied meanwhile leaves no mark.
TEST_F(BrowserPanelTest, DeckTracksReportedWhileQobuzShowsAreMarkedInTheNextList)
{
    make();
    browser->UpdateTracksTables(QString(), category::QobuzPlaylists, QVariant(QString()));
    ASSERT_TRUE(table()->isQobuzMode());
    harness.property(AUDIO_TRACK_OPENED, 1, tracks[1]->absolutePath());
    harness.property(AUDIO_TRACK_OPENED, 2, tracks[2]->absolutePath());
    harness.property(AUDIO_DECK_CLOSED, 2, 2);
    showAllSongs();
    EXPECT_EQ(statusOf(1).caption.trimmed(), QStringLiteral("1"));
    EXPECT_TRUE(statusOf(2).caption.trimmed().isEmpty());
}

// A deck's new track redraws the status column of the list shown: its
// numbers are read only when a cell is drawn.
TEST_F(BrowserPanelTest, ADeckReportRedrawsTheStatusColumn)
{
    make();
    showAllSongs();
    const int status = int(dbase::TrackField::trackstatus);
    QSignalSpy changed(table()->tableModel(), &QAbstractItemModel::dataChanged);
    const auto redrawsTrack = [&](int track) {
        const int row = rowOf(track).row();
        return std::any_of(changed.cbegin(), changed.cend(), [&](const QList<QVariant> &signal) {
            const auto from = signal.at(0).toModelIndex();
            const auto to = signal.at(1).toModelIndex();
            return from.row() <= row && row <= to.row() && from.column() <= status && status <= to.column();
        });
    };
    harness.property(AUDIO_TRACK_OPENED, 1, tracks[1]->absolutePath());
    EXPECT_TRUE(redrawsTrack(1));
    changed.clear();
    harness.property(AUDIO_DECK_CLOSED, 1, 1);
    EXPECT_TRUE(redrawsTrack(1));
    changed.clear();
    // The same track again changes nothing.
    harness.property(AUDIO_DECK_CLOSED, 1, 1);
    EXPECT_FALSE(redrawsTrack(1));
}

// The engine's reports: the loaded track is marked with its deck, the
// played mark follows the 30-second report, play states guard loading, and
// reports of sampler channels change nothing.
TEST_F(BrowserPanelTest, EngineReportsMarkTheTableAndTheDeckStates)
{
    make();
    showAllSongs();
    const auto status = [this](int track) { return statusOf(track); };
    harness.property(AUDIO_PLAY_STATE, 1, 0);
    harness.property(AUDIO_TRACK_OPENED, 1, tracks[1]->absolutePath());
    EXPECT_EQ(browser->deckOnePath(), tracks[1]->absolutePath());
    EXPECT_FALSE(browser->isDeckPlaying(1));
    EXPECT_EQ(status(1).caption.trimmed(), QStringLiteral("1"));

    harness.property(AUDIO_PLAY_STATE, 2, 0);
    harness.property(AUDIO_TRACK_OPENED, 1001, tracks[0]->absolutePath());
    harness.property(AUDIO_TRACK_OPENED, 5, tracks[0]->absolutePath());
    EXPECT_EQ(browser->deckOnePath(), tracks[1]->absolutePath());
    EXPECT_TRUE(browser->isDeckPlaying(2));
    harness.property(AUDIO_DECK_CLOSED, 2, true);
    EXPECT_FALSE(browser->isDeckPlaying(2));

    EXPECT_FALSE(rowOf(1).data(Qt::ForegroundRole).isValid());
    harness.property(AUDIO_PLAYED_30S, 1, tracks[1]->absolutePath());
    EXPECT_EQ(rowOf(1).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::yellow));

    AudioAnalyzeData analysis;
    analysis.path = tracks[3]->absolutePath();
    analysis.state = 1;
    analysis.progress = 40.0f;
    harness.property(AUDIO_ANALYZE, 1, analysis);
    EXPECT_FLOAT_EQ(table()->trackProgress().value(analysis.path).second, 40.0f);

    // Next and previous follow deck 1's track through the visible rows, by title here.
    table()->sortByIndicators({{0, Qt::AscendingOrder}});
    ASSERT_EQ(rowOf(1).row(), 1);
    sent.sent.clear();
    browser->loadNext();
    browser->loadPrevious();
    ASSERT_EQ(sentOf(UI_LOAD).size(), 2u);
    EXPECT_EQ(sentOf(UI_LOAD)[0].value.text, rowOf(1).sibling(rowOf(1).row() + 1, 0).data(dbase::SearchTableModel::PathRole).toString());
    EXPECT_EQ(sentOf(UI_LOAD)[1].value.text, rowOf(1).sibling(rowOf(1).row() - 1, 0).data(dbase::SearchTableModel::PathRole).toString());
}

// The repeat state comes with other panels' view updates, never with the panel's own.
TEST_F(BrowserPanelTest, BroadcastsOfThePanelItselfAreIgnored)
{
    make();
    control_value update;
    update.hasValue = true;
    update.text = browser->uuid();
    browser->received_ui_action(UI_BROWSER_UPDATEVIEW, 0, update);
    browser.reset();
    EXPECT_EQ(browserValue("REPEAT"), QStringLiteral("0"));
    make();
    update.text = QStringLiteral("{another panel}");
    browser->received_ui_action(UI_BROWSER_UPDATEVIEW, 0, update);
    browser.reset();
    EXPECT_EQ(browserValue("REPEAT"), QStringLiteral("1"));
}

// Answers the next modal dialog: the answer gets the dialog once it shows.
void answerNextDialog(std::function<void(QWidget *)> answer)
{
    QTimer::singleShot(0, [answer = std::move(answer)] {
        QWidget *dialog = nullptr;
        ASSERT_TRUE(waitFor([&dialog] { return (dialog = QApplication::activeModalWidget()) != nullptr; }));
        answer(dialog);
    });
}

// The tree item actions of another sender: add to the favourites, delete and
// rename, on the item the value's index names (the current item without
// one); an index of another model changes nothing, nor do the panel's own.
TEST_F(BrowserPanelTest, TreeItemActionsOfOtherSendersChangeTheTree)
{
    for (const char *name : {"Warm up", "Peak time"})
        library()->addPlaylistToFolder(QStringLiteral("#"),
                                       dbase::PlaylistPtr::create(0, QStringLiteral("#"), QLatin1String(name), QString()),
                                       false);
    const QString stored = home().path(QStringLiteral("music"));
    library()->addScanFolder(stored, QStringLiteral("Stored Name"));
    make();
    view::ExplorerTreeView *tree = browser->tree();
    dbase::BrowserModel *model = tree->browserModel();
    model->refill(model->rootItemOfKind(category::Playlists));
    model->refill(model->rootItemOfKind(category::Favorites));
    const auto childNamed = [model](int kind, const QString &name) {
        const QModelIndex root = model->index(model->rootRowOfKind(kind), 0);
        for (int row = 0; row < model->rowCount(root); ++row)
            if (model->index(row, 0, root).data().toString() == name)
                return model->index(row, 0, root);
        return QModelIndex();
    };
    const auto send = [this](UIActionEnum action, bool playlist, const QVariant &extra) {
        control_value value;
        value.text = QStringLiteral("{another panel}");
        value.temporary = playlist;
        value.extra = extra;
        browser->received_ui_action(action, 0, value);
    };
    const QModelIndex warmUp = childNamed(category::Playlists, QStringLiteral("Warm up"));
    ASSERT_TRUE(warmUp.isValid());
    const QString warmUpPath = QStringLiteral("#/Warm up");
    ASSERT_TRUE(library()->getPlaylist(warmUpPath));

    // Add to the favourites: not for the panel's own broadcast, nor for another model's index.
    control_value own;
    own.text = browser->uuid();
    own.extra = QVariant::fromValue(warmUp);
    browser->received_ui_action(UI_BROWSER_ADDITEM, 0, own);
    QStandardItemModel elsewhere(3, 1);
    send(UI_BROWSER_ADDITEM, false, QVariant::fromValue(elsewhere.index(1, 0)));
    EXPECT_TRUE(library()->getScanFolder(warmUpPath).FolderPath.isEmpty());
    send(UI_BROWSER_ADDITEM, false, QVariant::fromValue(warmUp));
    EXPECT_EQ(library()->getScanFolder(warmUpPath).FolderPath, warmUpPath);

    // The first flag names the folder of a changed playlist: it is listed again.
    model->rootItemOfKind(category::Playlists)->populated = true;
    send(UI_BROWSER_ADDITEM, true, QStringLiteral("#"));
    EXPECT_FALSE(model->rootItemOfKind(category::Playlists)->populated);

    // A favourite folder gets its stored name back, and is removed.
    QModelIndex favourite = childNamed(category::Favorites, QStringLiteral("Stored Name"));
    ASSERT_TRUE(favourite.isValid());
    model->renameItem(QStringLiteral("Shown Name"), favourite, true);
    send(UI_BROWSER_RENAMEITEM, false, QVariant::fromValue(favourite));
    EXPECT_EQ(favourite.data().toString(), QStringLiteral("Stored Name"));
    send(UI_BROWSER_DELETEITEM, false, QVariant::fromValue(favourite));
    EXPECT_TRUE(library()->getScanFolder(stored).FolderPath.isEmpty());
    EXPECT_FALSE(childNamed(category::Favorites, QStringLiteral("Stored Name")).isValid());

    // Deleting a playlist asks first: a refusal keeps it, the consent deletes it.
    answerNextDialog([](QWidget *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        ASSERT_NE(box, nullptr);
        // The question's picture, for a person to look at.
        EXPECT_TRUE(box->grab().save(
            qEnvironmentVariable("QUAVEX_CONFIRMATION_PNG",
                                 QDir::temp().filePath(QStringLiteral("browser_confirmation.png")))));
        EXPECT_EQ(box->button(QMessageBox::Ok)->text(), QStringLiteral("Delete"));
        box->button(QMessageBox::Cancel)->click();
    });
    send(UI_BROWSER_DELETEITEM, true, QVariant::fromValue(warmUp));
    EXPECT_TRUE(library()->getPlaylist(warmUpPath));
    {
        MessageBoxAnswerer answerer(QMessageBox::Ok);
        send(UI_BROWSER_DELETEITEM, true, QVariant::fromValue(warmUp));
        ASSERT_EQ(answerer.seen().size(), 1);
        EXPECT_EQ(answerer.seen().at(0).text, QStringLiteral("Are you sure you want to delete the selected playlist?"));
    }
    EXPECT_FALSE(library()->getPlaylist(warmUpPath));
    EXPECT_TRUE(library()->getScanFolder(warmUpPath).FolderPath.isEmpty());

    // Renaming a playlist works on the tree's selection, through the name dialog.
    model->refill(model->rootItemOfKind(category::Playlists));
    const QModelIndex peak = childNamed(category::Playlists, QStringLiteral("Peak time"));
    ASSERT_TRUE(peak.isValid());
    tree->selectionModel()->setCurrentIndex(peak, QItemSelectionModel::ClearAndSelect);
    answerNextDialog([](QWidget *dialog) {
        dialog->findChild<QLineEdit *>()->setText(QStringLiteral("Closing"));
        static_cast<QDialog *>(dialog)->accept();
    });
    send(UI_BROWSER_RENAMEITEM, true, QVariant());
    EXPECT_TRUE(waitFor([this] { return bool(library()->getPlaylist(QStringLiteral("#/Closing"))); }));
}

// The focus moves between the three panes with the controller's browse
// codes: the tracks send 0 then 2, categories and folders 1 twice; a panel
// of another deck never moves it.
TEST_F(BrowserPanelTest, FocusAreasAnnounceThemselves)
{
    struct Case
    {
        int area;
        double first;
        double second;
        const char *rowColour;
    };
    make();
    for (const Case &entry : {Case{2, 0.0, 2.0, "#282828"}, Case{1, 1.0, 1.0, "#111111"},
                              Case{0, 1.0, 1.0, "#111111"}}) {
        sent.sent.clear();
        browser->setFocusArea(entry.area);
        EXPECT_EQ(browser->focus(), entry.area);
        const auto focus = sentOf(UI_BROWSER_FOLDER_FILES);
        ASSERT_EQ(focus.size(), 2u) << entry.area;
        EXPECT_EQ(focus[0].channel, 0);
        EXPECT_EQ(focus[0].value.value, entry.first);
        EXPECT_EQ(focus[1].value.value, entry.second);
        EXPECT_EQ(table()->trackDelegate()->isStriped(), entry.area == 2);
    }
    // A category chosen while the category list holds the focus sends nothing again.
    sent.sent.clear();
    browser->categories()->setCurrentRow(3);
    EXPECT_TRUE(sentOf(UI_BROWSER_FOLDER_FILES).empty());

    // In learn mode the codes are offered to the learn editor instead.
    QSignalSpy learned(&app_settings::instance(), &app_settings::control_learned);
    app_settings::instance().learnModeActive = true;
    browser->setFocusArea(2);
    app_settings::instance().learnModeActive = false;
    EXPECT_EQ(learned.size(), 2);
    EXPECT_TRUE(sentOf(UI_BROWSER_FOLDER_FILES).empty());

    browser.reset();
    sent.sent.clear();
    make(QStringLiteral("2;Roboto,9,-1,5,50,0,0,0,0,0;#000000"));
    browser->setFocusArea(2);
    EXPECT_TRUE(sentOf(UI_BROWSER_FOLDER_FILES).empty());
}

// The controller's browsing codes, as the engine hands them back: the main
// panel acts on them, a panel serving a deck leaves everything as it was.
TEST_F(BrowserPanelTest, ControllerBrowsingCodesActOnTheMainPanelOnly)
{
    struct Outcome
    {
        int selectedRow;   // -1: nothing selected
        int loads;         // load actions sent
        int loadChannel;
        int prelistens;
    };
    const struct
    {
        const char *name;
        AUDIOEnum code;
        int channel;
        QVariant value;
        Outcome main;
    } cases[] = {
        {"71 one step down", AUDIO_BROWSER_MOVE, 0, 1, {2, 0, 0, 0}},
        {"71 two steps up", AUDIO_BROWSER_MOVE, 0, -2, {0, 0, 0, 0}},
        {"72 to the folders", AUDIO_BROWSER_FOLDER_FILES, 0, 0.0, {-1, 0, 0, 0}},
        {"72 released", AUDIO_BROWSER_FOLDER_FILES, 0, 3.0, {1, 0, 0, 0}},
        {"73 load into deck 3", AUDIO_BROWSER_LOAD_DECK, 3, 3, {1, 1, 3, 0}},
        {"108 load into deck 2", AUDIO_BROWSER_LOAD_DECK_OR_EXPAND, 2, 1.0, {1, 1, 2, 0}},
        {"109 from the tracks", AUDIO_BROWSER_TOGGLE_FOLDER_OR_FILES, 0, 1.0, {-1, 0, 0, 0}},
        {"110 to the categories", AUDIO_BROWSER_MAIN_FOLDERS, 0, 1.0, {-1, 0, 0, 0}},
        {"116 pre-listen", AUDIO_PRELISTEN_RESET, 0, 1, {1, 0, 0, 1}},
    };
    for (const char *definition : {"default;Roboto,9,-1,5,50,0,0,0,0,0;#000000", "2;Roboto,9,-1,5,50,0,0,0,0,0;#000000"}) {
        browser.reset();
        make(QLatin1String(definition));
        showAllSongs();
        const bool mainPanel = browser->deck_number() == 0;
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (mainPanel ? " on the main panel" : " on deck 2's panel"));
            browser->setFocusArea(2);
            table()->selectionModel()->setCurrentIndex(table()->tableModel()->index(1, 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            sent.sent.clear();
            harness.property(c.code, c.channel, c.value);
            const Outcome expected = mainPanel ? c.main : Outcome{1, 0, 0, 0};
            const QModelIndexList rows = table()->selectedRows();
            EXPECT_EQ(rows.isEmpty() ? -1 : rows.first().row(), expected.selectedRow);
            ASSERT_EQ(int(sentOf(UI_LOAD).size()), expected.loads);
            if (expected.loads > 0) {
                EXPECT_EQ(sentOf(UI_LOAD)[0].channel, expected.loadChannel);
                EXPECT_EQ(sentOf(UI_LOAD)[0].value.text,
                          table()->tableModel()->index(1, 0).data(dbase::SearchTableModel::PathRole).toString());
            }
            EXPECT_EQ(int(sentOf(UI_FILE_PRELISTEN).size()), expected.prelistens);
        }
    }
}

TEST_F(BrowserPanelTest, ControllerStepsMoveThroughTheCategoriesAndTheTable)
{
    make();
    showAllSongs();
    // Without a selection a step down starts at the top row, a step up at
    // the bottom row (the last row when the rows end above the bottom).
    browser->setFocusArea(2);
    table()->clearSelection();
    harness.property(AUDIO_BROWSER_MOVE, 0, 1);
    EXPECT_EQ(table()->selectedRows().value(0).row(), 0);
    table()->clearSelection();
    harness.property(AUDIO_BROWSER_MOVE, 0, -1);
    EXPECT_EQ(table()->selectedRows().value(0).row(), 3);
    // At the last row a step down changes nothing; steps beyond the first row stop there.
    harness.property(AUDIO_BROWSER_MOVE, 0, 1);
    EXPECT_EQ(table()->selectedRows().value(0).row(), 3);
    harness.property(AUDIO_BROWSER_MOVE, 0, -9);
    EXPECT_EQ(table()->selectedRows().value(0).row(), 0);
    harness.property(AUDIO_BROWSER_MOVE, 0, 2);
    EXPECT_EQ(table()->selectedRows().value(0).row(), 2);

    // Off to the tree and back: the table starts again at the row browsed to.
    harness.property(AUDIO_BROWSER_TOGGLE_FOLDER_OR_FILES, 0, 1.0);
    EXPECT_EQ(browser->focus(), 1);
    EXPECT_TRUE(table()->selectedRows().isEmpty());
    harness.property(AUDIO_BROWSER_TOGGLE_FOLDER_OR_FILES, 0, 1.0);
    EXPECT_EQ(browser->focus(), 2);
    EXPECT_EQ(table()->selectedRows().value(0).row(), 2);
    // The folder/files code with 1 does the same from the tree.
    harness.property(AUDIO_BROWSER_MAIN_FOLDERS, 0, 1.0);
    EXPECT_EQ(browser->focus(), 0);
    harness.property(AUDIO_BROWSER_MAIN_FOLDERS, 0, 1.0);
    EXPECT_EQ(browser->focus(), 1);
    harness.property(AUDIO_BROWSER_FOLDER_FILES, 0, 1.0);
    EXPECT_EQ(browser->focus(), 2);
    EXPECT_EQ(table()->selectedRows().value(0).row(), 2);

    // Switching to an empty table selects nothing.
    browser->UpdateTracksTables(QString(), category::None, QVariant());
    browser->setFocusArea(1);
    harness.property(AUDIO_BROWSER_TOGGLE_FOLDER_OR_FILES, 0, 1.0);
    EXPECT_EQ(browser->focus(), 2);
    EXPECT_TRUE(table()->selectedRows().isEmpty());

    // The category list moves one shown row whatever the steps.
    view::CategoryList *categories = browser->categories();
    const auto shownAfter = [categories](int row, int direction) {
        for (int next = row + direction; next >= 0 && next < categories->count(); next += direction)
            if (!categories->item(next)->isHidden())
                return next;
        return row;
    };
    browser->setFocusArea(0);
    categories->setCurrentRow(1);
    harness.property(AUDIO_BROWSER_MOVE, 0, 5);
    EXPECT_EQ(categories->currentRow(), shownAfter(1, 1));
    const int moved = categories->currentRow();
    harness.property(AUDIO_BROWSER_MOVE, 0, -5);
    EXPECT_EQ(categories->currentRow(), shownAfter(moved, -1));
}

TEST_F(BrowserPanelTest, ControllerStepsMoveThroughTheTreesItems)
{
    make();
    browser->categories()->setCurrentRow(1);
    view::ExplorerTreeView *tree = browser->tree();
    ASSERT_TRUE(waitFor([tree] { return tree->browserModel()->rowCount(tree->rootIndex()) >= 2; }));
    browser->setFocusArea(1);
    tree->setCurrentIndex(tree->rootIndexAtRow(0));
    harness.property(AUDIO_BROWSER_MOVE, 0, 1);
    EXPECT_EQ(tree->currentIndex(), tree->rootIndexAtRow(1));
    harness.property(AUDIO_BROWSER_MOVE, 0, -1);
    EXPECT_EQ(tree->currentIndex(), tree->rootIndexAtRow(0));
    // Above the first item nothing moves: its parent is the category itself.
    harness.property(AUDIO_BROWSER_MOVE, 0, -1);
    EXPECT_EQ(tree->currentIndex(), tree->rootIndexAtRow(0));
    EXPECT_EQ(tree->nextRootRow(0, true), -1);
    EXPECT_EQ(tree->nextRootRow(0, false), 1);
}

// Every key a keyboard sends, typed with each focus area into the panel, its
// panes, the search box, the song information's fields and an open cell
// editor, reaches no widget more than twice: the panel hands a key to its
// focused pane once, and a key the pane leaves ends at the panel.
TEST_F(BrowserPanelTest, EveryKeyAnywhereInThePanelIsHandedOnAtMostOnce)
{
    MessageBoxAnswerer answerer(QMessageBox::Cancel);
    make();
    browser->show();
    showAllSongs();
    table()->selectRow(rowOf(1).row());
    table()->setCurrentIndex(rowOf(1));
    const auto songInfo = [this]() -> SongInfoWidget & {
        if (!browser->side_panel()->isVisible())
            browser->sideButton(2)->setChecked(true, true);
        return *browser->songInfo();
    };
    // The tempo cell's editor of the first row, opened again after a key closed it.
    const auto cellEditor = [this]() -> QWidget * {
        if (table()->tableModel()->rowCount() == 0)
            showAllSongs();
        const QModelIndex cell = table()->tableModel()->index(0, int(dbase::TrackField::bpm));
        if (!table()->indexWidget(cell))
            table()->edit(cell);
        return table()->indexWidget(cell);
    };
    struct Target
    {
        const char *name;
        std::function<QWidget *()> widget;
    };
    // The search box and the panes that change the list come last.
    const std::vector<Target> targets{
        {"panel", [this] { return browser.get(); }},
        {"table", [this] { return table(); }},
        {"cell editor", cellEditor},
        {"song information tempo", [&] { return songInfo().bpmField(); }},
        {"song information year", [&] { return songInfo().yearField(); }},
        {"song information energy", [&] { return songInfo().energyField(); }},
        {"song information key", [&] { return songInfo().keyChooser(); }},
        {"song information table", [&] { return songInfo().infoTable(); }},
        {"search box", [this] { return browser->search_bar(); }},
        {"tree", [this] { return browser->tree(); }},
        {"categories", [this] { return browser->categories(); }},
    };
    // Every focus change is logged: the thousands of them here stay out of the output.
    const LogCapture focusChanges;
    KeyDeliveries deliveries;
    QStringList circled;
    for (const Target &target : targets) {
        for (int area : {0, 1, 2}) {
            for (const auto &[key, modifiers] : everyKey()) {
                browser->setFocusArea(area);
                QWidget *widget = target.widget();
                ASSERT_NE(widget, nullptr) << target.name;
                deliveries.clear();
                QTest::keyClick(widget, key, modifiers);
                while (QWidget *popup = QApplication::activePopupWidget())
                    popup->close();
                const QStringList often = deliveries.handedMoreThan(2);
                if (!often.isEmpty())
                    circled << QStringLiteral("%1, focus area %2: key %3 modifiers %4 reached %5")
                                   .arg(QLatin1String(target.name))
                                   .arg(area)
                                   .arg(int(key), 0, 16)
                                   .arg(int(modifiers), 0, 16)
                                   .arg(often.join(QStringLiteral(", ")));
            }
        }
    }
    // Only presses set the modifiers the application believes held: after a
    // click with Control the selections of later tests would toggle rows.
    QTest::keyClick(browser.get(), Qt::Key_Escape);
    EXPECT_TRUE(circled.isEmpty()) << circled.size() << " keys circled, the first: " << circled.first().toStdString();
}

// One side panel at a time: the song information shows the selected track,
// and opening the lessons closes it without its toggle and asks the window
// to show the lessons; the window's deactivation unchecks quietly.
TEST_F(BrowserPanelTest, SidePanelsAreExclusive)
{
    make();
    browser->show();
    showAllSongs();
    table()->selectRow(rowOf(2).row());
    table()->setCurrentIndex(rowOf(2));
    view::SvgButton *learning = browser->sideButton(0);
    view::SvgButton *songInfo = browser->sideButton(2);
    songInfo->setChecked(true, true);
    EXPECT_TRUE(browser->side_panel()->isVisible());
    EXPECT_EQ(browser->songInfo()->currentTrackPath(), tracks[2]->absolutePath());

    QSignalSpy learningShown(browser.get(), qOverload<bool>(&view::browser_view::showLearning));
    QSignalSpy songInfoToggles(songInfo, &view::SvgButton::toggled);
    learning->setChecked(true, true);
    EXPECT_FALSE(browser->side_panel()->isVisible());
    EXPECT_FALSE(songInfo->isChecked());
    EXPECT_TRUE(songInfoToggles.isEmpty());
    ASSERT_EQ(learningShown.size(), 1);
    EXPECT_FALSE(learningShown.at(0).at(0).toBool());

    emit harness.hub.deactivateButton(true);
    EXPECT_FALSE(learning->isChecked());
    EXPECT_EQ(learningShown.size(), 1);

    // "OK" on the song information closes it and sends the edit to the database.
    songInfo->setChecked(true, true);
    sent.sent.clear();
    browser->songInfo()->findChild<QPushButton *>()->click();
    EXPECT_FALSE(browser->side_panel()->isVisible());
    ASSERT_EQ(sentOf(UI_DATABASE).size(), 1u);
    EXPECT_EQ(sentOf(UI_DATABASE)[0].value.extra.toInt(), 1);
}

// Without the streaming lists the tree still takes its place, once: the
// first row of the chosen category when no place was saved.
TEST_F(BrowserPanelTest, TheTreeTakesItsPlaceOnceWithoutWaitingForStreamingLists)
{
    make();
    ASSERT_TRUE(browser->treePositionRestored());
    view::ExplorerTreeView *tree = browser->tree();
    const QModelIndex first = tree->browserModel()->index(0, 0, tree->rootIndex());
    EXPECT_EQ(tree->currentIndex(), first);
    tree->setCurrentIndex(QModelIndex());
    emit browser->qobuzDelayed();
    emit browser->qobuzDelayed();
    EXPECT_FALSE(tree->currentIndex().isValid());
}

// The category buttons in their order; rows hidden by the browser settings;
// the Demos row only where allowed; a drop on Playlists gives its URLs.
TEST(CategoryList, ButtonsVisibilityAndDrops)
{
    view::CategoryList list(nullptr, QFont(QStringLiteral("Roboto"), 9));
    QList<int> kinds;
    for (int row = 0; row < list.count(); ++row)
        kinds << list.itemAtRow(row)->category();
    EXPECT_EQ(kinds, (QList<int>{85, 17, 7, 23, 50, 4, 57, 72, 32, 90, 110, 18, 3, 55}));
    EXPECT_EQ(list.itemAtRow(1)->label()->text(), QStringLiteral("Song Library"));
    EXPECT_EQ(list.selectedCategory(), 0);

    const BrowserSettings before = app_settings::instance().browserSettings.value();
    BrowserSettings shown = before;
    shown.showHistory = false;
    shown.showDemos = true;
    shown.showPlaylists = true;
    shown.showSoundLibraries = true;
    shown.showExplorer = true;
    app_settings::instance().browserSettings.set(shown);
    list.updateSettings();
    EXPECT_TRUE(list.item(12)->isHidden());
    EXPECT_FALSE(list.item(2)->isHidden());
    EXPECT_TRUE(list.item(0)->isHidden());
    list.setDemosAllowed(true);
    EXPECT_FALSE(list.item(0)->isHidden());
    // Sampler and Favorites follow no setting.
    EXPECT_FALSE(list.item(4)->isHidden());

    // A selected row that is hidden hands the selection to the first row shown.
    {
        list.setCurrentRow(0);
        QSignalSpy moved(&list, &view::CategoryList::CategoryChanged);
        list.setDemosAllowed(false);
        EXPECT_EQ(list.currentRow(), 1);
        ASSERT_EQ(moved.size(), 1);
        EXPECT_EQ(moved.at(0).at(0).toInt(), 17);
        list.setCurrentRow(2);
        shown.showPlaylists = false;
        shown.showSoundLibraries = false;
        app_settings::instance().browserSettings.set(shown);
        list.updateSettings();
        EXPECT_EQ(list.selectedCategory(), 23);
        // A shown row keeps the selection.
        list.setDemosAllowed(true);
        EXPECT_EQ(list.selectedCategory(), 23);
    }
    app_settings::instance().browserSettings.set(before);

    QSignalSpy chosen(&list, &view::CategoryList::CategoryChanged);
    list.setCurrentRow(4);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 50);

    QSignalSpy dropped(&list, &view::CategoryList::DropOnPlaylists);
    view::CategoryItem *playlists = list.itemAtRow(2);
    std::unique_ptr<QMimeData> payload(common::createDragAndDropMime(1, QStringLiteral("/music/a.mp3")));
    QDropEvent payloadDrop(QPointF(5, 5), Qt::CopyAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject *>(playlists)->event(&payloadDrop);
    payload->setUrls({QUrl::fromLocalFile(QStringLiteral("/music/b.mp3")),
                      QUrl::fromLocalFile(QStringLiteral("/music/c.mp3"))});
    QDropEvent urlDrop(QPointF(5, 5), Qt::CopyAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject *>(playlists)->event(&urlDrop);
    ASSERT_EQ(dropped.size(), 2);
    EXPECT_EQ(dropped.at(0).at(0).value<QList<QUrl>>(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/music/a.mp3"))});
    EXPECT_EQ(dropped.at(1).at(0).value<QList<QUrl>>().size(), 2);
}

// The song information: 90 for a track without tempo, an empty energy, the
// service name for a streamed track, edits kept while the same track is
// given again, and a comment edit that invents no tempo.
TEST_F(BrowserPanelTest, SongInformationShowsAndWritesTheTrack)
{
    SongInfoWidget info(nullptr);
    QSignalSpy applied(&info, qOverload<control_value>(&SongInfoWidget::applyChanges));
    QSignalSpy cancelled(&info, &SongInfoWidget::cancelChanges);
    info.findChild<QPushButton *>()->click();
    EXPECT_EQ(cancelled.size(), 1);
    EXPECT_TRUE(applied.isEmpty());

    const dbase::TrackPtr track = tracks[0];
    info.setTrack(track);
    // A track without a tempo shows none.
    EXPECT_EQ(info.bpmField()->text(), QString());
    EXPECT_EQ(info.energyField()->text(), QString());
    int position = 0;
    QString seven = QStringLiteral("7");
    EXPECT_EQ(info.energyField()->validator()->validate(seven, position), QValidator::Invalid);
    EXPECT_EQ(info.infoTable()->item(11, 1)->text(), track->absolutePath());
    EXPECT_EQ(info.infoTable()->item(2, 1)->text(), QStringLiteral("3:20"));

    // The same track again keeps the fields as they are, edits included.
    info.infoTable()->item(12, 1)->setText(QStringLiteral("warm-up"));
    info.setTrack(track);
    EXPECT_EQ(info.infoTable()->item(12, 1)->text(), QStringLiteral("warm-up"));
    info.findChild<QPushButton *>()->click();
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied.at(0).at(0).value<control_value>().text, track->absolutePath());
    EXPECT_EQ(track->value(dbase::TrackField::comment), QStringLiteral("warm-up"));
    EXPECT_EQ(track->value(dbase::TrackField::bpm), QString());
    EXPECT_TRUE(track->beatGrid().isEmpty());

    // A typed tempo is written, with a grid from it; a box emptied again writes none.
    const auto typeTempo = [&info](const QString &text) {
        typeInto(info.bpmField(), text);
        info.okControl()->click();
    };
    typeTempo(QStringLiteral("124.5"));
    EXPECT_EQ(track->value(dbase::TrackField::bpm), QStringLiteral("124.5"));
    EXPECT_FALSE(track->beatGrid().isEmpty());
    typeTempo(QString());
    EXPECT_EQ(track->value(dbase::TrackField::bpm), QStringLiteral("124.5"));

    const dbase::TrackPtr streamed = dbase::TrackPtr::create();
    streamed->setValue(dbase::TrackField::absolutepath, QStringLiteral("TIDAL://12345"));
    streamed->setValue(dbase::TrackField::key, QStringLiteral("30"));
    info.setTrack(streamed);
    EXPECT_EQ(info.infoTable()->item(11, 1)->text(), QStringLiteral("TIDAL"));
    EXPECT_EQ(info.keyChooser()->currentIndex(), -1);
    streamed->setValue(dbase::TrackField::key, QStringLiteral("3"));
    info.refresh();
    EXPECT_EQ(info.keyChooser()->currentData().toInt(), 3);
}

// A number field the user changed keeps OK disabled until it holds a value
// its validator accepts or nothing (an empty tempo is no tempo; an empty year
// no year); a refused value is never written nor laid out as a grid.
TEST_F(BrowserPanelTest, SongInformationWritesOnlyAcceptedNumbers)
{
    using Field = QLineEdit *(SongInfoWidget::*)() const;
    using Column = dbase::TrackField;
    struct Case
    {
        Field edit;
        QString typed;
        bool accepted;
        Column written;
        QString stored;
        bool grid;
    };
    const Case cases[] = {
        {&SongInfoWidget::bpmField, QStringLiteral("4"), false, Column::bpm, QStringLiteral("120"), false},
        {&SongInfoWidget::bpmField, QStringLiteral("999"), false, Column::bpm, QStringLiteral("120"), false},
        {&SongInfoWidget::yearField, QStringLiteral("-"), false, Column::year, QStringLiteral("1999"), false},
        {&SongInfoWidget::bpmField, QStringLiteral("128.5"), true, Column::bpm, QStringLiteral("128.5"), true},
        {&SongInfoWidget::bpmField, QString(), true, Column::bpm, QStringLiteral("120"), false},
        {&SongInfoWidget::yearField, QStringLiteral("-44"), true, Column::year, QStringLiteral("-44"), false},
        {&SongInfoWidget::yearField, QString(), true, Column::year, QString(), false},
        {&SongInfoWidget::energyField, QStringLiteral("5"), true, Column::energy, QStringLiteral("5"), false},
        {&SongInfoWidget::energyField, QString(), true, Column::energy, QStringLiteral("3"), false},
    };
    SongInfoWidget info(nullptr);
    QSignalSpy applied(&info, qOverload<control_value>(&SongInfoWidget::applyChanges));
    int made = 0;
    const auto record = [&] {
        const dbase::TrackPtr track = dbase::TrackPtr::create();
        const QString path = home().path(QStringLiteral("music/case %1.wav").arg(++made));
        QFile(path).open(QIODevice::WriteOnly);
        track->setValue(dbase::TrackField::absolutepath, path);
        track->setValue(dbase::TrackField::length, QStringLiteral("200"));
        return track;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const dbase::TrackPtr track = record();
        track->setValue(dbase::TrackField::bpm, QStringLiteral("120"));
        track->setValue(dbase::TrackField::year, QStringLiteral("1999"));
        track->setEnergy(3);
        info.setTrack(track);
        applied.clear();
        typeInto((info.*c.edit)(), c.typed);
        EXPECT_EQ(info.okControl()->isEnabled(), c.accepted);
        info.okControl()->click();
        EXPECT_EQ(applied.size(), c.accepted ? 1 : 0);
        EXPECT_EQ(track->value(c.written), c.stored);
        EXPECT_EQ(track->beatGrid().isEmpty(), !c.grid);
    }

    // A refused value given up for another track leaves OK usable again, and
    // values the record holds outside the fields' ranges are its own: they
    // never block writing another field.
    typeInto(info.bpmField(), QStringLiteral("4"));
    const dbase::TrackPtr tagged = record();
    tagged->setValue(dbase::TrackField::bpm, QStringLiteral("320"));
    tagged->setValue(dbase::TrackField::year, QStringLiteral("2019-05-01"));
    info.setTrack(tagged);
    EXPECT_TRUE(info.okControl()->isEnabled());
    info.infoTable()->item(12, 1)->setText(QStringLiteral("peak time"));
    info.okControl()->click();
    EXPECT_EQ(tagged->value(dbase::TrackField::comment), QStringLiteral("peak time"));
    EXPECT_EQ(tagged->value(dbase::TrackField::bpm), QStringLiteral("320"));
    EXPECT_EQ(tagged->value(dbase::TrackField::year), QStringLiteral("2019-05-01"));
}

} // namespace dj::test

namespace dj::test {

// The main window's own panel: built by the window's form and wired to it,
// its loads reach the engine as the load action with the path and the
// panel's identity, a missing file stays out of the engine, and the engine's
// reports that the window relays mark the table.
// The Demos row shows in "Prepare" only. In a layout without it the browser
// stands on a category the list shows, and the tree shows that category:
// at start (a first start stands on the Demos) and when "Prepare" is left.
TEST(BrowserInTheWindow, TheSelectedCategoryIsOneTheListShows)
{
    // The Demos row stored as the last category, as a first start reads it.
    setBrowserValue("lastCategory", QStringLiteral("0"));
    WindowRig rig;
    EXPECT_EQ(browserValue("lastCategory"), QStringLiteral("0"));
    rig.show(1600, 900);
    view::browser_view *browser = rig.window->browser();
    ASSERT_NE(browser, nullptr);
    settle(*browser);
    view::CategoryList *list = browser->categories();
    const auto standsOnAShownRow = [&] {
        ASSERT_FALSE(list->selectedItems().isEmpty());
        EXPECT_FALSE(list->selectedItems().first()->isHidden());
        EXPECT_EQ(browser->treeHeader()->label()->text(),
                  view::CategoryItem::displayName(list->selectedCategory()).toUpper());
    };
    EXPECT_TRUE(list->item(0)->isHidden());
    standsOnAShownRow();

    rig.selectLayout(view::DJMainWindow::prepareLayout);
    EXPECT_FALSE(list->item(0)->isHidden());
    list->setCurrentRow(0);
    EXPECT_EQ(browser->treeHeader()->label()->text(), QStringLiteral("DEMOS"));
    rig.selectLayout(0);
    EXPECT_TRUE(list->item(0)->isHidden());
    EXPECT_NE(list->selectedCategory(), int(dbase::category::Demos));
    standsOnAShownRow();
}

// A key pressed on the window goes to the browser's focused pane (Down moves
// the table's current row), once: a key the pane leaves climbs back to the
// panel and ends there, and a key typed inside the panel never reaches the
// window. While the settings window is open the window keeps its keys.
TEST(BrowserInTheWindow, KeysOfTheWindowGoToTheBrowsersFocusedPaneOnce)
{
    settings_manager::save_and_close();
    settings_manager::set_window_factory([] { return new SignallingSettingsWindow; });
    {
        WindowRig rig;
        for (int i = 0; i < 3; ++i) {
            const dbase::TrackPtr track = dbase::TrackPtr::create();
            const QString path = rig.home.path(QStringLiteral("Window Track %1.wav").arg(i));
            track->setValue(dbase::TrackField::absolutepath, path);
            dbase::VPlaylistDatabase::instance()->addTrackToCache(path, track);
        }
        rig.show(1600, 900);
        view::browser_view *browser = rig.window->browser();
        ASSERT_TRUE(browser->isVisible());
        settle(*browser);
        browser->UpdateTracksTables(QString(), dbase::category::AllSongs, QVariant());
        view::TrackListView *table = browser->track_list();
        ASSERT_TRUE(waitFor([&] { return table->tableModel()->rowCount() == 3; }));
        browser->setFocusArea(2);
        table->setCurrentIndex(table->tableModel()->index(0, 0));

        KeyDeliveries deliveries;
        QWidget *window = rig.window.get();
        QTest::keyClick(window, Qt::Key_Down);
        EXPECT_EQ(table->currentIndex().row(), 1);
        for (Qt::Key ignoredByTheTable : {Qt::Key_F5, Qt::Key_Escape}) {
            deliveries.clear();
            QTest::keyClick(window, ignoredByTheTable);
            EXPECT_EQ(deliveries.of(window, ignoredByTheTable), 1) << ignoredByTheTable;
            EXPECT_LE(deliveries.most(), 2) << ignoredByTheTable;
        }
        deliveries.clear();
        QTest::keyClick(browser->search_bar(), Qt::Key_Down);
        EXPECT_EQ(table->currentIndex().row(), 2);
        EXPECT_EQ(deliveries.of(window, Qt::Key_Down), 0);

        settings_window_base *settings = settings_manager::instance()->window();
        ASSERT_NE(settings, nullptr);
        settings->show_window(true);
        QTest::keyClick(window, Qt::Key_Up);
        EXPECT_EQ(table->currentIndex().row(), 2);
        settings->hide_window(true);
        QTest::keyClick(window, Qt::Key_Up);
        EXPECT_EQ(table->currentIndex().row(), 1);
    }
    settings_manager::save_and_close();
    settings_manager::set_window_factory({});
}

namespace {

// A key as the window system delivers it: to the focused widget of the
// active window, or to the window itself when none holds the focus.
void pressWhereTheFocusIs(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : window, key, modifiers);
}

// The factory keys the tests below press, in the shortcut list the window
// builds its shortcuts from, for as long as it lives.
struct FactoryKeys
{
    FactoryKeys()
    {
        const auto key = [](const char *text, UIActionEnum action, const char *value) {
            return KeyboardShortcut{action, 0, control_value::fromString(QLatin1String(value)),
                                    QKeySequence::fromString(QLatin1String(text), QKeySequence::PortableText)};
        };
        app_settings::instance().keyboardShortcuts.set(
            {key("Space", UI_BPM_TAP, "1"), key("Left", UI_ARROW_PRESSED, "-1"), key("Right", UI_ARROW_PRESSED, "+1"),
             key("Shift+S", UI_SCRATCH_MODE, "0")});
    }
    ~FactoryKeys() { app_settings::instance().keyboardShortcuts.set(saved); }

    const QList<KeyboardShortcut> saved = app_settings::instance().keyboardShortcuts.value();
};

// A shown main window over three tracks of the Song Library, activated as the window manager does.
struct ActiveWindow
{
    ActiveWindow()
    {
        for (int i = 0; i < 3; ++i) {
            const dbase::TrackPtr track = dbase::TrackPtr::create();
            const QString path = rig.home.path(QStringLiteral("Window Track %1.wav").arg(i));
            track->setValue(dbase::TrackField::absolutepath, path);
            track->setValue(dbase::TrackField::title, QStringLiteral("Window Track %1").arg(i));
            dbase::VPlaylistDatabase::instance()->addTrackToCache(path, track);
        }
        rig.show(1600, 900);
        browser = rig.window->browser();
        settle(*browser);
        rig.window->activateWindow();
        activated = QTest::qWaitForWindowActive(rig.window.get());
        browser->UpdateTracksTables(QString(), dbase::category::AllSongs, QVariant());
    }
    int sent(UIActionEnum action) const
    {
        return int(std::count_if(rig.actions.sent.cbegin(), rig.actions.sent.cend(),
                                 [action](const HubAction &one) { return one.action == action; }));
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        pressWhereTheFocusIs(rig.window.get(), key, modifiers);
    }

    FactoryKeys keys;
    WindowRig rig;
    view::browser_view *browser = nullptr;
    bool activated = false;
};

} // namespace

// From the start the keys are the window's: Space taps the tempo and Shift+S
// switches the scratch mode, and the search field stays empty. Clicked, the
// field takes them; Escape empties it and gives them back.
TEST(BrowserInTheWindow, TheSearchFieldTakesTheKeysOnlyOnceClickedAndEscapeGivesThemBack)
{
    ActiveWindow shown;
    ASSERT_TRUE(shown.activated);
    QLineEdit *search = shown.browser->search_bar();
    view::TrackListView *table = shown.browser->track_list();
    ASSERT_TRUE(waitFor([&] { return table->tableModel()->rowCount() == 3; }));
    EXPECT_NE(QApplication::focusWidget(), search);
    shown.press(Qt::Key_Space);
    shown.press(Qt::Key_S, Qt::ShiftModifier);
    EXPECT_EQ(shown.sent(UI_BPM_TAP), 1);
    EXPECT_EQ(shown.sent(UI_SCRATCH_MODE), 1);
    EXPECT_EQ(search->text(), QString());

    QTest::mouseClick(search, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), search);
    for (Qt::Key key : {Qt::Key_W, Qt::Key_Space, Qt::Key_T})
        shown.press(key);
    shown.press(Qt::Key_S, Qt::ShiftModifier);
    EXPECT_EQ(search->text().toLower(), QStringLiteral("w ts"));
    EXPECT_EQ(shown.sent(UI_BPM_TAP), 1);
    EXPECT_EQ(shown.sent(UI_SCRATCH_MODE), 1);

    shown.press(Qt::Key_Escape);
    EXPECT_EQ(search->text(), QString());
    EXPECT_NE(QApplication::focusWidget(), search);
    shown.press(Qt::Key_Space);
    EXPECT_EQ(shown.sent(UI_BPM_TAP), 2);
    EXPECT_EQ(search->text(), QString());
    ASSERT_TRUE(waitFor([&] { return table->tableModel()->rowCount() == 3; }));
}

// Left and Right move the browser's focus one pane at a time between the
// category list, the folder tree and the track table.
TEST(BrowserInTheWindow, LeftAndRightMoveThroughThePanes)
{
    ActiveWindow shown;
    ASSERT_TRUE(shown.activated);
    view::browser_view *browser = shown.browser;
    view::TrackListView *table = browser->track_list();
    ASSERT_TRUE(waitFor([&] { return table->tableModel()->rowCount() == 3; }));
    browser->setFocusArea(1);

    shown.press(Qt::Key_Right);
    EXPECT_EQ(browser->focus(), 2);
    ASSERT_EQ(table->selectedRows().size(), 1);
    EXPECT_EQ(table->selectedRows().first().row(), 0);
    shown.press(Qt::Key_Right);
    EXPECT_EQ(browser->focus(), 2);

    shown.press(Qt::Key_Left);
    EXPECT_EQ(browser->focus(), 1);
    EXPECT_TRUE(table->selectedRows().isEmpty());
    shown.press(Qt::Key_Left);
    EXPECT_EQ(browser->focus(), 0);
    shown.press(Qt::Key_Left);
    EXPECT_EQ(browser->focus(), 0);
    shown.press(Qt::Key_Right);
    EXPECT_EQ(browser->focus(), 1);
}

TEST(BrowserInTheWindow, ThePanelLoadsThroughTheWindowAndFollowsItsReports)
{
    WindowRig rig;
    QDir().mkpath(rig.home.path(QStringLiteral("music")));
    const QString path = rig.home.path(QStringLiteral("music/Window Track.wav"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    const dbase::TrackPtr track = dbase::TrackPtr::create();
    track->setValue(dbase::TrackField::absolutepath, path);
    track->setValue(dbase::TrackField::title, QStringLiteral("Window Track"));
    library->addTrackToCache(path, track);
    rig.show(1600, 900);
    rig.selectLayout(5);

    view::browser_view *browser = rig.window->browser();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->isVisible());
    EXPECT_EQ(browser->deck_number(), 0);
    settle(*browser);
    browser->UpdateTracksTables(QString(), dbase::category::AllSongs, QVariant());
    view::TrackListView *table = browser->track_list();
    ASSERT_TRUE(waitFor([&] { return table->tableModel()->rowCount() == 1; }));
    const QModelIndex row = table->tableModel()->index(0, 0);

    rig.actions.sent.clear();
    emit table->doubleClicked(row);
    std::vector<HubAction> loads;
    for (const HubAction &sent : rig.actions.sent)
        if (sent.action == UI_LOAD)
            loads.push_back(sent);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].channel, 0);
    EXPECT_EQ(loads[0].value.text, path);
    EXPECT_EQ(loads[0].value.extra.toString(), browser->uuid());

    rig.property(AUDIO_TRACK_OPENED, 2, path);
    EXPECT_TRUE(waitFor([&] {
        return row.sibling(0, int(dbase::TrackField::trackstatus)).data().value<dbase::TrackItemPainter>().caption.trimmed()
               == QStringLiteral("2");
    }));

    QFile::remove(path);
    rig.actions.sent.clear();
    emit table->doubleClicked(row);
    for (const HubAction &sent : rig.actions.sent)
        EXPECT_NE(sent.action, UI_LOAD);
}


// Mapping mode puts the learn editor in the panel's place of the folder tree
// and track table, and its end gives the panel back and is passed on once.
TEST_F(BrowserPanelTest, MappingModeShowsTheLearnEditorInThePanel)
{
    view::browser_view::set_mapping_editor_factory([](QWidget *parent, MappingData *mapping) {
        auto *editor = new FakeLearnEditor(parent);
        editor->mapping = mapping;
        return editor;
    });
    make();
    browser->side_panel()->show();
    auto *splitter = browser->findChild<QSplitter *>();
    QSignalSpy finished(&app_settings::instance(), &app_settings::mapping_mode_finished);
    // Ending a mapping mode that shows no editor does nothing.
    browser->received_mapping_mode_finished(true);
    EXPECT_TRUE(finished.isEmpty());

    MappingData mapping;
    emit app_settings::instance().mapping_mode_changed(&mapping);
    auto *editor = qobject_cast<FakeLearnEditor *>(browser->mappingEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->mapping, &mapping);
    EXPECT_EQ(editor->parentWidget(), browser.get());
    EXPECT_TRUE(splitter->isHidden());
    EXPECT_TRUE(browser->side_panel()->isHidden());
    auto *grid = qobject_cast<QGridLayout *>(browser->layout());
    ASSERT_NE(grid, nullptr);
    int row = -1, column = -1, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(editor), &row, &column, &rows, &columns);
    EXPECT_EQ(std::make_tuple(row, column, rows, columns), std::make_tuple(0, 3, 2, 1));

    QPointer<FakeLearnEditor> gone(editor);
    emit editor->mappingFinished(true);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished.first().at(0).toBool());
    EXPECT_EQ(browser->mappingEditor(), nullptr);
    EXPECT_FALSE(splitter->isHidden());
    EXPECT_FALSE(browser->side_panel()->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());

    // A window that goes in mapping mode still ends it.
    emit app_settings::instance().mapping_mode_changed(&mapping);
    browser.reset();
    ASSERT_EQ(finished.size(), 2);
    EXPECT_FALSE(finished.last().at(0).toBool());
    view::browser_view::set_mapping_editor_factory({});
}

} // namespace dj::test

#include "browser_view_test.moc"
