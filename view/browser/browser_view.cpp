#include "view/browser/browser_view.h"

#include "browser/search_table_model.h"
#include "common/app_settings.h"
#include "common/constant_tables.h"
#include "common/settings_manager.h"
#include "dbase/vplaylist_database.h"
#include "view/browser/category_list.h"
#include "view/browser/explorer_tree_view.h"
#include "view/browser/match_song_widget.h"
#include "view/browser/song_info_widget.h"
#include "view/browser/track_list_view.h"
#include "view/buttons/svg_button.h"
#include "view/skin/skin_definition.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace dj::view {

namespace {

QString browserValue(const char *key)
{
    return settings_manager::instance()->get_value(SETTINGS_BROWSER, QLatin1String(key));
}

void setBrowserValue(const char *key, const QString &value)
{
    settings_manager::instance()->set_value(SETTINGS_BROWSER, QLatin1String(key), value);
}

} // namespace

browser_view::browser_view(QWidget *parent, const QString &definition)
    : DJWidget(parent)
{
    const SkinDefinition parts(definition);
    deck = parts.channel(0);
    panelFont = parts.font(1);
    panelUuid = QUuid::createUuid().toString();
    designSize = size();
    colours = palette();
    colours.setColor(QPalette::BrightText, parts.color(2));
    setPalette(colours);

    // The shared global-search flag: any integer but 0 turns it on; no integer
    // at all is taken as on and written back.
    bool isNumber = false;
    const int globalSearch = browserValue("global-search").toInt(&isNumber);
    app_settings::instance().browserSettings.update(
        [on = !isNumber || globalSearch != 0](BrowserSettings &shown) { shown.globalSearch = on; });
    if (!isNumber)
        setBrowserValue("global-search", QStringLiteral("1"));

    readCategoryVisibility();
    searchTimer.setSingleShot(true);
    qobuzSearchClock.start();
    build_panes(panelFont);
    buildTrackMenus();
    // A library that has not read the table's columns yet names them in the table's own order.
    if (dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance();
        library && library->columnOrder().size() != common::trackFieldCount) {
        QList<int> order;
        for (int column = 0; column < common::trackFieldCount; ++column)
            order << column;
        library->setColumnOrder(order);
        library->getVisibleColumns();
    }
    connect_panel();
    buildPlaylistMenu();
    buildFolderMenu();
    buildFavoriteFolderMenu();
    buildPartyMenu();
    connectPlaylistSignals();
    setCursor(Qt::ArrowCursor);
    deckPlaying.fill(false);
    for (QWidget *pane : {static_cast<QWidget *>(trackList), static_cast<QWidget *>(treeView),
                          static_cast<QWidget *>(categoryList)}) {
        pane->installEventFilter(this);
        pane->setFocusPolicy(Qt::NoFocus);
    }
    treeView->scheduleStartupUpdate();
    connect(this, &browser_view::qobuzDelayed, this, &browser_view::restorePositions);
    // A streaming service's list that never comes does not keep the tree from its place.
    QTimer::singleShot(restoreTimeoutMs, this, &browser_view::restorePositions);
    received_settings_changed(SETTINGS_BROWSER);
    restoreSettings();
}

void browser_view::readCategoryVisibility()
{
    // The browser settings page publishes these flags when it loads; until a
    // page has, the stored keys are read here, a missing key showing its row.
    const auto shown = [](const char *key) {
        const QString text = browserValue(key);
        return text != QLatin1String("false") && text != QLatin1String("0");
    };
    app_settings::instance().browserSettings.update([&shown](BrowserSettings &flags) {
        flags.showExplorer = shown("show-explorer");
        flags.showSoundLibraries = shown("show-sound-lib");
        flags.showPlaylists = shown("show-playlists");
        flags.showRecordings = shown("show-recordings");
        flags.showITunes = shown("show-itunes");
        flags.showHistory = shown("show-history");
        flags.showDemos = shown("show-demos");
        flags.showSoundCloud = shown("show-soundcloud");
        flags.showTidal = shown("show-tidal");
        flags.showQobuz = shown("show-qobuz");
        flags.showBeatport = shown("show-beatport");
        flags.showBeatsource = shown("show-beatsource");
    });
}

browser_view::~browser_view()
{
    // A window closed in mapping mode still ends it, so the settings window comes back.
    if (learnEditor)
        emit app_settings::instance().mapping_mode_finished(false);
    saveSettings();
    delete folderMenu;
    // The panes go after this destructor, with the widget's children: what
    // they signal on the way (a table's scroll range) must not reach the panel.
    for (QObject *pane : findChildren<QObject *>())
        disconnect(pane, nullptr, this, nullptr);
    delete libraryMenu;
}

void browser_view::restoreSettings()
{
    // The saved category row; out of range means the Playlists row.
    categoryRow = browserValue("lastCategory").toInt();
    if (categoryRow < 0 || categoryRow >= categoryList->count())
        categoryRow = 2;
    categoryList->setCurrentRow(categoryRow);
    setFocusArea(1);

    startTableFont = trackList->font();
    startTableFont.setPointSizeF(startTableFont.pointSizeF() * std::pow(1.1, startZoomStep));

    bool isNumber = false;
    const int stored = browserValue("browser-zoom").toInt(&isNumber);
    zoomStep = isNumber ? stored : startZoomStep;
    if (zoomStep > 0)
        applyZoom(float(std::pow(1.1, zoomStep)));
    else if (zoomStep < 0)
        applyZoom(float(std::pow(0.9, -zoomStep)));

    // The sort keys, up to the first entry of either list that is no number.
    const QStringList columns = browserValue("sorted_column").split(QLatin1Char(' '));
    const QStringList orders = browserValue("sort_order").split(QLatin1Char(' '));
    dbase::SortKeys keys;
    for (int i = 0; i < std::min(columns.size(), orders.size()); ++i) {
        bool columnOk = false;
        bool orderOk = false;
        const int column = columns[i].toInt(&columnOk);
        const int order = orders[i].toInt(&orderOk);
        if (!columnOk || !orderOk)
            break;
        keys.append({column, order == 0 ? Qt::AscendingOrder : Qt::DescendingOrder});
    }
    if (!keys.isEmpty())
        trackList->sortByIndicators(keys, false);
}

void browser_view::saveSettings()
{
    setBrowserValue("browser-zoom", QString::number(zoomStep));
    QStringList columns;
    QStringList orders;
    for (const auto &[column, order] : trackList->tableModel()->sortIndicators()) {
        columns << QString::number(column);
        orders << QString::number(order == Qt::AscendingOrder ? 0 : 1);
    }
    setBrowserValue("sorted_column", columns.join(QLatin1Char(' ')));
    setBrowserValue("sort_order", orders.join(QLatin1Char(' ')));
    setBrowserValue("lastCategory", QString::number(categoryRow));
    const QList<QAction *> fields = searchOptionGroup->actions();
    for (int i = 0; i < fields.size() && i < int(common::searchFieldKeys.size()); ++i)
        trackList->setBrowserSetting(QLatin1String(common::searchFieldKeys[size_t(i)]),
                                     fields[i]->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    trackList->setBrowserSetting(QStringLiteral("REPEAT"),
                                 repeatAction->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void browser_view::showEvent(QShowEvent *event)
{
    DJWidget::showEvent(event);
    // The header's height comes from its style, which is applied by now.
    applyKeptTrackRows();
    // The panes take their shares of the width the panel first shows with;
    // the stretch factors keep the shares of any later growth.
    if (!panesSized && splitter->width() > 0) {
        panesSized = true;
        const int width = splitter->width();
        splitter->setSizes({width / 10, width * 15 / 100, width * 75 / 100});
    }
}

void browser_view::keepTrackRowsVisible(int rows)
{
    keptTrackRows = rows;
    applyKeptTrackRows();
}

void browser_view::applyKeptTrackRows()
{
    if (keptTrackRows != rowsNotKept)
        setMinimumHeight(keptTrackRows >= 0 ? heightForTrackRows(keptTrackRows) : 1);
}

int browser_view::heightForTrackRows(int rows) const
{
    // Rows as high as the zoom makes them, but no higher than at the start
    // zoom: zoomed further in, the table shows fewer rows rather than ask the
    // decks for more room than the window has. The header's text grows with
    // them. Rows grow with their font, whether the font or the header's style
    // sets their height.
    const int rowHeight = trackList->verticalHeader()->defaultSectionSize();
    const int fontNow = QFontMetrics(trackList->font()).height();
    const int fontAtStart = QFontMetrics(startTableFont).height();
    const int beyondStart = fontNow > fontAtStart ? rowHeight - rowHeight * fontAtStart / fontNow : 0;
    const int table = trackList->horizontalHeader()->sizeHint().height() - beyondStart
                      + 2 * trackList->frameWidth() + rows * (rowHeight - beyondStart);
    // The tool row and the one-pixel line under it stand above the table; the
    // side buttons want their whole column.
    return std::max(toolRow->sizeHint().height() + 1 + table, sideButtonBar->minimumSizeHint().height());
}

void browser_view::set_deck(int channel)
{
    deck = channel;
}

SvgButton *browser_view::sideButton(int index) const
{
    const std::array<SvgButton *, 4> buttons{learningButton, assistantButton, songInfoButton, myQuavexButton};
    return index >= 0 && index < 4 ? buttons[size_t(index)] : nullptr;
}

void browser_view::send(UIActionEnum action, int channel, const control_value &value)
{
    if (app_settings::instance().learnModeActive.load())
        emit app_settings::instance().control_learned(action, channel, value);
    else
        emit do_action(action, channel, value);
}

// ---- Zoom ----

void browser_view::IncreaseTrackListFont()
{
    if (zoomStep >= 8)
        return;
    ++zoomStep;
    applyZoom(1.1f);
}

void browser_view::DecreaseTrackListFont()
{
    if (zoomStep <= -5)
        return;
    --zoomStep;
    applyZoom(0.9f);
}

// ---- Side panels ----

void browser_view::uncheckQuietly(SvgButton *button)
{
    button->setChecked(false, false);
    button->requestRepaint();
}

void browser_view::uncheckWithSignal(SvgButton *button)
{
    button->setChecked(false, true);
    button->requestRepaint();
}

void browser_view::closeSidePanel()
{
    sidePanel->hide();
    uncheckQuietly(songInfoButton);
}

void browser_view::showHideSongInfo(bool toggled)
{
    if (!toggled) {
        closeSidePanel();
        return;
    }
    SongInfoWidget *info = songInfoPanel();
    matchSongWidget->hide();
    info->show();
    if (assistantButton->isChecked())
        uncheckWithSignal(assistantButton);
    else if (myQuavexButton->isChecked())
        uncheckQuietly(myQuavexButton);
    else if (learningButton->isChecked())
        uncheckWithSignal(learningButton);
    if (sidePanel->isHidden())
        sidePanel->show();
    const QModelIndex current = trackList->currentTrackIndex();
    if (trackList->selectedCount() > 0 && current.isValid()) {
        if (const auto track = current.data(dbase::SearchTableModel::TrackRole).value<dbase::TrackPtr>())
            info->setTrack(track);
    }
}

void browser_view::showMyQUAVEXPanel()
{
    if (learningButton->isChecked())
        return;
    learningButton->setChecked(true, true);
    learningButton->requestRepaint();
}

void browser_view::setAccountNotification(bool waiting)
{
    accountWaiting = waiting;
    if (learningButton)
        learningButton->setSvg(waiting ? QStringLiteral(":/browser/IconeProf_notif.svg")
                                       : QStringLiteral(":/browser/IconeProf.svg"),
                               false, false, 1.0f, true, false);
}

void browser_view::setDemosVisible(bool visible)
{
    categoryList->setDemosAllowed(visible);
}

bool browser_view::demosVisible() const
{
    return categoryList->demosAllowed();
}

// ---- The table's scroll bar, which stands in for the table's own ----

void browser_view::setTableVertScrollVisible(int min, int max)
{
    if (min < max) {
        tableScrollBar->show();
        // Shown while the page hands out its room (the table's resize brings
        // it), the bar would keep no width until the next layout pass.
        tablePage->layout()->invalidate();
        tableScrollBar->setRange(min, max);
    } else if (min == max) {
        tableScrollBar->hide();
    }
}

void browser_view::tableVertScrollChanged(int value)
{
    tableScrollBar->setSliderPosition(value);
}

void browser_view::tableVertSliderChanged(int value)
{
    trackList->verticalScrollBar()->setValue(value);
}

void browser_view::updateTableViewSlot()
{
    trackList->clearTable();
}

void browser_view::resize_received(float zoom_x, float zoom_y)
{
    setGeometry(int(float(designX) * zoom_x), int(float(designY) * zoom_y), int(float(designSize.width()) * zoom_x),
                int(float(designSize.height()) * zoom_y));
}

void browser_view::restorePositions()
{
    if (positionsRestored)
        return;
    positionsRestored = true;
    disconnect(this, &browser_view::qobuzDelayed, this, &browser_view::restorePositions);
    if (treeView->restorePositionsStep())
        return;
    if (categoryList->selectedCategory() == dbase::category::Qobuz)
        return;
    const QModelIndex first = treeView->browserModel()->index(0, 0, treeView->rootIndex());
    if (first.isValid())
        treeView->setCurrentIndex(first);
}

// ---- Focus and keys ----

bool browser_view::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == searchBar && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Escape ends the search and gives the keys back to the window.
        searchBar->clear();
        window()->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (event->type() == QEvent::FocusIn) {
        if (watched == categoryList)
            setFocusArea(0);
        else if (watched == treeView)
            setFocusArea(1);
        else if (watched == trackList)
            setFocusArea(2);
    }
    return false;
}

void browser_view::keyPressEvent(QKeyEvent *event)
{
    // The panes' own key handlers, reached through the application's event
    // delivery as if they had the keyboard focus. A key the pane ignores
    // climbs back up through this panel: it ends here, once.
    if (!forwardingKey) {
        const QScopedValueRollback<bool> forwarding(forwardingKey, true);
        if (focusArea == 2)
            QCoreApplication::sendEvent(trackList, event);
        else if (focusArea == 1)
            QCoreApplication::sendEvent(treeView, event);
    }
    event->accept();
}

void browser_view::forwardKeyPress(QKeyEvent *event)
{
    keyPressEvent(event);
}

void browser_view::setFocusArea(int area)
{
    if (deck != 0)
        return;
    focusArea = area;
    categoryActive = false;
    treeActive = false;
    double first = 1.0;
    double second = 1.0;
    switch (area) {
    case 0:
        qDebug("Focus changed : Category");
        categoryActive = true;
        trackList->setEvenRowColor(QStringLiteral("#111111"));
        trackList->setStripedRows(false);
        treeView->clearSelection();
        break;
    case 1:
        qDebug("Focus changed : Folders");
        treeActive = true;
        trackList->setEvenRowColor(QStringLiteral("#111111"));
        trackList->setStripedRows(false);
        break;
    default:
        qDebug("Focus changed : Tracks");
        trackList->setEvenRowColor(QStringLiteral("#282828"));
        trackList->setStripedRows(true);
        first = 0.0;
        second = 2.0;
        break;
    }
    for (double number : {first, second}) {
        control_value value;
        value.kind = CV_AUTO;
        value.value = number;
        send(UI_BROWSER_FOLDER_FILES, 0, value);
    }
}

} // namespace dj::view
