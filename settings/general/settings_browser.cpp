/*
 * Edits the browser settings: it reads them from the settings store into current, shows them in
 * the form and, on an accepted save, writes them back. The tables of member pointers drive
 * loading, showing, reading back and storing, so a category is described in one place. The form is
 * built at the first show, so the load and save paths also have to work without controls.
 * check_settings arms a save, save_settings carries it out and disarms it, and revert_settings
 * only disarms it. An accepted save stores the keys, publishes the shared record, announces the
 * change and then switches the streaming services.
 */
#include "settings/general/settings_browser.h"

#include "ui_settings_browser.h"

#include "common/app_folders.h"
#include "common/dialog_styles.h"
#include "common/settings_manager.h"
#include "common/text_utils.h"
#include "dbase/itunes_importer.h"
#include "dbase/vplaylist_database.h"
#include "settings/general/database_location.h"
#include "settings/window/page_button_style.h"
#include "settings/window/page_scroll_area.h"
#include "view/popups/super_view.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QMessageBox>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QDebug>

#include <algorithm>
#include <array>
#include <type_traits>

namespace dj {

namespace {

using view::SvgCheckBox;

// One category switch: its check box in the form, its key and its member.
struct CategorySwitch
{
    // Pointers to members of the form class, not to widgets: the table can exist before any form
    // does, and each use applies them to the form held in ui.
    SvgCheckBox *Ui::settings_browser::*box;
    QLabel *Ui::settings_browser::*label;
    const char *key;
    // Applied to whichever BrowserSettings is at hand: the defaults, the values being edited or a
    // caller's copy.
    bool BrowserSettings::*member;
};

// In the order the keys are read and written.
const std::array<CategorySwitch, 14> kSwitches{{
    {&Ui::settings_browser::radioShowExplorerYes, &Ui::settings_browser::labelShowExplorer, "show-explorer",
     &BrowserSettings::showExplorer},
    {&Ui::settings_browser::radioShowSoundLbYes, &Ui::settings_browser::labelShowSoundLibraries, "show-sound-lib",
     &BrowserSettings::showSoundLibraries},
    {&Ui::settings_browser::radioShowPlaylistYes, &Ui::settings_browser::labelShowPlaylist, "show-playlists",
     &BrowserSettings::showPlaylists},
    {&Ui::settings_browser::radioShowRecordYes, &Ui::settings_browser::labelShowRecordings, "show-recordings",
     &BrowserSettings::showRecordings},
    {&Ui::settings_browser::radioShowRemixrotationYes, &Ui::settings_browser::labelShowRemixRotation,
     "show-remixrotation", &BrowserSettings::showRemixRotation},
    {&Ui::settings_browser::radioShowSoundcloudYes, &Ui::settings_browser::labelShowSoundCloud, "show-soundcloud",
     &BrowserSettings::showSoundCloud},
    {&Ui::settings_browser::radioShowTidalYes, &Ui::settings_browser::labelShowTidal, "show-tidal",
     &BrowserSettings::showTidal},
    {&Ui::settings_browser::radioShowTutorixYes, &Ui::settings_browser::labelShowTutorix, "show-tutorix",
     &BrowserSettings::showTutorix},
    {&Ui::settings_browser::radioShowDemosYes, &Ui::settings_browser::labelShowDemos, "show-demos",
     &BrowserSettings::showDemos},
    {&Ui::settings_browser::radioShowItunesYes, &Ui::settings_browser::labelShowItunes, "show-itunes",
     &BrowserSettings::showITunes},
    {&Ui::settings_browser::radioShowHistoryYes, &Ui::settings_browser::labelShowHistory, "show-history",
     &BrowserSettings::showHistory},
    {&Ui::settings_browser::radioShowQobuzYes, &Ui::settings_browser::labelShowQOBUZ, "show-qobuz",
     &BrowserSettings::showQobuz},
    {&Ui::settings_browser::radioShowBeatportYes, &Ui::settings_browser::labelShowBeatport, "show-beatport",
     &BrowserSettings::showBeatport},
    {&Ui::settings_browser::radioShowBeatsourceYes, &Ui::settings_browser::labelShowBeatsource, "show-beatsource",
     &BrowserSettings::showBeatsource},
}};

// A streaming service's switch and its key of category connect ("true" or "false").
struct ServiceSwitch
{
    settings_browser::StreamingService service;
    bool BrowserSettings::*member;
    const char *key;
};

// These three flags are stored twice: as "1" or "0" in the browser category through kSwitches, and
// as "true" or "false" in the connect category through this table.
const std::array<ServiceSwitch, 3> kServices{{
    {settings_browser::Qobuz, &BrowserSettings::showQobuz, "QBZ-enabled"},
    {settings_browser::Beatport, &BrowserSettings::showBeatport, "BPT-enabled"},
    {settings_browser::Beatsource, &BrowserSettings::showBeatsource, "BPS-enabled"},
}};

// The pre-listening times the combo box offers, in seconds.
constexpr std::array<quint32, 4> kPreListenTimes{2, 5, 10, 15};

const char kDatabaseFilter[] = "QUAVEX databases (*.db)";
const char kCategoryHelp[] = "Choose to display or hide some Browser categories.";

QString stored(SettingsCategory_enum category, const char *key)
{
    return settings_manager::instance()->get_value(category, QLatin1String(key));
}

void store(SettingsCategory_enum category, const char *key, const QString &value)
{
    settings_manager::instance()->set_value(category, QLatin1String(key), value);
}

// The text form readNumber turns back into a flag.
QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Reads a decimal number of the browser category into field (a flag is on
// for any number but 0); a missing or non-numeric text keeps the field and
// writes fallbackText back at once.
template <typename T>
void readNumber(const char *key, T &field, const QString &fallbackText)
{
    const QString text = stored(SETTINGS_BROWSER, key);
    bool ok = false;
    // bool counts as an unsigned type in the type traits, so it is excluded by name and parsed as
    // a signed int like the other non-unsigned fields. The pre-listening time, a quint32, takes
    // the unsigned branch.
    if constexpr (std::is_unsigned_v<T> && !std::is_same_v<T, bool>) {
        const uint value = text.toUInt(&ok);
        if (ok)
            field = T(value);
    } else {
        const int value = text.toInt(&ok);
        // For a flag the conversion makes 0 false and any other number true, so "7" switches it
        // on. Text such as "2.5" fails to parse and leads to the fallback below.
        if (ok)
            field = T(value);
    }
    if (!ok)
        store(SETTINGS_BROWSER, key, fallbackText);
}

} // namespace

// Loads the stored values, publishes them and runs one save so that the store holds each key.
// current is copied from defaults, which must therefore stay declared before it in the class. No
// form exists yet, so the save takes the pre-listening time from preListenChoice: with 7 stored,
// which the box does not offer, the choice stays at its initial 2 and "2" is written.
settings_browser::settings_browser(QWidget *parent)
    : settings_panel(SETTINGS_BROWSER, Form::OnFirstShow, parent)
    , defaults(factoryValues())
    , current(defaults)
    , preListenChoice(kPreListenTimes[0])
{
    // Lets the enum travel as a signal argument through queued connections.
    qRegisterMetaType<StreamingService>();
    load_settings();
    publish(current);
    // Every key exists in the store from the first start on.
    applyRequested = true;
    // announceChanges is still false, so settings_changed is not emitted. The save may emit a
    // login signal, but nothing can be connected to an object still under construction. It also
    // clears applyRequested again.
    save_settings();
    announceChanges = true;
}

// Defined here, where the generated form class is complete; the header only forward-declares it,
// and std::unique_ptr needs the full type to delete it.
settings_browser::~settings_browser() = default;

// The values used for missing keys and for the Default button. globalSearch is not set here, since
// publish keeps the shared record's own. The pre-listening time has to be one of kPreListenTimes,
// or choosePreListenTime would ignore it and Default would leave the box unchanged.
BrowserSettings settings_browser::factoryValues()
{
    BrowserSettings values;
    values.showExplorer = true;
    values.showSoundLibraries = true;
    values.showPlaylists = true;
    values.showRecordings = true;
    values.showITunes = true;
    values.showHistory = true;
    values.showRemixRotation = false;
    values.showDemos = true;
    values.showSoundCloud = true;
    values.showTidal = true;
    values.showTutorix = true;
    // 2 is the position of the "nothing" button in the cover list of showValues.
    values.trackCover = 2;
    values.writeTags = true;
    values.databasePath = common::normalizePath(common::getAppDataPath() + QLatin1Char('/')
                                                + QLatin1String(dbase::VPlaylistDatabase::DatabaseFileName));
    values.selectionColour = QStringLiteral("#60b1d6");
    values.preListenTime = 10;
    values.showQobuz = true;
    values.showBeatport = true;
    values.showBeatsource = true;
    return values;
}

// Creates the controls, wires them and finally fills them from current, which was loaded in the
// constructor before any control existed. Hidden controls are still created, because showValues
// and editedValues go through them and so carry their values unchanged from load to save.
void settings_browser::buildForm()
{
    ui = std::make_unique<Ui::settings_browser>();
    auto *form = new QWidget;
    ui->setupUi(form);

    ui->btnDefault->setStyleSheet(pageButtonStyle());
    ui->btnImportITunes->setStyleSheet(pageButtonStyle());
    QFont defaultFont = ui->btnDefault->font();
    defaultFont.setLetterSpacing(QFont::PercentageSpacing, 125);
    ui->btnDefault->setFont(defaultFont);

    connect(ui->btnDefault, &QPushButton::clicked, this, &settings_browser::default_settings);
    connect(ui->btnDbImport, &QPushButton::clicked, this, &settings_browser::ImportDatabase);
    connect(ui->btnDbExport, &QPushButton::clicked, this, &settings_browser::ExportDatabase);
    connect(ui->btnDbCheck, &QPushButton::clicked, this, &settings_browser::CheckDatabase);
    connect(ui->btnDbClean, &QPushButton::clicked, this, &settings_browser::CleanDatabase);
    // The library is reached on the click: making the page opens no database.
    connect(ui->btnImportITunes, &QPushButton::clicked, this,
            [] { dbase::VPlaylistDatabase::instance()->getITunesImporter()->customImport(); });

    // The groups make the tag and cover buttons exclusive separately, so showValues only has to
    // check one button in each and the others clear themselves.
    auto *tags = new QButtonGroup(this);
    tags->addButton(ui->radioWriteTagsNo);
    tags->addButton(ui->radioWriteTagsYes);
    auto *cover = new QButtonGroup(this);
    cover->addButton(ui->radioCoverSrchLocal);
    cover->addButton(ui->radioCoverDownload);
    cover->addButton(ui->radioCoverNothing);

    // The page's label font, in capitals as the labels are shown.
    QFont capitals = labelFont;
    capitals.setCapitalization(QFont::AllUppercase);
    for (QLabel *label : {ui->label_Browser_Details, ui->labelPreListen, ui->labelITunes})
        label->setFont(capitals);
    for (const CategorySwitch &entry : kSwitches) {
        // This switch is hidden below, so it needs neither font nor image. Its box still takes
        // part in showValues and editedValues, which preserves the stored flag.
        if (entry.member == &BrowserSettings::showRemixRotation)
            continue;
        (ui.get()->*entry.label)->setFont(capitals);
        (ui.get()->*entry.box)->setSvg(QStringLiteral(":/settings/res/settings/check_box.svg"), true, 0, 0);
    }
    ui->labelShowRemixRotation->hide();
    ui->radioShowRemixrotationYes->hide();

    // Items follow the order of kPreListenTimes, since showValues uses an array position as the
    // combo index. The seconds are attached as item data, which editedValues reads instead of the
    // label text.
    for (quint32 seconds : kPreListenTimes)
        ui->comboPreListenTime->addItem(QString::number(seconds) + QLatin1Char('S'), seconds);
    ui->comboPreListenTime->setStyleSheet(view::superComboBoxStyleSheet());
    view::SuperView::attachTo(ui->comboPreListenTime);

    // Out of reach: the database tools and the cover and tag options.
    for (QWidget *unused : std::initializer_list<QWidget *>{ui->btnDbClean, ui->btnDbCheck, ui->btnDbExport,
                                                             ui->btnDbImport, ui->labelDatabase, ui->frame})
        unused->hide();

    registerHelp();

    QScrollArea *scroll = pageScrollArea(this, form);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scroll);
    // The Default, OK and Cancel row stays in view while the form scrolls.
    ui->verticalLayout_2->removeWidget(ui->defaultWidget);
    // The row leaves the form's layout first and then moves to the page itself, below the scroll
    // area, so that it is not part of the scrolled content.
    ui->defaultWidget->setParent(this);
    layout->addWidget(ui->defaultWidget);
    showValues(current);
}

// Attaches help texts to the controls. The texts are filed under each widget's object name, so
// this must run after setupUi has assigned the names, and the names must stay distinct.
void settings_browser::registerHelp()
{
    const auto help = [this](QWidget *widget, const HelpTexts &texts) {
        // The page watches the widget's events itself.
        widget->installEventFilter(this);
        setHelp(widget->objectName(), texts);
    };
    for (const CategorySwitch &entry : kSwitches) {
        help(ui.get()->*entry.label, {kCategoryHelp});
        help(ui.get()->*entry.box, {kCategoryHelp});
    }
    const HelpTexts preListen{"Select the pre-listening time in seconds.", "<br>",
                              "To pre-listen a track in the browser, right-click on the track and select &ldquo; "
                              "pre-listening &rdquo;."};
    help(ui->labelPreListen, preListen);
    help(ui->comboPreListenTime, preListen);
    help(ui->labelITunes, {"Select the iTunes Library.", "<br>",
                           "Remember to allow sharing the XML library file in iTunes settings."});
    help(ui->btnImportITunes, {"Select the location of the iTunes library sharing files."});
}

// Reads the store into current, starting from the factory values so that a key that cannot be read
// keeps its default, which readNumber also writes back. Of the result only the database path goes
// into the shared record here; the other values get there through publish.
void settings_browser::load_settings()
{
    current = defaults;
    current.databasePath = configuredDatabaseFile();
    for (const CategorySwitch &entry : kSwitches)
        readNumber(entry.key, current.*entry.member, flagText(defaults.*entry.member));
    readNumber("track-cover", current.trackCover, QString::number(defaults.trackCover));
    readNumber("write-tags", current.writeTags, flagText(defaults.writeTags));
    readNumber("pre-listen-time", current.preListenTime, QString::number(defaults.preListenTime));

    app_settings::instance().browserSettings.update(
        [path = current.databasePath](BrowserSettings &shared) { shared.databasePath = path; });
    // Asks for an existing library only, so loading the settings does not create one.
    if (dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance())
        library->openDatabase(current.databasePath);
    // Must come before showValues, which selects the combo entry from preListenChoice and not from
    // the record.
    choosePreListenTime(current.preListenTime);
    if (hasForm())
        showValues(current);
}

// Keeps preListenChoice inside the offered set. With 10 chosen, a request for 5 changes it to 5,
// while a request for 7 leaves it at 10.
void settings_browser::choosePreListenTime(quint32 seconds)
{
    if (std::find(kPreListenTimes.cbegin(), kPreListenTimes.cend(), seconds) != kPreListenTimes.cend())
        preListenChoice = seconds;
}

void settings_browser::showValues(const BrowserSettings &values)
{
    // The search succeeds because preListenChoice starts as an entry of the array and is replaced
    // only by another one. A choice of 10 gives index 2.
    const auto entry = std::find(kPreListenTimes.cbegin(), kPreListenTimes.cend(), preListenChoice);
    ui->comboPreListenTime->setCurrentIndex(int(entry - kPreListenTimes.cbegin()));
    for (const CategorySwitch &sw : kSwitches)
        (ui.get()->*sw.box)->setChecked(values.*sw.member);
    const std::array<QRadioButton *, 3> cover{ui->radioCoverSrchLocal, ui->radioCoverDownload, ui->radioCoverNothing};
    // The array position is the stored number: 0 local search, 1 download, 2 nothing. A number
    // outside that range leaves the buttons as they are.
    if (values.trackCover >= 0 && values.trackCover < int(cover.size()))
        cover[size_t(values.trackCover)]->setChecked(true);
    (values.writeTags ? ui->radioWriteTagsYes : ui->radioWriteTagsNo)->setChecked(true);
}

// Works on a copy of the given record, so fields without a control, such as the database path,
// pass through untouched.
BrowserSettings settings_browser::editedValues(BrowserSettings values) const
{
    for (const CategorySwitch &sw : kSwitches)
        values.*sw.member = (ui.get()->*sw.box)->isChecked();
    values.preListenTime = ui->comboPreListenTime->currentData().toUInt();
    // The numbers must match the button order in showValues. With no cover button checked, the
    // incoming value stays.
    if (ui->radioCoverDownload->isChecked())
        values.trackCover = 1;
    else if (ui->radioCoverSrchLocal->isChecked())
        values.trackCover = 0;
    else if (ui->radioCoverNothing->isChecked())
        values.trackCover = 2;
    values.writeTags = ui->radioWriteTagsYes->isChecked();
    return values;
}

// Does nothing unless check_settings came first. With a form the controls decide the values;
// without one current is used as it stands, except that the time comes from preListenChoice, which
// is sure to be one the box offers.
void settings_browser::save_settings()
{
    if (!applyRequested)
        return;
    if (hasForm())
        current = editedValues(current);
    else
        current.preListenTime = preListenChoice;
    storeValues(current);
    // Store and shared record are both up to date before the announcement, so a listener reading
    // either one finds the new values.
    publish(current);
    if (announceChanges)
        emit app_settings::instance().settings_changed(SETTINGS_BROWSER);
    switchServices(current);
    // One acceptance covers one save; a further call without check_settings returns at the top.
    applyRequested = false;
}

void settings_browser::storeValues(const BrowserSettings &values) const
{
    store(SETTINGS_BROWSER, "database-path", values.databasePath);
    for (const CategorySwitch &sw : kSwitches)
        store(SETTINGS_BROWSER, sw.key, flagText(values.*sw.member));
    store(SETTINGS_BROWSER, "write-tags", flagText(values.writeTags));
    store(SETTINGS_BROWSER, "pre-listen-time", QString::number(values.preListenTime));
    store(SETTINGS_BROWSER, "track-cover", QString::number(values.trackCover));
}

// Replaces the shared record with the page's values, except for globalSearch. It is read and put
// back inside the same update, since the plain assignment would overwrite it with the page's own
// copy.
void settings_browser::publish(const BrowserSettings &values) const
{
    // The search option belongs to the browser, which keeps it in the record.
    app_settings::instance().browserSettings.update([&values](BrowserSettings &shared) {
        const bool globalSearch = shared.globalSearch;
        shared = values;
        shared.globalSearch = globalSearch;
    });
}

// Brings the connect keys in line with the flags and signals real changes only. Text and meaning
// are compared separately: with "0" stored and the service off, the key is rewritten as "false"
// but no signal follows, because anything other than "true" already counted as off. With "0"
// stored and the service on, "true" is written and a login is signalled.
void settings_browser::switchServices(const BrowserSettings &values)
{
    for (const ServiceSwitch &service : kServices) {
        const bool on = values.*service.member;
        const QString before = stored(SETTINGS_CONNECT, service.key);
        const QString after = on ? QStringLiteral("true") : QStringLiteral("false");
        if (before != after)
            store(SETTINGS_CONNECT, service.key, after);
        // The comparison uses the text read before the write, and the key is already updated when
        // the signal goes out.
        if (on != (before == QLatin1String("true")))
            emit send_streaming_login(service.service, on);
    }
}

// Arms the next save. It inspects no values and accepts in every case.
bool settings_browser::check_settings()
{
    applyRequested = true;
    return true;
}

// Disarms the save only; current and the controls are not touched here.
void settings_browser::revert_settings()
{
    applyRequested = false;
}

// Puts the factory values into current and the controls without storing or publishing them; that
// takes an accepted save. The hidden switches and options are reset too.
void settings_browser::default_settings()
{
    // The database file is no control of the page: it stays where it is.
    const QString databasePath = current.databasePath;
    current = defaults;
    current.databasePath = databasePath;
    choosePreListenTime(current.preListenTime);
    if (hasForm())
        showValues(current);
}

// Changes only the path in current; a cancelled dialog returns an empty name and leaves it alone.
void settings_browser::ImportDatabase()
{
    const QString file = QFileDialog::getOpenFileName(nullptr, QString(), common::getAppDataPath(),
                                                      QLatin1String(kDatabaseFilter));
    // OK stores the new location; the next load opens it.
    if (!file.isEmpty())
        current.databasePath = common::normalizePath(file);
}

// Copies the open database to a file the user picks. It returns quietly when no library exists or
// none of its files is named.
void settings_browser::ExportDatabase()
{
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance();
    const QString source = library ? library->databaseFileName() : QString();
    if (source.isEmpty())
        return;
    const QString target = QFileDialog::getSaveFileName(this, QStringLiteral("QUAVEX"), common::getAppDataPath(),
                                                         QLatin1String(kDatabaseFilter));
    // The suffix test also catches a cancelled dialog, whose empty name has no ending. It is
    // case-sensitive, so "MIX.DB" is refused. Comparing normalised paths recognises the source
    // file even when it is spelled differently.
    if (!target.endsWith(QLatin1String(".db")) || common::normalizePath(target) == common::normalizePath(source))
        return;
    // A copy from one snapshot, never over an existing file.
    QString error;
    if (!library->backupMainDatabase(target, &error))
        qWarning().noquote() << "Database export failed:" << error;
}

void settings_browser::CheckDatabase()
{
    // Acts only on a library that already exists and does not create one for the check.
    if (dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance())
        library->checkDatabaseVersion(QString());
}

// Asks for confirmation before the tracks are wiped. Only Yes goes on; closing the box with Escape
// counts as No.
void settings_browser::CleanDatabase()
{
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance();
    if (!library)
        return;
    QMessageBox box(QMessageBox::NoIcon, QString(), tr("This action will clean all tracks and their settings."),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setInformativeText(tr("Do you want to continue?"));
    box.setStyleSheet(QLatin1String(common::blackDialogStyle) + QLatin1String(common::darkButtonStyle));
    if (box.exec() == QMessageBox::Yes)
        library->cleanDatabase();
}

// Like the five slots after it, this sets a flag in current only: it stores, publishes and signals
// nothing by itself.
void settings_browser::QOBUZEnable()
{
    current.showQobuz = true;
}

void settings_browser::QOBUZDisable()
{
    current.showQobuz = false;
}

void settings_browser::BeatportEnable()
{
    current.showBeatport = true;
}

void settings_browser::BeatportDisable()
{
    current.showBeatport = false;
}

void settings_browser::BeatsourceEnable()
{
    current.showBeatsource = true;
}

void settings_browser::BeatsourceDisable()
{
    current.showBeatsource = false;
}

} // namespace dj
