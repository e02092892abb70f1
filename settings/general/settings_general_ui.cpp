/*
 * Holds the general settings page, moving its values between three places: text keys in the
 * settings store, m_current, and the controls. Loading parses the keys into m_current, writes
 * defaults for unreadable ones and fills the form if it exists. Saving runs the other way, then
 * reloads from the store and publishes the result through app_settings, where the rest of the
 * program reads it. A save must follow check_settings, which sets m_accepted; without it the save
 * turns into a reload. Slip display, smooth animation, target FPS and the language choice skip
 * this cycle and act at once.
 */
#include "settings/general/settings_general_ui.h"

#include "common/constant_tables.h"
#include "common/dialog_styles.h"
#include "common/interface_languages.h"
#include "common/settings_manager.h"
#include "online/usage/tracking_manager.h"
#include "settings/general/settings_general_ui_help.h"
#include "ui_settings_general_ui.h"
#include "view/buttons/svg_button.h"
#include "view/buttons/svg_check_box.h"
#include "view/popups/popup_style_sheets.h"
#include "view/popups/super_view.h"

#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace dj {

// Each matrix is 4x4 in row order, as QMatrix4x4 reads a float array: the first row of "Macaw" is
// 1, 0, -0.5, 0. The first entry is the identity and the default theme. The name is also the text
// kept in the store, so renaming an entry makes a saved choice unknown, and the position is the
// index in the theme combo box.
const std::array<waveform_theme, 6> waveformThemes{{
    {"QUAVEX", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    {"Macaw", {1, 0, -0.5f, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1}},
    {"Sunset", {1, 0, 0, 0, 0.3f, 0.3f, 0.6f, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
    {"Periwinkle", {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
    {"Cherry", {1, -0.3f, 0, 0, 1, 0.1f, 0, 0, -1, 1, 0, 0, 0, 0, 0, 1}},
    {"Ocean", {0, 0, 1, 0, 0.7f, 0.3f, 0.6f, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
}};

// Fields not set here, such as bpm_range and slip_display, keep what general_values gives them on
// construction. The numbers must stay within what keepToChoices accepts: a default snap size
// missing from kSnapSizes, say 0.75, would be turned into OFF by the next load.
general_values generalDefaults()
{
    general_values values;
    cfg_general &record = values.record;
    record.max_file_size_decompression = 15;
    record.skin_resizing_fast = false;
    record.pitch_reset = true;
    record.eq_reset = true;
    record.fx_reset = false;
    record.auto_pitch_matching = false;
    record.auto_headphones = true;
    record.cpu_optimization = true;
    record.song_end_alert = 30;
    record.auto_cue_first_beat = true;
    record.load_demo_songs = true;
    record.snap_size = 1.0f;
    record.use_intro_outro = true;
    record.segmented_vumeter = false;
    record.show_notifications = true;
    return values;
}

namespace {

const char kCheckBoxImage[] = ":/settings/res/settings/check_box.svg";
// The key texts tie the page to values already stored. A changed spelling is not found on the next
// load, and the user's choice falls back to the default.
const char kThemeKey[] = "waveform-color-theme";
const char kLanguageKey[] = "lang-file-sufix";

// A yes/no key, the control that says yes and, for a pair of radio buttons, the one that says no.
struct FlagKey
{
    // The yes and no texts are object names in the form, looked up with findChild. A name that
    // matches no button gives a null pointer, which takeControls and showValues use without a
    // test, so rename a control here and in the form together.
    const char *key;
    // Returns a reference, so one table entry serves for both reading and writing the field.
    bool &(*field)(general_values &);
    const char *yes;
    const char *no;
};

// A lambda without captures converts to the plain function pointer the tables hold. Its return
// type follows the field, so a field that is not a bool in kFlagKeys, or not a qint32 in
// kNumberKeys, fails to compile.
#define DJ_FIELD(expr) [](general_values &v) -> auto & { return v.expr; }

// In the order the page writes them; "load_demo_songs" has no control and is only read.
const FlagKey kFlagKeys[] = {
    {"skin-resizing-fast", DJ_FIELD(record.skin_resizing_fast), "radioSkinResizeFast", "radioSkinResizeQuality"},
    {"pitch-reset", DJ_FIELD(record.pitch_reset), "radio_picth_reset_yes", "radio_picth_reset_no"},
    {"EQ-reset", DJ_FIELD(record.eq_reset), "radio_EQ_reset_yes", "radio_EQ_reset_no"},
    {"FX-reset", DJ_FIELD(record.fx_reset), "radio_FX_reset_yes", "radio_FX_reset_no"},
    {"auto-pitch-matching", DJ_FIELD(record.auto_pitch_matching), "radio_auto_pitch_match_yes",
     "radio_auto_pitch_match_no"},
    {"auto_cue_first_beat", DJ_FIELD(record.auto_cue_first_beat), "radioAutoCueFirstBeatYes", nullptr},
    {"auto-headphones", DJ_FIELD(record.auto_headphones), "radio_auto_headphones_yes", "radio_auto_headphones_no"},
    {"cpu-optimization", DJ_FIELD(record.cpu_optimization), "radio_cpu_optimization_yes",
     "radio_cpu_optimization_no"},
    {"tonality-standard-notation", DJ_FIELD(tonality_standard_notation), "radio_standard", "radio_clock"},
    {"bpm-high-precision", DJ_FIELD(bpm_high_precision), "radio_bpm2", "radio_bpm1"},
    {"use_intro_outro", DJ_FIELD(record.use_intro_outro), "_useIntroOutroRadioButton", nullptr},
    {"segmented-vumeter", DJ_FIELD(record.segmented_vumeter), "segmentedVumeterCheckBox", nullptr},
    {"show-notifications", DJ_FIELD(record.show_notifications), "showNotificationsCheckBox", nullptr},
    {"slip-display", DJ_FIELD(slip_display), "_slipDisplayButton", nullptr},
    {"load_demo_songs", DJ_FIELD(record.load_demo_songs), nullptr, nullptr},
};

struct NumberKey
{
    const char *key;
    qint32 &(*field)(general_values &);
};

// These keys are loaded in a loop, but writeKeys names each of them by hand: a number added here
// must be added there too, or changes to it are never stored.
const NumberKey kNumberKeys[] = {
    {"max-file-size-decompression", DJ_FIELD(record.max_file_size_decompression)},
    {"song-end-alert", DJ_FIELD(record.song_end_alert)},
    {"bpm-range", DJ_FIELD(bpm_range)},
};

#undef DJ_FIELD

const char kSnapKey[] = "snap-size";
// The ends of the form's memory and song-end alert sliders.
constexpr int kMaxFileSizeMinutes = 31;
constexpr int kSongEndAlertSeconds = 120;

const struct
{
    // The text is only marked for translation here; buildForm translates it with tr(). The context
    // in the macro has to stay the full class name, since tr() looks texts up under it.
    const char *text;
    float beats;
} kSnapSizes[] = {{QT_TRANSLATE_NOOP("dj::settings_general_ui", "OFF"), 0.0f},
                  {QT_TRANSLATE_NOOP("dj::settings_general_ui", "1/4"), 0.25f},
                  {QT_TRANSLATE_NOOP("dj::settings_general_ui", "1/2"), 0.5f},
                  {QT_TRANSLATE_NOOP("dj::settings_general_ui", "1"), 1.0f}};

// buildForm joins this with the combo box sheet and puts the focus rule last, because among
// equally specific style rules the later one wins.
const char kPageSheet[] =
    "QWidget#settings_general_ui, QScrollArea { background-color: #262626; border: none; }"
    "QLabel { color: #b3b3b3; }"
    "QSlider::groove:horizontal { height: 2px; background: black; }"
    "QSlider::handle:horizontal { background: white; width: 5px; height: 12px; margin: -5px 0px; "
    "border: 1px solid white; }"
    "QSlider::handle:horizontal:hover { border: 1px solid #408096; }"
    "QSlider::handle:horizontal:pressed { border: 1px solid #60b1d6; }"
    "QSlider::sub-page:horizontal { background: rgb(204, 204, 204); }";

// Shows which box the Tab key reached.
const char kFocusedBoxRule[] = "QComboBox:focus{\tborder: 1px solid #60b1d6;}";

settings_manager *store()
{
    return settings_manager::instance();
}

// The deck page keeps its keys in this same category, so a new key must differ from the deck keys
// as well as from the ones in this file.
QString readKey(const char *key)
{
    return store()->get_value(SETTINGS_GENERAL, QLatin1String(key));
}

void writeKey(const char *key, const QString &value)
{
    store()->set_value(SETTINGS_GENERAL, QLatin1String(key), value);
}

// Reading is wider than writing: load_settings takes any non-zero integer as on, so a stored "2"
// is on and is rewritten as "1" by the next save.
QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

QString snapText(float beats)
{
    return QString::number(double(beats), 'g', 6);
}

QMatrix4x4 themeMatrix(const waveform_theme &theme)
{
    return QMatrix4x4(theme.matrix.data());
}

// The stored integer, or the fallback written back when the key is missing or broken.
qint32 storedNumber(const char *key, qint32 fallback)
{
    // A missing key reads as text that is no number, and "12abc" or a value too large for an int
    // fails the same way, so ok covers each of these cases. A number that parses but lies out of
    // range passes here and is left to keepToChoices.
    bool ok = false;
    const int number = readKey(key).toInt(&ok, 10);
    if (ok)
        return number;
    writeKey(key, QString::number(fallback));
    return fallback;
}

// Values the controls cannot show become the ones they would: a number beyond
// a slider takes its nearest end, a BPM range outside the table none, a snap
// size of no entry OFF.
void keepToChoices(general_values &values)
{
    cfg_general &record = values.record;
    // For example, a stored 45 minutes becomes 31 and a song-end alert of -5 becomes 0. The limits
    // must match the slider ranges in the form, because these values are published even when no
    // form has been built to clamp them.
    record.max_file_size_decompression = std::clamp(record.max_file_size_decompression, 0, kMaxFileSizeMinutes);
    record.song_end_alert = std::clamp(record.song_end_alert, 0, kSongEndAlertSeconds);
    if (values.bpm_range < 0 || values.bpm_range >= int(common::bpmRanges.size()))
        values.bpm_range = -1;
    // Exact comparison of floats works because 0, 0.25, 0.5 and 1 have exact binary forms. A
    // stored 0.3 matches no entry and becomes 0, that is OFF.
    const auto snap = std::find_if(std::begin(kSnapSizes), std::end(kSnapSizes),
                                   [&record](const auto &entry) { return entry.beats == record.snap_size; });
    if (snap == std::end(kSnapSizes))
        record.snap_size = 0.0f;
}

} // namespace

// Members are initialised in the order the class declares them, so m_pendingTheme must be declared
// before m_appliedTheme, which copies it. The form does not exist yet, so the load and save below
// work on m_current alone.
settings_general_ui::settings_general_ui(QWidget *parent)
    : settings_panel(SETTINGS_GENERAL, Form::OnFirstShow, parent)
    , m_current(generalDefaults())
    , m_defaults(generalDefaults())
    , m_pendingTheme(QString::fromLatin1(waveformThemes[0].name))
    , m_appliedTheme(m_pendingTheme)
{
    // Publishing right after the load gives the decks and other readers valid values before the
    // page is ever shown.
    load_settings();
    publish();
    // The first save puts every key into the store.
    m_announce = false;
    // save_settings would only reload without this flag, since no check_settings has run. The save
    // also replaces out-of-range numbers and an unknown theme name in the store with the values in
    // use.
    m_accepted = true;
    save_settings();
    m_announce = true;
}

// Deleting the form object needs its complete type, which the generated form header included above
// provides, so the destructor is defined here.
settings_general_ui::~settings_general_ui() = default;

// The order matters: the form is set up before anything looks up its controls, the combo boxes are
// filled before their signals are connected, and showValues comes last, when all choices exist to
// be selected.
void settings_general_ui::buildForm()
{
    ui = std::make_unique<Ui::settings_general_ui>();
    m_scrollArea = new QScrollArea(this);
    m_content = new QWidget(m_scrollArea);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // One sheet for the page: its scroll bars, labels, slider and combo boxes. Set before
    // the form is built, it is not applied again to every control already made.
    m_scrollArea->setStyleSheet(QLatin1String(kPageSheet) + view::superComboBoxStyleSheet()
                                + QLatin1String(kFocusedBoxRule));
    ui->setupUi(m_content);
    m_scrollArea->setWidget(m_content);

    using view::SvgCheckBox;
    for (SvgCheckBox *box : m_content->findChildren<SvgCheckBox *>())
        box->setSvg(QLatin1String(kCheckBoxImage), true, 0.0f, 0.0f);
    const QList<QList<SvgCheckBox *>> groups{{ui->radio_standard, ui->radio_clock}, {ui->radio_bpm1, ui->radio_bpm2}};
    // showValues checks one button of a pair and takeControls reads only the yes button, so
    // checking one member has to clear the other. Each member is therefore registered with its
    // whole group.
    for (const QList<SvgCheckBox *> &group : groups) {
        for (SvgCheckBox *member : group) {
            const QString text = member->text().toUpper();
            member->setLabels(text, text, 30);
            makeExclusive(member->svgButton(), group);
        }
    }

    selectLanguage();
    for (const common::BpmRange &range : common::bpmRanges)
        ui->_comboBPMrange->addItem(QString::fromUtf8(range.label));
    for (const auto &snap : kSnapSizes)
        ui->_comboSNAPValue->addItem(tr(snap.text), snap.beats);
    // Adding the first item to an empty combo box selects it and emits currentIndexChanged. Were
    // waveform_color_changed connected by now, it would replace the saved theme in m_pendingTheme
    // with the first one.
    for (const waveform_theme &theme : waveformThemes)
        ui->waveform_theme_combobox->addItem(QString::fromLatin1(theme.name));
    for (QComboBox *box : {ui->comboBox, ui->waveform_theme_combobox, ui->_comboBPMrange, ui->_comboSNAPValue})
        view::SuperView::attachTo(box);

    connect(ui->Slider_max_file_size_decompression, &QSlider::valueChanged, this, &settings_general_ui::UpdateSlider);
    connect(ui->slider_song_end_alert, &QSlider::valueChanged, this, &settings_general_ui::UpdateSliderSongEndAlert);
    connect(ui->enable_smooth_animation, &QGroupBox::toggled, this, &settings_general_ui::ToggleSmoothAnim);
    connect(ui->targetFPSHorizontalSlider, &QSlider::valueChanged, this,
            &settings_general_ui::UpdateSliderTargetFPS);
    connect(ui->_slipDisplayButton, &QCheckBox::toggled, this, &settings_general_ui::ToggleSlipDisplay);
    connect(ui->waveform_theme_combobox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &settings_general_ui::waveform_color_changed);
    // A slider emits valueChanged only on a change, so its starting position is passed on by hand;
    // otherwise the FPS label and the published rate would not match it until the user moved it.
    UpdateSliderTargetFPS(ui->targetFPSHorizontalSlider->value());

    // Hidden controls stay in the form. The segmented VU meter box is still in kFlagKeys, so its
    // stored value is shown in it, read back and written like the others; deleting it would break
    // those lookups.
    ui->_EQLabel->hide();
    ui->_EQEnabledRadioButton->hide();
    ui->_EQDisabledRadioButton->hide();
    ui->_limiterLabel->hide();
    ui->_limiterEnabledRadioButton->hide();
    ui->_limiterDisabledRadioButton->hide();
    ui->segmentedVumeter->hide();
    ui->segmentedVumeterCheckBox->hide();
    hideFrames();

    const QList<QLabel *> labels{ui->hDisplay,
                                 ui->hAnalysis,
                                 ui->label_3,
                                 ui->label_song_end_alert,
                                 ui->label_song_end_alert_seconds,
                                 ui->label_smart_adv_display,
                                 ui->label_slipDisplay,
                                 ui->label_useIntroOutro,
                                 ui->waveform_label,
                                 ui->showNotifications,
                                 ui->label_bpm_decimal_precision,
                                 ui->segmentedVumeter,
                                 ui->label_auto_cue,
                                 ui->_labelBPMrange,
                                 ui->_labelSNAPange};
    // Both grids' label columns are as wide as the widest label and a gap: their controls line up.
    int widest = 24;
    // The font is set before measuring because the size hint depends on it. A widest label of 130
    // pixels gives both columns 154.
    for (QLabel *label : labels) {
        label->setFont(labelFont);
        widest = std::max(widest, label->minimumSizeHint().width() + 24);
    }
    ui->gridLayout->setColumnMinimumWidth(0, widest);
    ui->gridLayout_analysis->setColumnMinimumWidth(0, widest);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollArea);
    registerHelp();
    showValues();
}

void settings_general_ui::selectLanguage()
{
    // While no language has been stored, the system locale decides and is not written to the
    // store, so the page keeps following the system until the user picks a language.
    QString code = readKey(kLanguageKey);
    if (code.isEmpty())
        code = QLocale::system().name();
    // Only the languages a translation ships for; a code matching none of
    // them shows the first one, English.
    int selected = 0;
    // The test is for a contained code, so a locale such as "de_DE" matches a language with the
    // code "de". The loop does not stop at a match: if several codes are contained, the last one
    // is selected.
    for (const common::Language &language : common::shippedLanguages()) {
        ui->comboBox->addItem(QString::fromUtf8(language.name), QLatin1String(language.code));
        if (code.contains(QLatin1String(language.code)))
            selected = ui->comboBox->count() - 1;
    }
    ui->comboBox->setMaxVisibleItems(20);
    ui->comboBox->setCurrentIndex(selected);
    m_languageIndex = selected;
    // Connected after the list is filled and the index set; earlier, opening the page would bring
    // up the restart question.
    connect(ui->comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &settings_general_ui::languageChanged);
}

// Runs after setupUi, since the widgets are found by name in m_content. A name with no widget
// still has its text registered but gets no event filter.
void settings_general_ui::registerHelp()
{
    for (const GeneralHelp &help : generalHelp()) {
        setHelp(QLatin1String(help.widget), help.texts);
        if (QWidget *widget = m_content->findChild<QWidget *>(QLatin1String(help.widget)))
            widget->installEventFilter(this);
    }
}

void settings_general_ui::load_settings()
{
    // Starting from the defaults gives each field its fallback: storedNumber receives the field's
    // present value and returns it when the key is unreadable.
    m_current = m_defaults;
    for (const NumberKey &number : kNumberKeys) {
        qint32 &field = number.field(m_current);
        field = storedNumber(number.key, field);
    }
    bool ok = false;
    const float snap = readKey(kSnapKey).toFloat(&ok);
    if (ok)
        m_current.record.snap_size = snap;
    else
        writeKey(kSnapKey, snapText(m_current.record.snap_size));
    for (const FlagKey &flag : kFlagKeys) {
        bool &field = flag.field(m_current);
        field = storedNumber(flag.key, field ? 1 : 0) != 0;
    }
    keepToChoices(m_current);
    // Also restores the published slip display after a switch that was tried out but not accepted,
    // since ToggleSlipDisplay changes it at once.
    app_settings::instance().show_slip_position.store(m_current.slip_display);

    const QString theme = readKey(kThemeKey);
    if (theme.isEmpty()) {
        m_appliedTheme = QString::fromLatin1(waveformThemes[0].name);
        writeKey(kThemeKey, m_appliedTheme);
    }
    // A known stored name also replaces m_pendingTheme, so reloading drops a theme picked but not
    // saved. With an unknown name nothing matches: both theme members and the default matrix stay,
    // and the next accepted save overwrites the name.
    for (const waveform_theme &known : waveformThemes) {
        if (theme != QLatin1String(known.name))
            continue;
        m_appliedTheme = m_pendingTheme = theme;
        m_current.record.waveform_color_matrix = themeMatrix(known);
    }
    if (hasForm())
        showValues();
}

void settings_general_ui::showValues()
{
    // Called directly rather than through the slider's signal, because a slider already at the
    // value emits nothing and the label would keep its old text.
    UpdateSlider(m_current.record.max_file_size_decompression);
    UpdateSliderSongEndAlert(m_current.record.song_end_alert);
    for (const FlagKey &flag : kFlagKeys) {
        if (!flag.yes)
            continue;
        const bool on = flag.field(m_current);
        auto *yes = m_content->findChild<QAbstractButton *>(QLatin1String(flag.yes));
        auto *no = flag.no ? m_content->findChild<QAbstractButton *>(QLatin1String(flag.no)) : nullptr;
        // A checked button in an exclusive Qt group cannot be cleared with setChecked(false), so
        // "off" is shown by checking its partner. Flags with a single control can simply be set
        // either way.
        if (no && !on)
            no->setChecked(true);
        else
            yes->setChecked(on);
    }
    const bool dynamic = app_settings::instance().dynamic_tempo_estimation.load();
    (dynamic ? ui->radio_use_dynamic_tempo_yes : ui->radio_use_dynamic_tempo_no)->setChecked(true);
    // An index of -1 leaves the box without a selection, which is how "no BPM range" is shown;
    // takeControls reads the same -1 back.
    ui->_comboBPMrange->setCurrentIndex(m_current.bpm_range);
    ui->_comboSNAPValue->setCurrentIndex(ui->_comboSNAPValue->findData(m_current.record.snap_size));
    const auto theme = std::find_if(waveformThemes.cbegin(), waveformThemes.cend(), [this](const waveform_theme &t) {
        return m_pendingTheme == QLatin1String(t.name);
    });
    if (theme != waveformThemes.cend())
        ui->waveform_theme_combobox->setCurrentIndex(int(theme - waveformThemes.cbegin()));
}

void settings_general_ui::hideFrames()
{
    ui->frame_scratch_master->hide();
    ui->frame->hide();
    ui->enable_smooth_animation->hide();
    ui->frame_options->hide();
}

// Needs a built form. The two sliders are not read here because their slots update m_current on
// every move, and flags without a control keep their loaded value.
void settings_general_ui::takeControls()
{
    for (const FlagKey &flag : kFlagKeys) {
        if (flag.yes)
            flag.field(m_current) = m_content->findChild<QAbstractButton *>(QLatin1String(flag.yes))->isChecked();
    }
    m_current.bpm_range = ui->_comboBPMrange->currentIndex();
    m_current.record.snap_size = ui->_comboSNAPValue->currentData().toFloat();
}

void settings_general_ui::writeKeys()
{
    writeKey("max-file-size-decompression", QString::number(m_current.record.max_file_size_decompression));
    writeKey("song-end-alert", QString::number(m_current.record.song_end_alert));
    for (const FlagKey &flag : kFlagKeys) {
        if (flag.yes)
            writeKey(flag.key, flagText(flag.field(m_current)));
    }
    writeKey("bpm-range", QString::number(m_current.bpm_range));
    writeKey(kSnapKey, snapText(m_current.record.snap_size));
}

void settings_general_ui::save_settings()
{
    if (!m_accepted) {
        load_settings();
        return;
    }
    // Taken before takeControls overwrites the field, so that the signal goes out only on a real
    // change. Without a form nothing is taken over and no signal is sent.
    const bool notificationsBefore = m_current.record.show_notifications;
    if (hasForm())
        takeControls();
    writeKeys();
    if (m_current.record.show_notifications != notificationsBefore)
        emit updateNotifications();
    if (!m_pendingTheme.isEmpty())
        writeKey(kThemeKey, m_pendingTheme);
    // load_settings sets m_appliedTheme to the name just written, so the old one must be kept for
    // the comparison below. Reloading also fills in the colour matrix of the new theme, which
    // neither the combo box nor takeControls sets.
    const QString appliedBefore = m_appliedTheme;
    load_settings();
    // Comes before the announcements, so that listeners woken by settings_changed already find the
    // new values.
    publish();
    app_settings &hub = app_settings::instance();
    if (!m_pendingTheme.isEmpty() && m_pendingTheme != appliedBefore)
        emit hub.settings_changed(SETTINGS_WAVEFORM_THEME);
    if (m_announce)
        emit hub.settings_changed(SETTINGS_GENERAL);
    // One check allows one save; the next needs another check_settings.
    m_accepted = false;
}

// The slip position is absent because load_settings stores it itself.
void settings_general_ui::publish()
{
    app_settings &hub = app_settings::instance();
    hub.current_cfg_general.set(m_current.record);
    hub.tonality_standard_notation.store(m_current.tonality_standard_notation);
    hub.bpm_high_precision.store(m_current.bpm_high_precision);
    hub.bpm_range.store(m_current.bpm_range);
}

// The dynamic tempo choice has no key on this page and must reach app_settings here. The save that
// follows ends in showValues, which sets these radio buttons from app_settings and would undo a
// choice not yet stored there.
bool settings_general_ui::check_settings()
{
    if (hasForm())
        app_settings::instance().dynamic_tempo_estimation.store(ui->radio_use_dynamic_tempo_yes->isChecked());
    m_accepted = true;
    TrackingManager::instance()->SendVinylBreakEvent();
    return true;
}

// Puts back only the dynamic tempo buttons and withdraws the acceptance. The other controls return
// to the stored values when save_settings is next called without a check.
void settings_general_ui::revert_settings()
{
    if (hasForm()) {
        const bool dynamic = app_settings::instance().dynamic_tempo_estimation.load();
        (dynamic ? ui->radio_use_dynamic_tempo_yes : ui->radio_use_dynamic_tempo_no)->setChecked(true);
    }
    m_accepted = false;
}

// The store is left alone. The colour matrix of the default theme arrives with the next accepted
// save, when load_settings finds the theme by name.
void settings_general_ui::default_settings()
{
    m_defaults = generalDefaults();
    m_current = m_defaults;
    m_pendingTheme = QString::fromLatin1(waveformThemes[0].name);
    // The waveforms follow the SLIP switch at once.
    app_settings::instance().show_slip_position.store(m_current.slip_display);
    if (hasForm())
        showValues();
}

// A stored value outside a slider's range takes the nearest end of it.
void settings_general_ui::UpdateSlider(int pos)
{
    // setValue may emit valueChanged and call this slot again; that inner call sets the same
    // value, which emits nothing, so the recursion ends. Reading the value back yields the clamped
    // position, and that is what m_current keeps. Needs a built form.
    ui->Slider_max_file_size_decompression->setValue(pos);
    pos = ui->Slider_max_file_size_decompression->value();
    ui->label__max_file_size_decompression->setText(pos == 30 ? QStringLiteral("Always")
                                                               : QString::number(pos) + QStringLiteral(" Min"));
    m_current.record.max_file_size_decompression = pos;
}

void settings_general_ui::UpdateSliderSongEndAlert(int pos)
{
    ui->slider_song_end_alert->setValue(pos);
    pos = ui->slider_song_end_alert->value();
    ui->label_song_end_alert_seconds->setText(QString::number(pos) + QStringLiteral(" s"));
    m_current.record.song_end_alert = pos;
}

void settings_general_ui::ToggleSmoothAnim(bool on)
{
    app_settings &hub = app_settings::instance();
    // Repeating the present state would announce the general category for no change.
    if (on == hub.smooth_animations.load())
        return;
    hub.smooth_animations.store(on);
    ui->targetFPSHorizontalSlider->setEnabled(on);
    emit hub.settings_changed(SETTINGS_GENERAL);
}

void settings_general_ui::UpdateSliderTargetFPS(int value)
{
    app_settings::instance().target_fps.store(float(value));
    ui->fpsDisplay->setText(tr("%1 FPS").arg(ui->targetFPSHorizontalSlider->value(), 0, 10, QLatin1Char(' ')));
}

void settings_general_ui::ToggleSlipDisplay(bool on)
{
    app_settings::instance().show_slip_position.store(on);
}

// Putting the old index back on Cancel emits the signal again. The comparison with m_languageIndex
// stops that second call from asking once more.
void settings_general_ui::languageChanged(int index)
{
    if (index == -1 || index == m_languageIndex)
        return;
    if (!askForLanguage(index))
        ui->comboBox->setCurrentIndex(m_languageIndex);
}

bool settings_general_ui::askForLanguage(int index)
{
    QMessageBox box(this);
    box.setWindowTitle(tr("QUAVEX"));
    box.setText(QStringLiteral("<center style =\"font-weight: bold;color : #E6E6E6 \">")
                + tr("Restart now to apply or save for next launch?") + QStringLiteral("</center>"));
    box.setIconPixmap(QPixmap(QStringLiteral(":/closeDialog/res/warning_sign.png")));
    QPushButton *restart = box.addButton(tr("Restart"), QMessageBox::ApplyRole);
    QPushButton *save = box.addButton(tr("Save"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    const QString buttonSheet =
        QLatin1String(common::darkButtonStyle) + QStringLiteral("QPushButton{ height : 23; width : 75; }");
    for (QPushButton *button : {restart, save, cancel})
        button->setStyleSheet(buttonSheet);
    box.setStyleSheet(QLatin1String(common::blackDialogStyle) + QLatin1String(common::darkButtonStyle));
    box.exec();

    // Anything but Restart or Save counts as Cancel, including closing the box with Escape. The
    // caller then restores the old selection.
    QAbstractButton *answer = box.clickedButton();
    if (answer != restart && answer != save)
        return false;
    // Written at once, without waiting for the page to be applied, and before the restart is
    // requested, so the new language is in the store by then. It takes the code held as item data,
    // not the name shown.
    writeKey(kLanguageKey, ui->comboBox->itemData(index).toString());
    emit store()->send_clearCache();
    m_languageIndex = index;
    if (answer == restart)
        store()->request_restart();
    return true;
}

void settings_general_ui::EQEnabled(bool on)
{
    app_settings &hub = app_settings::instance();
    // Stored before the signal, so that a listener reading the hub gets the new state. No key is
    // written to the store here.
    hub.eq_enabled.store(on);
    emit hub.settings_changed(SETTINGS_EQ_ENABLED);
}

void settings_general_ui::LimiterFilterEnabled(bool on)
{
    app_settings &hub = app_settings::instance();
    hub.limiter_enabled.store(on);
    emit hub.settings_changed(SETTINGS_LIMITER_ENABLED);
}

void settings_general_ui::waveform_color_changed(int index)
{
    // A combo box reports -1 when nothing is selected; the pending theme then stays. A valid index
    // only marks the theme as pending, and the waveforms change with the next accepted save.
    if (index >= 0 && index < int(waveformThemes.size()))
        m_pendingTheme = QLatin1String(waveformThemes[size_t(index)].name);
}

} // namespace dj
