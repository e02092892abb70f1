/*
 * Edits the deck settings: slider and check box changes go straight into m_current, and an
 * accepted save writes that record to the store, reads it back and hands it to the audio engine.
 * The key table drives reading and writing, with numbers clamped to their slider's range. Braking
 * times are held in milliseconds but edited in slider steps, so each load rounds them to a step,
 * and the usage tracker is told the steps. check_settings has to precede save_settings; a save
 * without it reloads the store and so drops the edits.
 */
#include "settings/general/settings_deck.h"

#include "audio/deck/braking_ramp.h"
#include "common/settings_manager.h"
#include "online/usage/tracking_manager.h"
#include "ui_settings_deck.h"
#include "view/popups/popup_style_sheets.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace dj {

namespace {

// A braking slider step is 80 ms: the whole range covers 8 s.
constexpr qint64 kBrakingRangeMs = 8000;
// The step number doubles as the percentage shown beside the slider.
constexpr qint64 kBrakingSteps = 100;
const char kCheckBoxImage[] = ":/settings/res/settings/check_box.svg";

// One stored key: a number or a switch of the record, read and written as
// decimal text. A number is kept inside its slider's range (least..most).
struct Key
{
    // The name as it stands in users' stores, odd spellings included. Renaming one would leave the
    // saved value unread and start again from the default.
    const char *name;
    // Exactly one of number and flag is set in a table entry; storedText and take test number and
    // otherwise use flag.
    qint32 deck_settings::*number;
    bool deck_settings::*flag;
    // Used for numbers only; switches leave both limits at 0.
    qint32 least = 0;
    qint32 most = 0;
};

// Adding an entry is enough to have a value loaded, clamped and saved. The page announces itself
// as SETTINGS_DECK, but these keys are read and written under SETTINGS_GENERAL.
const Key kKeys[] = {
    {"auto_pitch_range", nullptr, &deck_settings::use_auto_pitch_range},
    {"pitch-bend-sensitivity", &deck_settings::pitch_bend_sensitivity, nullptr, 0, 90},
    {"scratch-sensitivity", &deck_settings::scratch_sensitivity, nullptr, 0, 100},
    {"cue-sensitivity", &deck_settings::cue_sensitivity, nullptr, 0, 100},
    {"break-start-time", &deck_settings::brake_start_ms, nullptr, 0, qint32(kBrakingRangeMs)},
    {"break-stop-time", &deck_settings::brake_stop_ms, nullptr, 0, qint32(kBrakingRangeMs)},
    {"lock-cue-on-scratch", nullptr, &deck_settings::lock_cue_on_scratch},
    {"lock-playing-deck", nullptr, &deck_settings::lock_playing_deck},
    {"go-to-to-first-cue-on-load", nullptr, &deck_settings::go_to_first_cue_on_load},
    {"deactivate-SYNC-when-loaded", nullptr, &deck_settings::deactivate_sync_on_load},
    {"stop_rewind", nullptr, &deck_settings::stop_and_rewind},
};

// Gives a switch as "1" or "0", the counterpart of take.
QString storedText(const deck_settings &values, const Key &key)
{
    return QString::number(key.number ? values.*key.number : int(values.*key.flag));
}

// Puts a parsed number into the record. A stored pitch bend of 95 becomes 90 and a braking time of
// 12000 becomes 8000; for a switch any number but 0 means on.
void take(deck_settings &values, const Key &key, int stored)
{
    if (key.number)
        values.*key.number = std::clamp(stored, key.least, key.most);
    else
        values.*key.flag = stored != 0;
}

deck_settings defaultValues()
{
    deck_settings values;
    values.pitch_bend_sensitivity = 8;
    values.scratch_sensitivity = 50;
    values.cue_sensitivity = 50;
    values.brake_start_ms = 0;
    // Eight steps of 80 ms, shown as 8 %.
    values.brake_stop_ms = 640;
    values.use_auto_pitch_range = true;
    values.lock_cue_on_scratch = true;
    values.lock_playing_deck = true;
    values.deactivate_sync_on_load = false;
    values.go_to_first_cue_on_load = true;
    values.stop_and_rewind = true;
    return values;
}

// The braking slider position showing a time.
int brakingPosition(qint32 ms)
{
    // The division drops the remainder, so a time between two steps shows as the lower one: 650 ms
    // gives 65000 / 8000 = 8.
    return int(qint64(ms) * kBrakingSteps / kBrakingRangeMs);
}

QString percentText(qint64 value)
{
    return QString::number(value) + QStringLiteral(" %");
}

// Shows value beside a slider and moves the slider there, without the slider
// calling back with a value clamped to its range.
void showOnSlider(QSlider *slider, QLabel *label, qint64 shown, int value)
{
    label->setText(percentText(shown));
    // The block ends with the function. While it lasts, valueChanged stays silent, so the slots
    // that call this helper are not entered again from inside it.
    const QSignalBlocker blocker(slider);
    slider->setValue(value);
}

// The braking time of a slider position (the sliders run from 0 to kBrakingSteps).
qint32 brakingTime(int position)
{
    // Since a step is a whole 80 ms, converting a position to a time and back returns the same
    // position: 8 gives 640 ms, and 640 ms gives 8.
    return qint32(qint64(position) * kBrakingRangeMs / kBrakingSteps);
}

const QString kScrollAreaStyle = QStringLiteral("QScrollArea{border:none;background-color:#262626;}"
                                                "QScrollArea>QWidget>QWidget{background-color:#262626;}");

} // namespace

// Loads the values, passes them to the audio engine and then saves once. The load has to come
// first, as the save writes out whatever m_current holds. m_announce is still false during that
// save, so settings_changed is not emitted.
settingsDeck::settingsDeck(QWidget *parent)
    : settings_panel(SETTINGS_DECK, Form::OnFirstShow, parent)
    , m_defaults(defaultValues())
{
    load_settings();
    audio::publishDeckSettings(m_current);
    // Every key is in the store from the first start on.
    m_accepted = true;
    save_settings();
    m_announce = true;
    m_accepted = false;
}

// Builds the form inside a scroll area, connects it and shows the current values. Each check box
// is tied to one flag of the record, each slider to its Update slot.
void settingsDeck::buildForm()
{
    m_ui = std::make_unique<Ui::settingsDeck>();
    m_scrollArea = new QScrollArea(this);
    m_content = new QWidget;
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setStyleSheet(view::scrollBarStyleSheet() + kScrollAreaStyle);
    m_ui->setupUi(m_content);

    const struct
    {
        view::SvgCheckBox *box;
        bool deck_settings::*flag;
    } boxes[] = {
        {m_ui->_lockCUEEnabledRadioButton, &deck_settings::lock_cue_on_scratch},
        {m_ui->_stop_rewind_radioButton, &deck_settings::stop_and_rewind},
        {m_ui->_lockPlayingEnabledRadioButton, &deck_settings::lock_playing_deck},
        {m_ui->_autoPitchRangeButton, &deck_settings::use_auto_pitch_range},
        {m_ui->_goToCUEOnLoadEnabledRadioButton, &deck_settings::go_to_first_cue_on_load},
        {m_ui->_deactivateSYNCRadioButton, &deck_settings::deactivate_sync_on_load},
    };
    for (const auto &b : boxes) {
        b.box->setSvg(QString::fromLatin1(kCheckBoxImage), true, 0.0f, 0.0f);
        // The member pointer is copied for the lambda, which outlives both the loop variable and
        // the local table.
        const auto flag = b.flag;
        // A click changes m_current at once; store and audio engine see it only after an accepted
        // save.
        connect(b.box, &QCheckBox::toggled, this, [this, flag](bool on) { m_current.*flag = on; });
    }
    connect(m_ui->slider_jog_pitch_bend_sensitivity, &QSlider::valueChanged, this,
            &settingsDeck::UpdateSliderJogPitchBendSensitivity);
    connect(m_ui->slider_scratch_sensitivity, &QSlider::valueChanged, this,
            &settingsDeck::UpdateSliderScratchSensitivity);
    connect(m_ui->slider_cue_sensitivity, &QSlider::valueChanged, this, &settingsDeck::UpdateSliderCueSensitivity);
    connect(m_ui->_slider_breaking_start_time, &QSlider::valueChanged, this,
            &settingsDeck::UpdateSliderBreakingStartTime);
    connect(m_ui->_slider_breaking_end_time, &QSlider::valueChanged, this, &settingsDeck::UpdateSliderBreakingEndTime);
    showValues(m_current);

    for (QLabel *label : m_content->findChildren<QLabel *>())
        label->setFont(labelFont);
    m_ui->groupBox->setFont(labelFont);
    m_content->adjustSize();
    m_scrollArea->setWidgetResizable(true);
    // The scroll area takes ownership of the content widget, which was created without a parent.
    m_scrollArea->setWidget(m_content);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollArea);

    // Needs the object names that setupUi assigned, since the texts are filed under them.
    registerHelp();
    // The cue sensitivity has no visible row; its key is still kept.
    m_ui->label_cue_sensitivity->hide();
    m_ui->slider_cue_sensitivity->hide();
    m_ui->label_cue_sensitivity_percentage->hide();
}

// Defined here, where the generated form class is fully known and can be deleted.
settingsDeck::~settingsDeck() = default;

void settingsDeck::registerHelp()
{
    const struct
    {
        // The widgets of one row, usually caption, control and percentage, share the same texts,
        // so the help does not depend on which of them the pointer is over.
        std::vector<QWidget *> widgets;
        HelpTexts texts;
    } rows[] = {
        {{m_ui->label_jog_pitch_bend_sensitivity, m_ui->slider_jog_pitch_bend_sensitivity,
          m_ui->label_jog_pitch_bend_sensitivity_percentage},
         {"Changes the speed of deceleration or acceleration when using PitchBend. (The outer ring of the Jogwheel).",
          "<br>", "The default is 8%, like on classic DJ turntables."}},
        {{m_ui->label_scratch_sensitivity, m_ui->slider_scratch_sensitivity, m_ui->label_scratch_sensitivity_percentage},
         {"Changes the speed of deceleration or acceleration when Scratching.", "<br>",
          "At the default value of 50%, one rotation of Jogwheel = one rotation in QUAVEX = one rotation of a "
          "turntable."}},
        {{m_ui->label_cue_sensitivity, m_ui->slider_cue_sensitivity, m_ui->label_cue_sensitivity_percentage},
         {"Changes the speed of searching in a song when the Scratch/Vinyl mode is deactivated.", "<br>",
          "The Default value is 50%."}},
        {{m_ui->_lockCUELabel, m_ui->_lockCUEEnabledRadioButton},
         {"Go back to the CUE point (orange triangle) when a song is paused, after scratching or moving the track "
          "with the jog wheel. (similar than a CDJ Player)"}},
        {{m_ui->label_stop_rewind, m_ui->_stop_rewind_radioButton},
         {"Stops and rewind to the beginning when a song is over.", "<br>",
          "When this setting is set to NO, the deck continues to play silence after the end of the song."}},
        {{m_ui->label_lock_playing_deck, m_ui->_lockPlayingEnabledRadioButton},
         {"Prevents loading into a playing Deck and therefore stops you from accidentally loading a track into the "
          "wrong Deck."}},
        {{m_ui->label_pitch_range, m_ui->_autoPitchRangeButton},
         {"Automatically choose the smallest Pitch Range to allow an easier beatmatch with controllers with small "
          "Pitch Faders."}},
        {{m_ui->label_playing_starts_from_cue, m_ui->_goToCUEOnLoadEnabledRadioButton},
         {"Automatically jump to the first CUE or Hot Cue when a track is loaded."}},
        {{m_ui->label_deactivate_SYNC, m_ui->_deactivateSYNCRadioButton},
         {"If a deck is synced to another one, deactivate sync when the track is loaded."}},
        {{m_ui->label_start_time, m_ui->_slider_breaking_start_time, m_ui->_label_breaking_start_time},
         {"Braking simulates the inertia of the motor of a turntable when starting or stopping the turntable.",
          "<br>", "The larger the value, the slower the acceleration will be to reach the initial speed.", "<br>",
          "Default: 0%"}},
        {{m_ui->label_stop_time, m_ui->_slider_breaking_end_time, m_ui->_label_breaking_end_time},
         {"Braking simulates the inertia of the motor of a turntable when starting or stopping the turntable.",
          "<br>", "The larger the value, the slower the deceleration will be to reach a total stop.", "<br>",
          "Default: 8%"}},
    };
    for (const auto &row : rows) {
        for (QWidget *widget : row.widgets) {
            widget->installEventFilter(this);
            setHelp(widget->objectName(), row.texts);
        }
    }
}

// Keeps the content as wide as the page, because the horizontal scroll bar is switched off and
// wider content could not be reached. Before the form is built there is no content to size.
void settingsDeck::resizeEvent(QResizeEvent *event)
{
    if (m_content)
        m_content->setFixedWidth(width());
    settings_panel::resizeEvent(event);
}

// Fills m_current from the store on top of the defaults, so a key that is missing or not a decimal
// number keeps its default, which is also written back. A number outside its range is clamped in
// m_current only; the stored text changes with the next accepted save.
void settingsDeck::load_settings()
{
    settings_manager *store = settings_manager::instance();
    m_current = m_defaults;
    for (const Key &key : kKeys) {
        const QString name = QString::fromLatin1(key.name);
        bool ok = false;
        const int stored = store->get_value(SETTINGS_GENERAL, name).toInt(&ok, 10);
        if (ok)
            take(m_current, key, stored);
        else
            store->set_value(SETTINGS_GENERAL, name, storedText(m_defaults, key));
    }
    showValues(m_current);
}

// Makes values current and moves the controls to them. Without a form only the record and the
// tracker's braking steps are updated.
void settingsDeck::showValues(const deck_settings &values)
{
    m_current = values;
    takeBrakingSteps();
    if (!hasForm())
        return;
    // The slots and the check boxes write into the current values.
    const deck_settings shown = m_current;
    // Calls the slots directly instead of moving the sliders, because a slider already at the
    // value would emit nothing and its percentage label would not be filled.
    UpdateSliderJogPitchBendSensitivity(shown.pitch_bend_sensitivity);
    UpdateSliderScratchSensitivity(shown.scratch_sensitivity);
    UpdateSliderCueSensitivity(shown.cue_sensitivity);
    UpdateSliderBreakingStartTime(brakingPosition(shown.brake_start_ms));
    UpdateSliderBreakingEndTime(brakingPosition(shown.brake_stop_ms));
    m_ui->_autoPitchRangeButton->setChecked(shown.use_auto_pitch_range);
    m_ui->_lockCUEEnabledRadioButton->setChecked(shown.lock_cue_on_scratch);
    m_ui->_lockPlayingEnabledRadioButton->setChecked(shown.lock_playing_deck);
    m_ui->_goToCUEOnLoadEnabledRadioButton->setChecked(shown.go_to_first_cue_on_load);
    m_ui->_deactivateSYNCRadioButton->setChecked(shown.deactivate_sync_on_load);
    m_ui->_stop_rewind_radioButton->setChecked(shown.stop_and_rewind);
}

// The braking times the sliders' steps give; the tracker keeps the steps for the next OK.
void settingsDeck::takeBrakingSteps()
{
    // Rounds both times down to a slider step, so the record holds just what the sliders can show:
    // 650 ms becomes step 8 and then 640 ms, and 100 ms becomes step 1 and then 80 ms. An accepted
    // save stores the rounded times.
    const int start = brakingPosition(m_current.brake_start_ms);
    const int stop = brakingPosition(m_current.brake_stop_ms);
    m_current.brake_start_ms = brakingTime(start);
    m_current.brake_stop_ms = brakingTime(stop);
    TrackingManager::instance()->SetVinylBreakingStart(start);
    TrackingManager::instance()->SetVinylBreakingEnd(stop);
}

// Without a preceding check_settings this discards the edits by loading the store again. Otherwise
// it writes all the keys and carries on with what the load gives back.
void settingsDeck::save_settings()
{
    if (!m_accepted) {
        load_settings();
        return;
    }
    settings_manager *store = settings_manager::instance();
    for (const Key &key : kKeys)
        store->set_value(SETTINGS_GENERAL, QString::fromLatin1(key.name), storedText(m_current, key));
    // Reading back runs the values through the same clamping and step rounding as at the start, so
    // the audio engine receives what a later start would load.
    load_settings();
    audio::publishDeckSettings(m_current);
    // The audio engine already has the new record when listeners are told.
    if (m_announce)
        emit app_settings::instance().settings_changed(SETTINGS_DECK);
    // Each save needs its own acceptance.
    m_accepted = false;
}

// Arms the save and has the tracker send its braking event, based on the steps last passed to it
// by the two braking slots or by takeBrakingSteps. It accepts in every case.
bool settingsDeck::check_settings()
{
    m_accepted = true;
    TrackingManager::instance()->SendVinylBreakEvent();
    return true;
}

// The edits remain in m_current for now; the next save_settings call, no longer accepted, replaces
// them from the store.
void settingsDeck::revert_settings()
{
    m_accepted = false;
}

// Shows the defaults and makes them current. Nothing is stored or sent to the audio engine until
// an accepted save, though the tracker gets the default braking steps at once.
void settingsDeck::default_settings()
{
    showValues(m_defaults);
}

// Runs when the user moves the slider and when showValues sets it. Like the other Update slots it
// uses the form's widgets, so the form must exist.
void settingsDeck::UpdateSliderJogPitchBendSensitivity(int value)
{
    showOnSlider(m_ui->slider_jog_pitch_bend_sensitivity, m_ui->label_jog_pitch_bend_sensitivity_percentage, value,
                 value);
    m_current.pitch_bend_sensitivity = value;
}

void settingsDeck::UpdateSliderScratchSensitivity(int value)
{
    showOnSlider(m_ui->slider_scratch_sensitivity, m_ui->label_scratch_sensitivity_percentage, value, value);
    m_current.scratch_sensitivity = value;
}

// The slider is hidden, so in practice the value comes from showValues, which keeps the stored
// sensitivity passing through unchanged.
void settingsDeck::UpdateSliderCueSensitivity(int value)
{
    showOnSlider(m_ui->slider_cue_sensitivity, m_ui->label_cue_sensitivity_percentage, value, value);
    m_current.cue_sensitivity = value;
}

// The value is a slider step, not a time: step 8 is shown as "8 %", kept as 640 ms in the record
// and passed to the tracker as 8.
void settingsDeck::UpdateSliderBreakingStartTime(int value)
{
    showOnSlider(m_ui->_slider_breaking_start_time, m_ui->_label_breaking_start_time, value, value);
    m_current.brake_start_ms = brakingTime(value);
    TrackingManager::instance()->SetVinylBreakingStart(value);
}

void settingsDeck::UpdateSliderBreakingEndTime(int value)
{
    showOnSlider(m_ui->_slider_breaking_end_time, m_ui->_label_breaking_end_time, value, value);
    // Multiplying a step by 80 ms is exact, so a time set here survives the rounding in
    // takeBrakingSteps unchanged.
    m_current.brake_stop_ms = brakingTime(value);
    TrackingManager::instance()->SetVinylBreakingEnd(value);
}

} // namespace dj
