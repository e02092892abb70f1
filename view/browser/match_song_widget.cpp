/*
 * Runs the assistant panel: it picks a source track, asks a MatchThread for tracks to go with it
 * and shows the answer in a MatchSongList. Deck reports, mode changes, energy steps and changed
 * options lead to updateSuggestions, which works out the source path, energy and scope and hands
 * them to the thread; the answer returns through receiveResultsReady. The energy is kept as the
 * source track's own value plus an offset that lasts as long as the source does. Options are
 * stored as they change and read back in the constructor before their signals are connected, so
 * restoring them starts no search.
 */
#include "view/browser/match_song_widget.h"

#include "browser/match_thread.h"
#include "common/settings_manager.h"
#include "dbase/vplaylist_database.h"
#include "online/usage/google_analytics.h"
#include "online/usage/tracking_manager.h"
#include "view/browser/match_song_list.h"
#include "view/buttons/svg_button.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace dj {

using view::SvgButton;

namespace {

const char kComboSheet[] =
    "QComboBox {\theight: 26px;\tpadding-left: 10px;\tpadding-right: 10px;\tcolor: #b3b3b3;\tbackground-color: "
    "#191919;\tborder: 1px solid black;\tfont-family: \"roboto\";\tfont-size: 13px;}"
    "QComboBox:hover, QPushButton:hover {\tcolor: white;\tbackground-color: #2b2b2b;}"
    "QComboBox:on {\tcolor: #b3b3b3;\tbackground-color: #191919;}"
    "QComboBox  QAbstractItemView {\toutline: 0px;\tfont-family: \"roboto\";\tfont-size: 13px;}"
    "QAbstractItemView::item {\tmargin-top: 1px;\tpadding-left: 8px;\tcolor: #b3b3b3;\tbackground-color: "
    "#191919;\theight: 26px;}"
    "QAbstractItemView::item:selected {\tborder-top: 1px solid black;\tborder-bottom: 1px solid black;\tcolor: "
    "white;\tbackground-color: #2b2b2b;}"
    "QAbstractItemView::item::disabled {\tcolor: grey;}"
    "QComboBox::drop-down {\tborder: 0px;\tpadding-right: 10px;}"
    "QComboBox::down-arrow {\timage: url(:/settings/res/settings/arrow_open.svg);\twidth: 18px;\theight: 18px;}"
    "QComboBox::down-arrow:on {\timage: url(:/settings/res/settings/arrow_close.svg);\twidth: 18px;\theight: "
    "18px;}";

// A source path that starts like this, in capitals, keeps the "Related tracks" entry in the search
// target box.
const char kRelatedPrefix[] = "SOUNDCLOUD://";

// The stored number of a key; a missing or malformed one is written back as the default.
int readSetting(const char *key, int fallback)
{
    settings_manager *settings = settings_manager::instance();
    bool ok = false;
    // A negative text such as "-1" fails toUInt just as a word does and takes the default. The
    // upper end is not checked here; the constructor deals with an index that a box does not have.
    const uint value = settings->get_value(SETTINGS_BROWSER, QLatin1String(key)).toUInt(&ok);
    if (ok)
        return int(value);
    settings->set_value(SETTINGS_BROWSER, QLatin1String(key), QString::number(fallback));
    return fallback;
}

QLabel *rowLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    // The cap on the height of widgetSettingsParam in buildForm counts on rows of 30, so the two
    // change together.
    label->setMinimumHeight(30);
    label->setMaximumHeight(30);
    return label;
}

QHBoxLayout *optionRow(QVBoxLayout *options, const char *name)
{
    auto *row = new QHBoxLayout;
    row->setObjectName(QLatin1String(name));
    row->setSpacing(0);
    options->addLayout(row);
    return row;
}

QCheckBox *optionCheck(QWidget *parent, const char *name)
{
    auto *box = new QCheckBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setMinimumHeight(30);
    box->setMaximumHeight(30);
    box->setLayoutDirection(Qt::LeftToRight);
    // This mark lasts only until the constructor puts the stored setting in its place.
    box->setChecked(true);
    return box;
}

SvgButton *headerButton(QWidget *parent, const char *name, const char *image)
{
    auto *button = new SvgButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(24, 24);
    button->setSvg(QLatin1String(image), false, false, 1.0f, true, false);
    button->requestRepaint();
    return button;
}

} // namespace

MatchSongWidget::MatchSongWidget(const QFont &font, QWidget *parent) : QWidget(parent)
{
    // Comes first, as the code below fills widgets that buildForm creates.
    buildForm();
    setFont(font);

    thread = new MatchThread(this);
    thread->start(QThread::LowPriority);
    // The string form of connect compares argument types as text at run time, so signal and slot
    // must spell the map type alike.
    connect(thread, SIGNAL(resultsReady(QMap<int, QString>)), this, SLOT(receiveResultsReady(QMap<int, QString>)));

    for (QComboBox *box : {comboBoxSource, comboBoxTrackNumber, comboSearchTarget}) {
        // With its default delegate a combo box ignores the ::item rules of the sheet; a
        // QStyledItemDelegate applies them.
        box->setItemDelegate(new QStyledItemDelegate(this));
        box->setStyleSheet(QLatin1String(kComboSheet));
        box->view()->setStyleSheet(QLatin1String(kComboSheet));
    }
    // The item data is what sourcePath reads: 0 for the master deck, 1 to 4 for a given deck.
    comboBoxSource->addItem(tr("MASTER"), 0);
    for (int deck = 1; deck <= 4; ++deck)
        comboBoxSource->addItem(tr("DECK %1").arg(deck), deck);
    comboBoxSource->setCurrentIndex(readSetting("assistant-source", 0));
    for (int number : {5, 10, 20})
        comboBoxTrackNumber->addItem(QString::number(number), number);
    // The setting holds the index of the entry, not its data: a stored 1 brings back 10 tracks.
    comboBoxTrackNumber->setCurrentIndex(readSetting("assistant-number", 0));
    comboSearchTarget->addItem(tr("Entire collection"), 0);
    comboSearchTarget->addItem(tr("Current selection"), 1);
    // Has to stay the third entry, since offerRelatedTracks removes it by its index 2.
    comboSearchTarget->addItem(tr("Related tracks"), 2);
    comboSearchTarget->setCurrentIndex(readSetting("assistant-tracksource", 0));
    // A box given an index it lacks shows nothing: its first item stands for the default.
    for (QComboBox *box : {comboBoxSource, comboBoxTrackNumber, comboSearchTarget}) {
        if (box->currentIndex() < 0)
            box->setCurrentIndex(0);
    }

    QFont titleFont = font;
    titleFont.setLetterSpacing(QFont::PercentageSpacing, 125);
    labelTitle->setFont(titleFont);
    labelTitle->setText(tr("ASSISTANT"));
    labelTitle->setStyleSheet(QStringLiteral("QLabel{color:#D2D2D2;font-size:16px;margin-bottom:4px;}"));

    list = new MatchSongList(this, font, true);
    connect(list, &MatchSongList::loadTrack, this, &MatchSongWidget::loadTrack);
    connect(list, &MatchSongList::removeTrack, this, &MatchSongWidget::removeTrackFromSmartMix);
    list->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // The layout is found by the name buildForm gave it; with any other spelling findChild returns
    // null.
    findChild<QVBoxLayout *>(QStringLiteral("layoutMathcResults"))->addWidget(list);
    // The options and the list take turns on screen; ShowSettings swaps them.
    widgetSettingsParam->hide();
    list->show();

    buttonNextMix->hide();
    // Any stored number other than 0 counts as on.
    checkBoxUseEnergy->setChecked(readSetting("assistant-colors", 1) != 0);
    checkBoxShowPlayed->setChecked(readSetting("assistant-show-played", 0) != 0);

    connect(buttonOptions, &SvgButton::toggled, this, &MatchSongWidget::ShowSettings);
    connect(buttonNextMix, &SvgButton::clicked, this, &MatchSongWidget::skipNextAutomixTrack);
    // Being direct, the connection runs repaint_if_needed within the emit itself, without waiting
    // for the event loop.
    connect(this, &MatchSongWidget::vsyncUpdate, buttonOptions, &SvgButton::repaint_if_needed, Qt::DirectConnection);
    connect(this, &MatchSongWidget::vsyncUpdate, buttonNextMix, &SvgButton::repaint_if_needed, Qt::DirectConnection);
    // The boxes are connected only now that they show their stored entries; earlier, restoring an
    // entry would have started a search and written the setting again.
    connect(comboBoxSource, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MatchSongWidget::receivedSourceChanged);
    connect(comboBoxTrackNumber, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MatchSongWidget::receivedTrackNumberChanged);
    connect(comboSearchTarget, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MatchSongWidget::receivedTrackSourceChanged);
    connect(checkBoxUseEnergy, &QCheckBox::toggled, this, &MatchSongWidget::receivedUseEnergy);
    connect(checkBoxShowPlayed, &QCheckBox::toggled, this, &MatchSongWidget::receivedShowPlayed);
    connect(this, &MatchSongWidget::sendNotificationWithLabel, googleAnalytics::instance(),
            &googleAnalytics::setNotificationWithLabel);
}

MatchSongWidget::~MatchSongWidget()
{
    // Both are children of this widget; deleting them here takes them off its child list, so they
    // are not deleted twice. The thread goes first, while the list that its answers fill still
    // exists.
    delete thread;
    delete list;
}

void MatchSongWidget::buildForm()
{
    setObjectName(QStringLiteral("match_song_widget"));
    resize(300, 412);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Only the width is fixed: 300 holds the left margin of 10 and the 280 of the header, the list
    // and the options.
    setMinimumSize(300, 0);
    setMaximumSize(300, QWIDGETSIZE_MAX);
    setStyleSheet(QStringLiteral(
        "QWidget{background-color: #1F1F1D; color: #ffffff; font-family: \"roboto\"; font-size: 13px;}"));

    auto *column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout_2"));
    column->setSpacing(0);
    column->setContentsMargins(10, 0, 0, 0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("widgetSettingsButton"));
    header->setFixedSize(280, 26);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setObjectName(QStringLiteral("horizontalLayoutSettings"));
    headerRow->setSpacing(10);
    headerRow->setContentsMargins(0, 0, 0, 0);
    labelTitle = new QLabel(header);
    labelTitle->setObjectName(QStringLiteral("labelTitle"));
    headerRow->addWidget(labelTitle);
    headerRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttonNextMix = headerButton(header, "buttonNextMix", ":/ResSkin/res/res_skin/vectorial/title/assistant_next.svg");
    headerRow->addWidget(buttonNextMix);
    buttonOptions = headerButton(header, "buttonOptions", ":/ResSkin/res/res_skin/vectorial/title/settings.svg");
    // Checkable, so that toggled carries the on or off state ShowSettings needs.
    buttonOptions->setCheckable(true);
    headerRow->addWidget(buttonOptions);
    column->addWidget(header);

    auto *results = new QVBoxLayout;
    results->setObjectName(QStringLiteral("layoutMathcResults"));
    results->setSpacing(0);
    // A nested layout's default margins are none.
    results->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives the results the height the other parts leave over.
    column->addLayout(results, 1);

    widgetSettingsParam = new QWidget(this);
    widgetSettingsParam->setObjectName(QStringLiteral("widgetSettingsParam"));
    widgetSettingsParam->setMinimumSize(280, 70);
    // Six rows of 30 and their spacing: 180 would cut the last row off.
    widgetSettingsParam->setMaximumSize(280, 6 * 30 + 5 * 5);
    widgetSettingsParam->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto *options = new QVBoxLayout(widgetSettingsParam);
    options->setObjectName(QStringLiteral("verticalLayoutSettingsParam"));
    options->setSpacing(5);
    options->setContentsMargins(5, 0, 5, 0);

    QHBoxLayout *energyRow = optionRow(options, "horizontalLayout_3");
    QLabel *labelEnergy = rowLabel(widgetSettingsParam, "labelEnergy", tr("Energy Level:"));
    labelEnergy->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    energyRow->addWidget(labelEnergy);
    labelEnergyVal = rowLabel(widgetSettingsParam, "labelEnergyVal", QStringLiteral("0"));
    labelEnergyVal->setMaximumWidth(1000);
    energyRow->addWidget(labelEnergyVal);

    // Adds one labelled box to the options; the order of the calls is the order on screen.
    // widgetSettingsParam must exist by then, as darkCombo makes the boxes its children.
    const auto comboRow = [&](const char *rowName, const char *labelName, const QString &text, const char *boxName) {
        QHBoxLayout *row = optionRow(options, rowName);
        row->addWidget(rowLabel(widgetSettingsParam, labelName, text));
        QComboBox *box = darkCombo(boxName);
        row->addWidget(box);
        return box;
    };
    comboBoxSource = comboRow("horizontalLayout", "labelSource", tr("Source:"), "comboBoxSource");
    comboBoxTrackNumber =
        comboRow("horizontalLayout_2", "labelNumberOfTracks", tr("Tracks Displayed:"), "comboBoxTrackNumber");
    comboSearchTarget = comboRow("horizontalLayout_4", "labelSearchTarget", tr("Search target:"), "comboSearchTarget");

    QHBoxLayout *playedRow = optionRow(options, "horizontalLayout_6");
    playedRow->addWidget(rowLabel(widgetSettingsParam, "labelShowPlayed", tr("Show played tracks")));
    checkBoxShowPlayed = optionCheck(widgetSettingsParam, "checkBoxShowPlayed");
    playedRow->addWidget(checkBoxShowPlayed);
    QHBoxLayout *energyUseRow = optionRow(options, "horizontalLayout_5");
    energyUseRow->addWidget(rowLabel(widgetSettingsParam, "labelEnableEnergy", tr("Use energy:")));
    checkBoxUseEnergy = optionCheck(widgetSettingsParam, "checkBoxUseEnergy");
    energyUseRow->addWidget(checkBoxUseEnergy);
    column->addWidget(widgetSettingsParam);
    column->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

QComboBox *MatchSongWidget::darkCombo(const char *name)
{
    auto *box = new QComboBox(widgetSettingsParam);
    box->setObjectName(QLatin1String(name));
    // 135 is half of the 270 that the side margins of 5 leave of the options' 280.
    box->setFixedSize(135, 30);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

// ---- Reports of the browser panel ----

void MatchSongWidget::setDeckTrack(const QString &path, int deck)
{
    // Decks count from 0 here, while the source box numbers them 1 to 4. Any other number is
    // ignored.
    if (deck < 0 || deck >= 4)
        return;
    deckTracks[size_t(deck)] = path;
    // Stands in for the master deck in sourcePath while no master is known.
    lastLoadedDeck = deck;
    // A hidden panel notes the track but starts no search.
    if (isVisible())
        updateSuggestions();
}

void MatchSongWidget::setMasterDeck(int deck)
{
    // -1 stands for no master deck: 4 or -2 is stored as -1, and sourcePath then falls back on the
    // deck loaded last.
    masterDeckIndex = deck >= 0 && deck < 4 ? deck : -1;
    if (isVisible())
        updateSuggestions();
}

void MatchSongWidget::refreshIfDeckTrack(const QString &path)
{
    // The search goes over all the decks, so a match on one that is not the source also asks for
    // new suggestions.
    if (isVisible() && std::find(deckTracks.begin(), deckTracks.end(), path) != deckTracks.end())
        updateSuggestions();
}

void MatchSongWidget::setMode(int mode)
{
    assistantMode = mode;
    // Outside normal mode the user cannot choose where to search; updateSuggestions then sets the
    // scope by the mode.
    comboSearchTarget->setEnabled(mode == NormalMode);
    // In smart mix these boxes are locked but keep their entries and marks. sourcePath and
    // updateSuggestions pass over them, so the user's choices count again when the mode ends.
    const bool choosable = mode != SmartMixMode;
    comboBoxSource->setEnabled(choosable);
    checkBoxUseEnergy->setEnabled(choosable);
    checkBoxShowPlayed->setEnabled(choosable);
    // Set before updateSuggestions, because the rows of the next answer take their bar colours
    // from this flag as they are built.
    list->setUseEnergyColors(mode == SmartMixMode || checkBoxUseEnergy->isChecked());
    list->setSmartMixMode(mode == SmartMixMode);
    buttonNextMix->setVisible(mode == SmartMixMode);
    updateSuggestions();
}

void MatchSongWidget::changeEnergy(int step)
{
    if (!isVisible())
        return;
    // With a source energy of 4 and an offset of 1, a step of 1 gives 6 and is taken; the next one
    // would give 7 and is refused, leaving the offset at 2.
    const int level = sourceEnergy + energyOffset + step;
    if (level < 1 || level > 6)
        return;
    // Only the offset is stored, so that 0 can mean "follow the track". updateSuggestions turns it
    // into a level again.
    energyOffset += step;
    updateSuggestions();
    emit sendNotificationWithLabel(QStringLiteral("set_energy"), QString::number(level));
    TrackingManager::instance()->logEvent(77, 0, 0, QString::number(level), QString());
}

void MatchSongWidget::selectNext()
{
    list->selectNextRow();
}

void MatchSongWidget::selectPrevious()
{
    list->selectPreviousRow();
}

QString MatchSongWidget::selectedTrack() const
{
    return list->selectedPath();
}

bool MatchSongWidget::searchesEntireCollection() const
{
    // The mode is tested as well, because the box keeps its entry while another mode overrules it.
    return assistantMode == NormalMode && comboSearchTarget->currentData().toInt() == 0;
}

// ---- Requests ----

QString MatchSongWidget::sourcePath() const
{
    // Smart mix goes by the master deck whatever the box says. A box without a current entry
    // yields 0 and so means the master too.
    const int source = assistantMode == SmartMixMode ? 0 : comboBoxSource->currentData().toInt();
    // masterDeckIndex is -1 while there is no master. The result is empty if the deck has had no
    // track reported.
    if (source == 0)
        return deckTracks[size_t(masterDeckIndex >= 0 ? masterDeckIndex : lastLoadedDeck)];
    // The box counts decks from 1 and the array from 0: source 3 reads deckTracks[2].
    return source >= 1 && source <= 4 ? deckTracks[size_t(source - 1)] : QString();
}

// If the removed entry was the current one, the box moves to another and
// receivedTrackSourceChanged calls updateSuggestions from within this call. Two entries are left
// by then, so the inner call removes nothing more and the nesting ends there.
void MatchSongWidget::offerRelatedTracks(const QString &path)
{
    // Related tracks need a SoundCloud account of the high tier, which this
    // program cannot tell: the offer is only taken back, never made.
    if (comboSearchTarget->count() > 2 && !path.startsWith(QLatin1String(kRelatedPrefix)))
        comboSearchTarget->removeItem(2);
}

// Works out a whole request from the present state and sends it to the thread. It returns without
// an answer: the list keeps its rows until receiveResultsReady is called.
void MatchSongWidget::updateSuggestions()
{
    const QString path = sourcePath();
    // Comes before the search target is read below, as it may take away the very entry that is
    // chosen.
    offerRelatedTracks(path);

    // The energy is looked up for a new source, and again on each call while it is still 0, so a
    // value the library learns later is picked up.
    if (lastSourcePath.isEmpty() || lastSourcePath != path || sourceEnergy == 0) {
        if (const dbase::TrackPtr track = dbase::VPlaylistDatabase::instance()->getTrack(path))
            sourceEnergy = track->energy();
    }
    // An offset belongs to one source track, so a new source starts from its own energy.
    if (lastSourcePath.isEmpty() || lastSourcePath != path)
        energyOffset = 0;
    // Energy 5 with an offset of -2 gives level 3, which is shown, sent to the thread and set for
    // the automix.
    const int level = std::clamp(sourceEnergy + energyOffset, 1, 6);
    // Without an offset the track's own value is shown unclamped, so an unknown energy reads 0 and
    // not 1.
    labelEnergyVal->setText(QString::number(energyOffset != 0 ? level : sourceEnergy));
    // Updated only after both comparisons above, which need the previous path.
    lastSourcePath = path;

    const int count = comboBoxTrackNumber->currentData().toInt();
    // The list gets the same limit as the thread, but it skips paths the library lacks and may
    // show fewer.
    list->setMaxRows(count);
    // Without an offset the request carries -1 in place of a level.
    const int energyTarget = energyOffset != 0 ? level : -1;
    // Unlike the request, the automix gets the track's own energy when there is no offset. It is
    // set before the action below, which carries no level itself.
    dbase::VPlaylistDatabase::instance()->setAutomixEnergy(energyOffset != 0 ? level : sourceEnergy);
    emit do_action(UI_SEND_ENERGY_TARGET, 0, control_value());

    const int target = comboSearchTarget->currentData().toInt();
    // Normal mode turns the targets 0, 1 and 2 into the scopes 0, 1 and 3. Store mode gives 1 and
    // smart mix 2, unless the target is 2, which gives 3 in every mode.
    int scope = target == 2 ? 3 : target;
    if (target != 2 && assistantMode == StoreMode)
        scope = 1;
    else if (target != 2 && assistantMode == SmartMixMode)
        scope = 2;
    const bool smartMix = assistantMode == SmartMixMode;
    // Smart mix asks with energy on and played tracks off, whatever the locked check boxes show.
    thread->setRequest(path, energyTarget, count, scope, smartMix || checkBoxUseEnergy->isChecked(),
                       !smartMix && checkBoxShowPlayed->isChecked());
}

void MatchSongWidget::receiveResultsReady(QMap<int, QString> results)
{
    // Replaces the rows of the previous answer, which stayed on screen while the thread worked.
    list->setResults(results);
}

void MatchSongWidget::removeTrackFromSmartMix(QString path)
{
    // The track leaves the queue before the new request goes out, so the search already starts
    // from the shortened queue.
    dbase::VPlaylistDatabase::instance()->automixRemoveTrack(path);
    updateSuggestions();
}

// Reached from buttonNextMix, which setMode shows only in smart mix. The track comes from the
// automix queue, not from the row selected in the list.
void MatchSongWidget::skipNextAutomixTrack()
{
    // In smart mix the browser answers by mixing the track in; an empty queue has nothing to mix.
    const QString next = dbase::VPlaylistDatabase::instance()->automixNextTrack();
    if (!next.isEmpty())
        emit loadTrack(next);
}

// ---- Options ----

void MatchSongWidget::storeSetting(const char *key, int value)
{
    // Written as decimal text, the form readSetting parses at the next start.
    settings_manager::instance()->set_value(SETTINGS_BROWSER, QLatin1String(key), QString::number(value));
}

void MatchSongWidget::receivedSourceChanged(int val)
{
    // val is the index of the entry. updateSuggestions reads the box itself, which already shows
    // the new entry when this signal arrives.
    updateSuggestions();
    storeSetting("assistant-source", val);
}

void MatchSongWidget::receivedTrackNumberChanged(int val)
{
    // The stored value is the index 0, 1 or 2, not the 5, 10 or 20 it stands for.
    updateSuggestions();
    storeSetting("assistant-number", val);
}

void MatchSongWidget::receivedTrackSourceChanged(int val)
{
    updateSuggestions();
    storeSetting("assistant-tracksource", val);
}

void MatchSongWidget::receivedShowPlayed(bool use)
{
    updateSuggestions();
    storeSetting("assistant-show-played", use ? 1 : 0);
}

void MatchSongWidget::receivedUseEnergy(bool use)
{
    // Set first, so that the rows of the coming answer are built with the new choice; rows already
    // shown keep their bar colours until then.
    list->setUseEnergyColors(use);
    updateSuggestions();
    storeSetting("assistant-colors", use ? 1 : 0);
}

void MatchSongWidget::ShowSettings(bool checked)
{
    // Exactly one of the two is shown, and hiding the list leaves its rows and selection as they
    // are.
    widgetSettingsParam->setVisible(checked);
    list->setVisible(!checked);
}

} // namespace dj
