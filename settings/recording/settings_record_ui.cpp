/*
 * Lets the user choose how recordings are made and where they go, keeping the controls,
 * currentSettings and the settings store in step. Loading lays the stored values over the defaults
 * in currentSettings and then shows them; saving reads the controls back into the record, writes
 * the store, hands the record to app_settings and then announces the change. The text file's
 * switch and path go straight into currentSettings, and the encoder path also goes straight to the
 * store. save_settings takes the edits only while checkedOk is set, which check_settings does for
 * a usable folder; otherwise it reloads the store and drops them.
 */
#include "settings/recording/settings_record_ui.h"

#include "common/app_folders.h"
#include "common/dialog_styles.h"
#include "common/settings_manager.h"
#include "common/text_utils.h"
#include "ui_settings_record_ui.h"
#include "view/buttons/svg_button.h"
#include "view/popups/popup_style_sheets.h"
#include "view/popups/super_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryFile>

#include <iterator>
#include <optional>

namespace dj::audio {

namespace {

// The MP3 encoder program of the system.
const QString kDefaultEncoder = QStringLiteral("/usr/bin/lame");
// 4 GiB less 1 KiB.
constexpr double kDefaultFileSize = 4194303;

// Compressed bitrates of the Ogg Vorbis qualities 1 to 10, kbit/s.
constexpr int kQualityBitrates[] = {80, 96, 112, 128, 160, 192, 224, 256, 320, 500};
// MP3 bitrates in kbit/s. The bitrate box is filled from this array in order, so an index in one
// is an index in the other; save_settings and indexOfBitrate rely on that.
constexpr int kMp3Bitrates[] = {24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kDefaultMp3Bitrate = 128;

// One choice of the split box: the label on screen and the size that travels as the item's data
// and ends up in the store.
struct SplitSize
{
    const char *text;
    // Size in KiB, the unit of RecordSettings::fileSize: 650 MB is 650 * 1024 = 665600.
    int kib;
};
// The last entry is one KiB short of 4 * 1048576 = 4194304 and equals kDefaultFileSize, so the
// default is found by indexOfData. buildControls also relies on its being last.
constexpr SplitSize kSplitSizes[] = {
    {"650 MB", 665600}, {"700 MB", 716800}, {"1 GB", 1048576}, {"2 GB", 2097152}, {"4 GB", 4194303},
};
// Deck recording ring sizes, MiB.
constexpr int kRingSizes[] = {50, 100, 200, 500};
// Points at 200 in kRingSizes, the same size initDefaults puts into bufferSize; change the two
// together.
constexpr int kDefaultRingIndex = 2;

QString stored(SettingsCategory_enum category, const char *key)
{
    return settings_manager::instance()->get_value(category, QString::fromLatin1(key));
}

void store(SettingsCategory_enum category, const char *key, const QString &value)
{
    settings_manager::instance()->set_value(category, QString::fromLatin1(key), value);
}

// Switches are stored as digits because readTextFileValues reads "output-enabled" back as an
// unsigned number, where a word such as "true" would fail to parse.
QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// A stored decimal integer of the audio category; nothing when missing or not a number.
std::optional<int> storedInt(const char *key)
{
    bool ok = false;
    const int value = stored(SETTINGS_AUDIO, key).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Reads an integer into field; a missing or bad value leaves the field and writes it back.
void readInt(const char *key, qint32 &field)
{
    // With "abc" stored and 128 in the field, the field stays 128 and "128" replaces the bad text,
    // so the next read succeeds.
    if (const auto value = storedInt(key))
        field = *value;
    else
        store(SETTINGS_AUDIO, key, QString::number(field));
}

// Reads a text into field; an empty value leaves the field and writes it back.
void readText(const char *key, QString &field)
{
    const QString value = stored(SETTINGS_AUDIO, key);
    if (value.isEmpty())
        store(SETTINGS_AUDIO, key, field);
    else
        field = value;
}

// Goes through an integer because QString::number on a double keeps six significant digits by
// default: 4194303 would become "4.1943e+06" and lose its exact value.
QString fileSizeText(double kib)
{
    return QString::number(quint64(kib));
}

// Writes the whole record under two categories: the recording values under audio, the text file
// values under connect. The keys must match those in readStoredValues and readTextFileValues, or a
// saved value would not come back.
void writeStoredValues(const RecordSettings &s)
{
    store(SETTINGS_AUDIO, "record-file-size", fileSizeText(s.fileSize));
    store(SETTINGS_AUDIO, "record-directory", s.directory);
    store(SETTINGS_AUDIO, "record-format", QString::number(s.format));
    store(SETTINGS_AUDIO, "record-encoder", s.encoder);
    store(SETTINGS_AUDIO, "record-bitrate", QString::number(s.bitrate));
    store(SETTINGS_AUDIO, "record-direct-mode", flag(s.directMode));
    store(SETTINGS_AUDIO, "record-buffer-size", QString::number(s.bufferSize));
    store(SETTINGS_AUDIO, "encoding-quality", QString::number(s.encodingQuality));
    store(SETTINGS_CONNECT, "output-enabled", flag(s.outputEnabled));
    store(SETTINGS_CONNECT, "output-format", s.outputFormat);
    store(SETTINGS_CONNECT, "output-file", s.outputFile);
}

// Whether folder can take the recordings: absolute, without "..", and
// writable. A missing folder is created.
bool usableRecordFolder(const QString &folder)
{
    // The path is compared part by part, so "/a/../b" is refused while a folder named "..b"
    // passes.
    if (!QDir::isAbsolutePath(folder) || folder.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return false;
    if (!QDir().mkpath(folder))
        return false;
    // Creating a real file tests what permission bits may not tell, such as a read-only mount. The
    // X's are replaced by a unique name, and the file is removed when probe goes out of scope.
    QTemporaryFile probe(folder + QStringLiteral("/.quavex-write-test-XXXXXX"));
    return probe.open();
}

// The index of the first item whose data, as a number, is value; -1 when none.
int indexOfData(const QComboBox *box, double value)
{
    for (int i = 0; i < box->count(); ++i) {
        // Exact comparison of doubles works here because the list values are whole numbers that a
        // double holds without rounding.
        if (box->itemData(i).toDouble() == value)
            return i;
    }
    return -1;
}

// The position of a bitrate in kMp3Bitrates, and so in the bitrate box: 128 gives 9, while 100 is
// not listed and gives -1.
int indexOfBitrate(int bitrate)
{
    const auto found = std::find(std::begin(kMp3Bitrates), std::end(kMp3Bitrates), bitrate);
    return found == std::end(kMp3Bitrates) ? -1 : int(found - std::begin(kMp3Bitrates));
}

// Checks one of the two radios, or neither (their group then has no choice).
void checkOneOf(QRadioButton *first, QRadioButton *second, int which)
{
    // An auto-exclusive radio that is checked refuses to be unchecked directly, so exclusivity is
    // lifted while both are set. Without this, a value other than 0 or 1 could not clear the pair.
    for (QRadioButton *radio : {first, second})
        radio->setAutoExclusive(false);
    first->setChecked(which == 0);
    second->setChecked(which == 1);
    for (QRadioButton *radio : {first, second})
        radio->setAutoExclusive(true);
}

// The dark combo box of the settings pages with its SuperView popup.
void styleCombo(QComboBox *box)
{
    view::SuperView::attachTo(box);
    box->setStyleSheet(view::superComboBoxStyleSheet()
                       + QStringLiteral("QComboBox {width: 156px;}QComboBox:focus {border: 1px solid #60b1d6;}"));
}

} // namespace

// The order matters: the handlers are connected before values are shown, so that dependent
// controls follow, and load_settings starts from the defaults that initDefaults fills.
// announceChanges stays off until the first save is done, so building the page sends no
// settings_changed.
settings_record_ui::settings_record_ui(QWidget *parent)
    : settings_panel(SETTINGS_RECORD, parent)
    , ui(std::make_unique<Ui::settings_record_ui>())
{
    buildControls();
    initDefaults();
    load_settings();
    app_settings::instance().recordSettings.set(currentSettings);
    // Every key reaches the store in its normal form, unannounced.
    checkedOk = true;
    // Values outside the lists are settled here. A stored bitrate of 100 has no entry, so the box
    // still shows 128, and 128 is what this save writes.
    save_settings();
    announceChanges = true;

    const std::pair<QWidget *, HelpTexts> help[] = {
        {ui->hRecordDirectory, {"Choose the destination folder for the recorded audio files"}},
        {ui->hCompressionQuality,
         {"Choose the Ogg Vorbis compression quality.", "<br>",
          "A high bitrate means better quality, but uses more disk space."}},
        {ui->hSplitFile,
         {"With a file size selected, your audio recordings will be split each time the file size is reached."}},
        {ui->hRecordFormat, {"Choose the format of the recorded audio files: WAV, or MP3 encoded by LAME."}},
        {ui->formatPushButton,
         {"Set the information format.", "<br>",
          "Predefined fields are %TI%(Title), %AR%(Artist), %AL%(Album), %DE%(Deck) and %CT%(Time)."}},
        {ui->hTextFileOutput,
         {"Write a text file in Documents/QUAVEX containing song information for live streaming."}},
    };
    // The help text is registered under the widget's object name, so renaming a widget in the form
    // changes its key too.
    for (const auto &[widget, texts] : help) {
        widget->installEventFilter(this);
        setHelp(widget->objectName(), texts);
    }
}

settings_record_ui::~settings_record_ui() = default;

// Fills the boxes and gives them a selection before the signals are connected. Those first
// selections count: showRecordingValues leaves the split and bitrate boxes alone when a value is
// not in their list.
void settings_record_ui::buildControls()
{
    ui->setupUi(this);
    for (QLabel *label : {ui->directoryTitle, ui->compressionLabel, ui->splitLabel, ui->formatLabel,
                          ui->bitrateLabel, ui->textFileOutput}) {
        label->setFont(labelFont);
    }
    for (QRadioButton *radio : {ui->radioWav, ui->radioMp3}) {
        radio->setFont(labelFont);
        radio->setStyleSheet(QStringLiteral("QRadioButton {color: #b3b3b3;}QRadioButton:focus {color: #ffffff;}"));
    }
    QFont fieldFont = labelFont;
    fieldFont.setWeight(50);
    fieldFont.setPixelSize(13);
    ui->directoryEdit->setFont(fieldFont);
    // Where the keyboard is, also on the page's dark controls.
    ui->directoryEdit->setStyleSheet(ui->directoryEdit->styleSheet()
                                     + QStringLiteral("QLineEdit:focus{border: 2px solid #60b1d6;}"));
    ui->browseButton->setSvg(QStringLiteral(":/settings/res/settings/more_sett.svg"), true, false, 1.0f, true, false);
    ui->checkBoxOutput->setSvg(QStringLiteral(":/settings/res/settings/check_box.svg"), true, 0.0f, 0.0f);
    for (QPushButton *button : {ui->formatPushButton, ui->filePushButton})
        button->setStyleSheet(QLatin1String(common::darkButtonStyle));

    for (int kbits : kQualityBitrates)
        ui->compressionCombo->addItem(QStringLiteral("%1 kbit/s").arg(kbits));
    // The size goes along as item data, so saving reads KiB from the item instead of parsing its
    // label.
    for (const SplitSize &size : kSplitSizes)
        ui->splitCombo->addItem(QString::fromLatin1(size.text), size.kib);
    for (int kbits : kMp3Bitrates)
        ui->bitrateCombo->addItem(QStringLiteral("%1 Kbs").arg(kbits));
    for (int mib : kRingSizes)
        ui->sizeLimitCombo->addItem(QStringLiteral("%1 MB").arg(mib), mib);
    styleCombo(ui->compressionCombo);
    styleCombo(ui->splitCombo);
    // The MP3 bit rate beside the format, as the compression quality is the
    // Ogg file's of Save Compressed: each names its own.
    ui->bitrateLabel->setStyleSheet(ui->formatLabel->styleSheet());
    ui->bitrateLabel->setFixedSize(ui->formatLabel->minimumWidth(), ui->formatLabel->minimumHeight());
    ui->bitrateRow->setSpacing(ui->hRecordFormatLayout->spacing());
    styleCombo(ui->bitrateCombo);
    // Index 4 is quality 5, or 160 kbit/s, since qualities count from 1; it matches
    // encodingQuality in initDefaults.
    ui->compressionCombo->setCurrentIndex(4);
    ui->splitCombo->setCurrentIndex(ui->splitCombo->count() - 1);
    ui->bitrateCombo->setCurrentIndex(indexOfBitrate(kDefaultMp3Bitrate));
    ui->sizeLimitCombo->setCurrentIndex(kDefaultRingIndex);

    // The encoder program and the deck record mode stay in the store and the
    // runtime record without controls of their own on screen.
    for (QWidget *hidden : std::initializer_list<QWidget *>{
             ui->encoderLabel, ui->encoderEdit, ui->encoderBrowseButton, ui->recordModeBox, ui->sizeLimitLabel,
             ui->sizeLimitCombo, ui->lineEdit}) {
        hidden->hide();
    }

    connect(ui->browseButton, &view::SvgButton::clicked, this, &settings_record_ui::clickedBrowseButton);
    connect(ui->radioWav, &QRadioButton::toggled, this, &settings_record_ui::toggledRadioButton1);
    connect(ui->radioMp3, &QRadioButton::toggled, this, &settings_record_ui::toggledRadioButton2);
    connect(ui->radioFull, &QRadioButton::toggled, this, &settings_record_ui::toggledRadioFull);
    connect(ui->radioDirect, &QRadioButton::toggled, this, &settings_record_ui::toggledRadioDirect);
    connect(ui->encoderBrowseButton, &QPushButton::clicked, this, &settings_record_ui::clickedBrowseButtonEnc);
    connect(ui->encoderEdit, &QLineEdit::textChanged, this, &settings_record_ui::lineEditTextChangedEnc);
    connect(ui->lineEdit, &QLineEdit::editingFinished, this, &settings_record_ui::editingFinished);
    // The switch writes into the record at once, and save_settings does not read the check box
    // again. When load_settings sets the box, this merely writes back the value just read.
    connect(ui->checkBoxOutput->svgButton(), &view::SvgButton::toggled, this,
            [this](bool checked) { currentSettings.outputEnabled = checked; });
    connect(ui->formatPushButton, &QPushButton::clicked, this, [this] { showPatternEditor(true); });
    connect(ui->filePushButton, &QPushButton::clicked, this, &settings_record_ui::chooseTextFile);
}

// Sets the recording values only and leaves the text file fields untouched. default_settings calls
// it again, so the default folder is looked up afresh each time.
void settings_record_ui::initDefaults()
{
    defaultSettings.format = 0;
    defaultSettings.bitrate = kDefaultMp3Bitrate;
    defaultSettings.directory = common::getRecordedMixPath();
    defaultSettings.fileSize = kDefaultFileSize;
    defaultSettings.encoder = kDefaultEncoder;
    defaultSettings.directMode = false;
    defaultSettings.bufferSize = 200;
    defaultSettings.encodingQuality = 5;
}

// readStoredValues replaces the whole record with the defaults, so readTextFileValues has to come
// after it, or its values would be wiped. checkedOk is left as it was.
void settings_record_ui::load_settings()
{
    readStoredValues();
    showRecordingValues();
    readTextFileValues();
    ui->checkBoxOutput->setChecked(currentSettings.outputEnabled);
    ui->lineEdit->setText(currentSettings.outputFormat);
}

void settings_record_ui::readStoredValues()
{
    currentSettings = defaultSettings;

    readInt("record-format", currentSettings.format);
    readInt("record-bitrate", currentSettings.bitrate);
    readText("record-encoder", currentSettings.encoder);
    bool ok = false;
    // Read as a double to suit the field. Text that is not a number keeps the default size and is
    // overwritten with it.
    const double fileSize = stored(SETTINGS_AUDIO, "record-file-size").toDouble(&ok);
    if (ok)
        currentSettings.fileSize = fileSize;
    else
        store(SETTINGS_AUDIO, "record-file-size", fileSizeText(currentSettings.fileSize));
    readText("record-directory", currentSettings.directory);
    readInt("record-buffer-size", currentSettings.bufferSize);
    readInt("encoding-quality", currentSettings.encodingQuality);
    // Every start begins in the Full deck record mode: "record-direct-mode" is not read.
}

// Missing values are not written back here, unlike the recording values; they reach the store with
// the next successful save. An absent switch or pattern keeps what the record already holds, and
// an absent file name becomes playing.txt in the application data folder.
void settings_record_ui::readTextFileValues()
{
    bool ok = false;
    const uint enabled = stored(SETTINGS_CONNECT, "output-enabled").toUInt(&ok);
    if (ok)
        currentSettings.outputEnabled = enabled != 0;
    const QString format = stored(SETTINGS_CONNECT, "output-format");
    if (!format.isEmpty())
        currentSettings.outputFormat = format;
    const QString file = stored(SETTINGS_CONNECT, "output-file");
    currentSettings.outputFile =
        file.isEmpty() ? common::normalizePath(common::getAppDataPath()) + QStringLiteral("/playing.txt") : file;
}

void settings_record_ui::showRecordingValues()
{
    const RecordSettings &s = currentSettings;
    // A changed text runs lineEditTextChangedEnc before this call returns, which can alter
    // currentSettings.encoder. As s refers to that same record, the encoderFolder step below sees
    // the altered value.
    ui->encoderEdit->setText(s.encoder);
    ui->directoryEdit->setText(s.directory);
    // A format other than 0 or 1 leaves both radios off. No handler then sees a checked radio, so
    // the MP3 controls keep their present state, and save_settings keeps the format.
    checkOneOf(ui->radioWav, ui->radioMp3, s.format);
    // A value outside a list leaves its box as it is.
    if (const int bitrate = indexOfBitrate(s.bitrate); bitrate >= 0)
        ui->bitrateCombo->setCurrentIndex(bitrate);
    if (const int split = indexOfData(ui->splitCombo, s.fileSize); split >= 0)
        ui->splitCombo->setCurrentIndex(split);
    // The folder against which a relative encoder name is resolved: "/usr/bin/lame" gives
    // "/usr/bin", a relative path gives the application's own folder.
    encoderFolder = QDir::isRelativePath(s.encoder) ? QCoreApplication::applicationDirPath()
                                                     : QFileInfo(s.encoder).absolutePath();
    // Copied first, because checking a radio can run a handler that writes
    // currentSettings.directMode, which s refers to.
    const bool directMode = s.directMode;
    (directMode ? ui->radioDirect : ui->radioFull)->setChecked(true);
    // Called explicitly because setChecked emits nothing when the radio is already checked, and
    // the ring size box would then keep its old enabled state.
    useDirectMode(directMode);
    const int ring = indexOfData(ui->sizeLimitCombo, s.bufferSize);
    ui->sizeLimitCombo->setCurrentIndex(ring >= 0 ? ring : kDefaultRingIndex);
    // Qualities run from 1 to 10 and box indexes from 0 to 9. A stored 7 selects index 6, 224
    // kbit/s; a stored 0 or 11 falls back to quality 5 at index 4.
    const bool knownQuality = s.encodingQuality >= 1 && s.encodingQuality <= int(std::size(kQualityBitrates));
    ui->compressionCombo->setCurrentIndex((knownQuality ? s.encodingQuality : defaultSettings.encodingQuality) - 1);
}

// Must succeed before save_settings will take the edits. It can leave a trace on disk, since a
// missing folder is created while being tested.
bool settings_record_ui::check_settings()
{
    const QString folder = ui->directoryEdit->text();
    // An empty field is accepted because save_settings turns it into the default folder.
    if (folder.isEmpty() || usableRecordFolder(folder)) {
        checkedOk = true;
        return true;
    }
    QMessageBox box(this);
    box.setWindowTitle(tr("QUAVEX"));
    box.setText(QStringLiteral("<center style =\"font-weight: bold;color : #E6E6E6 \">") + tr("Not a valid path or file.")
                + QStringLiteral("</center>"));
    box.setIconPixmap(QPixmap(QStringLiteral(":/closeDialog/res/warning_sign.png")));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setStyleSheet(QLatin1String(common::darkButtonStyle)
                                               + QStringLiteral("QPushButton{ height : 23; width : 75; }"));
    box.setStyleSheet(QLatin1String(common::blackDialogStyle) + QLatin1String(common::darkButtonStyle));
    box.exec();
    // Puts back the folder of the current record, so the field does not keep the refused path.
    // checkedOk is not set on this way out.
    ui->directoryEdit->setText(currentSettings.directory);
    return false;
}

void settings_record_ui::save_settings()
{
    showPatternEditor(false);
    // Without a passed check the edits are dropped and the page shows the stored values again.
    if (!checkedOk) {
        load_settings();
        return;
    }
    RecordSettings &s = currentSettings;
    const QString folder = ui->directoryEdit->text();
    s.fileSize = ui->splitCombo->currentData().toDouble();
    // An empty field means the default folder. A path that is relative or is no existing folder
    // changes nothing, so the record keeps its previous directory.
    if (folder.isEmpty())
        s.directory = defaultSettings.directory;
    else if (QDir::isAbsolutePath(folder) && QFileInfo(folder).isDir())
        s.directory = QDir::cleanPath(folder);
    // A format the radios do not offer is kept.
    if (ui->radioWav->isChecked())
        s.format = 0;
    else if (ui->radioMp3->isChecked())
        s.format = 1;
    s.encoder = ui->encoderEdit->text();
    // A box with no selection reports -1, which would index before the array; the lower bound of 0
    // turns that into the first bitrate, 24.
    s.bitrate = kMp3Bitrates[std::max(ui->bitrateCombo->currentIndex(), 0)];
    s.directMode = ui->radioDirect->isChecked();
    s.bufferSize = ui->sizeLimitCombo->currentData().toInt();
    s.encodingQuality = ui->compressionCombo->currentIndex() + 1;
    s.outputFormat = ui->lineEdit->text();
    writeStoredValues(s);
    // The record is set before the signal goes out, so a listener that reads app_settings finds
    // the new values.
    app_settings::instance().recordSettings.set(s);
    if (announceChanges)
        emit app_settings::instance().settings_changed(SETTINGS_RECORD);
    // One check covers one save: the next save needs a fresh check_settings, as the folder may
    // have changed by then.
    checkedOk = false;
}

// Reads the store back over the edits and withdraws an earlier successful check, so a save cannot
// follow on from it.
void settings_record_ui::revert_settings()
{
    load_settings();
    checkedOk = false;
}

// Resets the recording choices but carries over the three text file fields, which this action does
// not cover. The other choices are shown for the user to confirm and reach the store with
// save_settings.
void settings_record_ui::default_settings()
{
    initDefaults();
    RecordSettings defaults = defaultSettings;
    defaults.outputEnabled = currentSettings.outputEnabled;
    defaults.outputFormat = currentSettings.outputFormat;
    defaults.outputFile = currentSettings.outputFile;
    currentSettings = defaults;
    showRecordingValues();
}

// Changes the field alone; the folder is tested by check_settings and enters the record on saving.
// Cancelling returns an empty string and leaves the field as it was.
void settings_record_ui::clickedBrowseButton()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Record Directory..."),
                                                             currentSettings.directory + QLatin1Char('/'),
                                                             QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        ui->directoryEdit->setText(folder);
}

// Switching radios emits toggled from both, one turning off and one turning on. Acting only on the
// one turning on makes the result independent of their order; the other radio handlers do the
// same.
void settings_record_ui::toggledRadioButton1(bool checked)
{
    if (checked)
        enableMp3Controls(false);
}

void settings_record_ui::toggledRadioButton2(bool checked)
{
    if (checked)
        enableMp3Controls(true);
}

void settings_record_ui::enableMp3Controls(bool enabled)
{
    const std::initializer_list<QWidget *> controls{ui->encoderEdit, ui->encoderBrowseButton, ui->bitrateCombo};
    for (QWidget *control : controls)
        control->setEnabled(enabled);
}

void settings_record_ui::toggledRadioFull(bool checked)
{
    if (checked)
        useDirectMode(false);
}

void settings_record_ui::toggledRadioDirect(bool checked)
{
    if (checked)
        useDirectMode(true);
}

// The ring size applies to the direct mode, so its box is enabled only then. The size stays
// selected while disabled and is still saved.
void settings_record_ui::useDirectMode(bool direct)
{
    currentSettings.directMode = direct;
    ui->sizeLimitCombo->setEnabled(direct);
}

void settings_record_ui::clickedBrowseButtonEnc()
{
    const QString configured = stored(SETTINGS_AUDIO, "record-encoder");
    const QString start =
        configured.isEmpty() ? QCoreApplication::applicationDirPath() : QFileInfo(configured).absolutePath();
    const QString program = QFileDialog::getOpenFileName(this, QStringLiteral("Recorder"), start);
    if (program.isEmpty())
        return;
    // Setting the text runs lineEditTextChangedEnc, which records and stores the program. The
    // dialog returns an absolute path, so that step does not need the folder updated on the next
    // line.
    ui->encoderEdit->setText(program);
    encoderFolder = QFileInfo(program).absolutePath();
}

// Runs on each change of the text, typed or set by code, and stores the result at once instead of
// waiting for save_settings. While a half-typed path names no existing file, the default encoder
// is what gets recorded.
void settings_record_ui::lineEditTextChangedEnc(const QString &newtext)
{
    const QFileInfo named(newtext);
    QString encoder;
    if (!named.exists())
        encoder = defaultSettings.encoder;
    else if (named.isAbsolute())
        encoder = newtext;
    else if (QFileInfo::exists(encoderFolder + QLatin1Char('/') + newtext))
        encoder = encoderFolder + QLatin1Char('/') + newtext;
    else
        return;
    currentSettings.encoder = encoder;
    store(SETTINGS_AUDIO, "record-encoder", encoder);
}

// The queued call has this page as its context object, so Qt drops it if the page is destroyed
// before the event loop gets to it.
void settings_record_ui::editingFinished()
{
    // After the key that ended the edit has gone its way: hidden at once, the
    // field would hand the focus on and its Return would reach the settings
    // window as an OK.
    QMetaObject::invokeMethod(this, [this] { showPatternEditor(false); }, Qt::QueuedConnection);
}

// Switches between the pattern field and the two buttons, which are disabled while the field is
// open so that neither can be pressed during an edit. save_settings also calls it to close a field
// left open.
void settings_record_ui::showPatternEditor(bool shown)
{
    ui->lineEdit->setVisible(shown);
    if (shown)
        ui->lineEdit->setFocus();
    for (QPushButton *button : {ui->formatPushButton, ui->filePushButton}) {
        button->setEnabled(!shown);
        button->setChecked(false);
    }
}

// The chosen path is kept in currentSettings alone, with no control showing it, so a reload before
// saving discards it. Cancelling keeps the present path.
void settings_record_ui::chooseTextFile()
{
    const QString file = QFileDialog::getSaveFileName(this, tr("Select the file name and location"),
                                                      currentSettings.outputFile, tr("TXT files (*.txt)"));
    if (!file.isEmpty())
        currentSettings.outputFile = file;
}

} // namespace dj::audio
