/*
 * Runs the mixer settings page: crossfader type and slope, gain limits, EQ profile, automix fade
 * and the four Filter FX slots. The record m_values is the centre: load_settings() fills it from
 * the stored keys, showValues() puts it into the controls, and the handlers or takeControls()
 * bring the user's choices back. save_settings() writes and publishes it, but only after
 * check_settings() has accepted; otherwise it reloads the stored values. The controls are built
 * later than the page, so code that touches them asks hasForm() first or runs only once they
 * exist. Changes of the slope reach the audio side at once, without waiting for a save.
 */
#include "settings/general/settings_mixer_ui.h"

#include "ui_settings_mixer_ui.h"

#include "audio/engine/crossfader_curves.h"
#include "audio/zpeffects/effect_config.h"
#include "common/settings_category.h"
#include "common/settings_manager.h"
#include "common/xml_document.h"
#include "settings/general/crossfader_slope.h"
#include "settings/window/page_button_style.h"
#include "settings/window/page_scroll_area.h"
#include "view/buttons/svg_button.h"
#include "view/buttons/svg_check_box.h"
#include "view/popups/super_view.h"

#include <QDomDocument>
#include <QEvent>
#include <QFile>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace dj {

namespace {

// One image serves all check boxes of the page, the crossfader and routing choices included.
const char kCheckBoxImage[] = ":/settings/res/settings/check_box.svg";
constexpr int kCheckBoxTextLeft = 30;
constexpr int kRowIndent = 15;
// The handle is taller than its groove, so the negative margins let it stand out by 5px above and
// below: 5 + 2 + 5 gives its 12px. The sub-page repeats the groove's height and side margins so
// that the filled part covers it exactly.
const char kSlopeSliderStyle[] =
    "QSlider::groove:horizontal { background: black; height: 2px; margin: 0px 4px; }"
    "QSlider::handle:horizontal { background: white; width: 5px; height: 12px; margin: -5px 0px; }"
    "QSlider::handle:horizontal:hover, QSlider::handle:horizontal:pressed { border-top: 1px solid #408096; "
    "border-right: 1px solid #60b1d6; }"
    "QSlider::handle:horizontal:disabled { background: #9c9c9c; }"
    "QSlider::sub-page:horizontal { background: rgb(204, 204, 204); height: 2px; margin: 0px 4px; }";

// The automix fade lengths the page offers, in beats.
struct FadeDuration
{
    // Translated when the combo box is filled. The context in the macro must be the class name,
    // because tr() looks there.
    const char *text;
    int beats;
};

// The first entry is also the fallback of load_settings() for a length that is not in this table,
// so its place matters.
const FadeDuration kFadeDurations[] = {
    {"0", 0},
    {QT_TRANSLATE_NOOP("dj::settings_mixer_ui", "2 bars (8 beats)"), 8},
    {QT_TRANSLATE_NOOP("dj::settings_mixer_ui", "4 bars (16 beats)"), 16},
    {QT_TRANSLATE_NOOP("dj::settings_mixer_ui", "8 bars (32 beats)"), 32},
    {QT_TRANSLATE_NOOP("dj::settings_mixer_ui", "16 bars (64 beats)"), 64},
};

const char kAttenuationText[] = " dB (Max Attenaution)";
const char kMaxGainText[] = " xdB (Max Gain)";

QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Six significant digits are kept, so 0.5 is stored as "0.5". QString::number always writes a
// decimal point, whatever the user's locale, and toFloat() in takeSlope() reads the same form.
QString slopeText(float slope)
{
    return QString::number(double(slope), 'g', 6);
}

// A stored integer (base 10); nothing when the key is missing or no number.
std::optional<int> storedInt(SettingsCategory_enum category, const QString &key)
{
    // The whole text has to be a number that fits an int: "16" gives 16, while "16 beats", an
    // empty text or 3000000000 give nothing.
    bool ok = false;
    const int value = settings_manager::instance()->get_value(category, key).toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The stored integer of key, or fallback written back in its place.
int takeInt(SettingsCategory_enum category, const char *key, int fallback)
{
    const QString name = QString::fromLatin1(key);
    if (const std::optional<int> value = storedInt(category, name))
        return *value;
    // The fallback is written during loading, without waiting for an accepted save, so the next
    // load finds a readable number.
    settings_manager::instance()->set_value(category, name, QString::number(fallback));
    return fallback;
}

// Any number but 0 counts as on. A text such as "true" is no number, so it is replaced by the
// fallback, stored as 1 or 0.
bool takeFlag(SettingsCategory_enum category, const char *key, bool fallback)
{
    return takeInt(category, key, fallback ? 1 : 0) != 0;
}

// Works like takeInt() for the one fractional key. The value is not limited here; load_settings()
// passes it on to UpdateCrossFaderSlope(), which moves it to a slope the slider can show.
float takeSlope(float fallback)
{
    const QString key = QStringLiteral("crossfader_slope");
    bool ok = false;
    const float value = settings_manager::instance()->get_value(SETTINGS_MIXER, key).toFloat(&ok);
    if (ok)
        return value;
    settings_manager::instance()->set_value(SETTINGS_MIXER, key, slopeText(fallback));
    return fallback;
}

void store(SettingsCategory_enum category, const char *key, const QString &value)
{
    settings_manager::instance()->set_value(category, QString::fromLatin1(key), value);
}

// Selects the first entry whose value is value; false when there is none.
bool selectValue(QComboBox *box, int value)
{
    // The search goes by the number attached to each entry, not by its translated text. When
    // nothing matches, the box keeps its present selection.
    const int index = box->findData(value);
    if (index < 0)
        return false;
    box->setCurrentIndex(index);
    return true;
}

// Gives 0 for a box without a selection, as the EQ box is when no profile could be read.
int selectedValue(const QComboBox *box)
{
    return box->currentIndex() < 0 ? 0 : box->currentData().toInt();
}

// Gives a combo box its SuperView popup list when the mouse or the keyboard
// first reaches for it: a popup made for each box up front costs the page's
// construction more than all its other controls. keepsSheet: the list takes
// the dark scroll bars again after each choice.
class PopupOnFirstUse : public QObject
{
public:
    // The box is the parent, so it also deletes a filter that was never triggered.
    PopupOnFirstUse(QComboBox *box, bool keepsSheet)
        : QObject(box), m_keepsSheet(keepsSheet)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // Other events, such as hover or the mouse wheel, pass through and leave the filter
        // waiting.
        if (type != QEvent::MouseButtonPress && type != QEvent::KeyPress)
            return false;
        // The cast is unchecked, so this filter may only be installed on a QComboBox.
        auto *box = static_cast<QComboBox *>(watched);
        // Removed at once, because deleteLater() acts only when control is back in the event loop
        // and a further press must not attach a second popup.
        box->removeEventFilter(this);
        view::SuperView::attachTo(box);
        if (m_keepsSheet) {
            // The box is the context object, so the connection outlives this filter and ends with
            // the box. The view is asked for at each choice instead of being captured.
            connect(
                box, QOverload<int>::of(&QComboBox::activated), box,
                [box](int) { box->view()->setStyleSheet(view::scrollBarStyleSheet()); }, Qt::DirectConnection);
        }
        // A plain delete would destroy the object while its own method is still running.
        deleteLater();
        // The press goes on to the box, which can then open the popup attached just now.
        return false;
    }

private:
    const bool m_keepsSheet;
};

} // namespace

// Values for a first start and for the Default button. The lower gain limit is negative in the
// record but stored without its sign. Filter slots count from 1, so the zeros mean that no effect
// is chosen yet.
cfg_mixer settings_mixer_ui::defaultValues()
{
    cfg_mixer values;
    values.crossfader_enabled = true;
    values.crossfader_curve = cfg_mixer::CROSSFADER_MIX;
    values.hamster_enabled = false;
    values.eq_type = 0;
    values.automix_fader_duration = 16;
    values.effects_routing = true;
    values.gain_lower_limit = -90;
    values.gain_upper_limit = 80;
    values.crossfader_slope = 0.5f;
    values.filter_fx_slots = {0, 0, 0, 0};
    values.magic_fade_pitch_reset = true;
    return values;
}

// Works without the controls: it loads the stored values and saves them straight back, so that the
// keys and the shared record agree before the page is ever shown. The EQ profiles must be read
// before load_settings(), which checks the stored EQ id against them.
settings_mixer_ui::settings_mixer_ui(QWidget *parent)
    : settings_panel(SETTINGS_MIXER, Form::OnFirstShow, parent)
    , m_defaults(defaultValues())
    , m_eqProfiles(readEqProfiles())
{
    m_values = m_defaults;
    load_settings();
    // save_settings() would only reload without this. It clears the flag again when it is done.
    m_accepted = true;
    save_settings();
}

// Builds the controls and shows the record in them. The order matters: ranges and starting values
// first, then the connections, then the combo box entries, and showValues() only when all of these
// are in place.
void settings_mixer_ui::buildForm()
{
    ui = std::make_unique<Ui::settings_mixer_ui>();
    auto *content = new QWidget;
    ui->setupUi(content);

    ui->gainSliderLower->setRange(0, 100);
    ui->gainSliderLower->setValue(10);
    ui->gainSliderUpper->setRange(0, 100);
    ui->gainSliderUpper->setValue(10);
    // Range and starting value are set before valueChanged is connected. Otherwise the handler
    // would replace the loaded slope in the record with that of position 50.
    ui->crossSlope->setRange(kCrossfaderSlopeSliderMinimum, kCrossfaderSlopeSliderMaximum);
    ui->crossSlope->setValue(50);
    // The percentage keeps its place while Off hides the slider.
    QSizePolicy slopePolicy = ui->crossSlope->sizePolicy();
    slopePolicy.setRetainSizeWhenHidden(true);
    ui->crossSlope->setSizePolicy(slopePolicy);
    connect(ui->crossSlope, &QSlider::valueChanged, this, &settings_mixer_ui::UpdateSliderCrossfaderSlope);
    // sliderMoved comes from the user's dragging, not from setValue(), so the gain handlers can
    // set their own slider without being called again.
    connect(ui->gainSliderLower, &QSlider::sliderMoved, this, &settings_mixer_ui::UpdateSliderGainLower);
    connect(ui->gainSliderUpper, &QSlider::sliderMoved, this, &settings_mixer_ui::UpdateSliderGainUpper);
    connect(ui->m_CrossFader, &MixerWidget::colorsChanged, this, &settings_mixer_ui::pointsUpdated);

    setUpCheckBoxes();
    fillFadeDurations();
    fillEqProfiles();
    ui->label_3->hide();
    ui->frameGain->hide();
    // Needs the filled boxes, since selectValue() can only pick entries that exist, and the
    // connected check boxes, whose handlers show or hide the crossfader controls.
    showValues();

    connect(ui->btnDefault, &QPushButton::clicked, this, &settings_mixer_ui::default_settings);
    styleControls();
    registerHelp();

    // Styled before it joins the page: the page's sheets then reach each
    // control once.
    QScrollArea *scroll = pageScrollArea(this, content);
    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    pageLayout->addWidget(scroll);
    // The Default row stays in sight under the scrolled form.
    pageLayout->addWidget(ui->defaultWidget);
    // Set once the labels are in the page: joining the scroll area resets them.
    QFont font = labelFont;
    font.setCapitalization(QFont::AllUppercase);
    for (QLabel *label : findChildren<QLabel *>())
        label->setFont(font);
    ui->groupBox->setFont(font);
}

// Defined here because std::unique_ptr needs the complete Ui type to delete it, and the generated
// header is included in this file.
settings_mixer_ui::~settings_mixer_ui() = default;

void settings_mixer_ui::setUpCheckBoxes()
{
    const QString image = QString::fromLatin1(kCheckBoxImage);
    // Every box centred on its row, as on the other pages: the image's box
    // lies above the middle of its own square.
    const QList<view::SvgCheckBox *> crossfader{ui->radioMix, ui->radioScratch, ui->radioOff};
    // These three boxes carry no text of their own; separate labels stand beside them.
    for (view::SvgCheckBox *box : crossfader) {
        box->setSvg(image, true, 0, 0);
        box->setLabels(QString(), QString(), kCheckBoxTextLeft);
        makeExclusive(box->svgButton(), crossfader);
    }
    const QList<view::SvgCheckBox *> routing{ui->_routePreFaderRadioButton, ui->_routePostFaderRadioButton};
    for (view::SvgCheckBox *box : routing) {
        box->setSvg(image, true, 0, 0);
        const QString text = box->text().toUpper();
        box->setLabels(text, text, kCheckBoxTextLeft);
        makeExclusive(box->svgButton(), routing);
    }
    ui->hamsterCheckbox->setSvg(image, true, 0, 0);
    ui->_magicFadeEnabledRadioButton->setSvg(image, true, 0, 0);

    // toggled fires for the box that loses its tick as well as for the one that gains it. The
    // three type handlers therefore ignore false, and only the newly chosen type takes effect.
    connect(ui->radioMix, &QCheckBox::toggled, this, &settings_mixer_ui::CrossFaderTypeMix);
    connect(ui->radioScratch, &QCheckBox::toggled, this, &settings_mixer_ui::CrossFaderTypeScratch);
    connect(ui->radioOff, &QCheckBox::toggled, this, &settings_mixer_ui::CrossFaderTypeOff);
    connect(ui->hamsterCheckbox, &QCheckBox::toggled, this, &settings_mixer_ui::CrossFaderSetHamster);
    connect(ui->_routePreFaderRadioButton, &QCheckBox::toggled, this, &settings_mixer_ui::RoutePreFader);
    connect(ui->_routePostFaderRadioButton, &QCheckBox::toggled, this, &settings_mixer_ui::RoutePostFader);
}

// The beats go in as the entry's data, which selectValue() and selectedValue() use, so translating
// the text does not affect what is stored.
void settings_mixer_ui::fillFadeDurations()
{
    for (const FadeDuration &duration : kFadeDurations)
        ui->_comboFadeDuration->addItem(tr(duration.text), duration.beats);
}

// Reads the id and name of each child element of the root, whatever its tag, in the order of the
// file. Entries without a whole-number id or with an empty name are left out. Duplicate ids are
// kept, and selectValue() then picks the first of them.
QList<settings_mixer_ui::EqProfile> settings_mixer_ui::readEqProfiles()
{
    // A file that cannot be read or parsed offers no profile.
    QFile file(audio::EffectConfig::configFilePath(QStringLiteral("eq.xml")));
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !common::setXmlContent(document, &file))
        return {};
    QList<EqProfile> profiles;
    const QDomElement root = document.documentElement();
    for (QDomElement entry = root.firstChildElement(); !entry.isNull(); entry = entry.nextSiblingElement()) {
        bool ok = false;
        const int id = entry.attribute(QStringLiteral("id")).toInt(&ok, 10);
        const QString name = entry.attribute(QStringLiteral("name"));
        if (ok && !name.isEmpty())
            profiles.append({id, name});
    }
    return profiles;
}

// Without profiles the box stays empty, and selectedValue() then reports 0 for it.
void settings_mixer_ui::fillEqProfiles()
{
    for (const EqProfile &profile : m_eqProfiles)
        ui->_eqTypeComboBox->addItem(profile.name, profile.id);
}

void settings_mixer_ui::styleControls()
{
    styleDefaultButton(ui->btnDefault);
    ui->crossSlope->setStyleSheet(QLatin1String(kSlopeSliderStyle));

    const QList<QLabel *> rows{ui->mixLabel,   ui->scratchLabel, ui->offLabel, ui->hamsterLabel,      ui->label_9,
                               ui->label_11,   ui->label_6,      ui->label_8,  ui->label_pitch_reset, ui->FadeDuration,
                               ui->label_5,    ui->label_7};
    for (QLabel *label : rows)
        label->setIndent(kRowIndent);

    QList<QComboBox *> boxes = slotBoxes();
    boxes << ui->_eqTypeComboBox << ui->_comboFadeDuration;
    for (QComboBox *box : boxes) {
        box->setStyleSheet(view::superComboBoxStyleSheet());
        // The box owns the filter. The fade length box is the one whose list does not take the
        // dark scroll bars again after a choice.
        box->installEventFilter(new PopupOnFirstUse(box, box != ui->_comboFadeDuration));
    }
}

// Ties each help text to its widgets by object name, so it has to run after setupUi(), which gives
// the widgets their names. A text listed with several widgets appears for each of them.
void settings_mixer_ui::registerHelp()
{
    const HelpTexts mix{QT_TRANSLATE_NOOP(
        "dj::view::GUIView",
        "When set to MIX curve, the volume change will be more gradual and you need to move the crossfader further "
        "away from the currently playing deck in order to hear the other deck come out of the master.")};
    const HelpTexts scratch{QT_TRANSLATE_NOOP(
        "dj::view::GUIView",
        "When set to a SCRATCH curve, the crossfader will act more like an on/off switch, letting both channels come "
        "through the main speakers even with just a tiny bit of crossfader movement away from the currently playing "
        "deck.")};
    const HelpTexts off{QT_TRANSLATE_NOOP("dj::view::GUIView", "OFF position disables the crossfader")};
    const HelpTexts hamster{
        QT_TRANSLATE_NOOP("dj::view::GUIView", "Reverse the crossfader."), "<br>",
        QT_TRANSLATE_NOOP("dj::view::GUIView",
                          "History: <i>Hamster Style</i> names scratching with the crossfader reversed, a way of "
                          "playing made popular by turntablists of the 1990s.")};
    const HelpTexts slotHelp{QT_TRANSLATE_NOOP("dj::view::GUIView", "Assigned the desired effect to the Filter FX slot.")};
    const HelpTexts pitchReset{QT_TRANSLATE_NOOP(
        "dj::view::GUIView",
        "In Automix or Smartmix, after a transition is made, reset slowly the playing song BPM to go back to its "
        "original tempo.")};
    const HelpTexts fade{
        QT_TRANSLATE_NOOP("dj::view::GUIView", "Select the fade duration between songs in Automix or Smartmix mode."),
        "<br>", QT_TRANSLATE_NOOP("dj::view::GUIView", "0 = no fade.")};
    const HelpTexts eq{QT_TRANSLATE_NOOP(
        "dj::view::GUIView",
        "Selects the EQ profile to be controlled using the internal Mixer. You can choose between alternative EQ "
        "Profiles, which differ from each other in their sound and features")};
    // One row for each help text with the widgets that share it. The rows hold widget pointers, so
    // renaming a widget in the form shows up as a compile error here.
    const struct
    {
        std::vector<QWidget *> widgets;
        HelpTexts texts;
    } help[] = {
        {{ui->m_CrossFader},
         {QT_TRANSLATE_NOOP("dj::view::GUIView", "Preview of the actual chosen crossfader curve")}},
        {{ui->mixLabel, ui->radioMix}, mix},
        {{ui->scratchLabel, ui->radioScratch}, scratch},
        {{ui->offLabel, ui->radioOff}, off},
        {{ui->hamsterLabel, ui->hamsterCheckbox}, hamster},
        {{ui->label_4},
         {QT_TRANSLATE_NOOP("dj::view::GUIView",
                            "QUAVEX gives you easy to use, one-knob Filter Effects located in the mixer channels."),
          "<br>", "<br>",
          QT_TRANSLATE_NOOP("dj::view::GUIView",
                            "The Filter FXs are designed for one-knob left and right modulations with big-sounding "
                            "results, to offer you the same sensations you will find on Professional Club and Festival "
                            "setup.")}},
        {{ui->hMixerSlots13, ui->hMixerSlots24}, slotHelp},
        {{ui->groupBox},
         {QT_TRANSLATE_NOOP(
             "dj::view::GUIView",
             "A pre-fader effect is applied before it is routed through the mixer channel. Therefore, with echo, delay "
             "and reverb, the tail of these effects is not audible when the channel fader is closed. Thus, post-fader "
             "effects allow the effect tail to be heard after the fader is closed, adding depth to the mix. "
             "Post-Fader FX can't be heard in Headphones preview.")}},
        {{ui->label_pitch_reset, ui->_magicFadeEnabledRadioButton}, pitchReset},
        {{ui->FadeDuration, ui->_comboFadeDuration}, fade},
        {{ui->label_10, ui->_eqTypeComboBox}, eq},
    };
    for (const auto &entry : help) {
        for (QWidget *widget : entry.widgets) {
            // The page becomes an event filter of the widget, so the widget's events pass through
            // the page first.
            widget->installEventFilter(this);
            setHelp(widget->objectName(), entry.texts);
        }
    }
}

// The order is the slot order: box i belongs to filter_fx_slots[i] when slots are filled and read.
// It reads ui directly, so the form must exist.
QList<QComboBox *> settings_mixer_ui::slotBoxes() const
{
    return {ui->_comboEffectSlot1, ui->_comboEffectSlot2, ui->_comboEffectSlot3, ui->_comboEffectSlot4};
}

// Crossfader type -----------------------------------------------------------------------------------

void settings_mixer_ui::showCrossfaderControls(bool shown)
{
    for (QWidget *widget : {static_cast<QWidget *>(ui->m_CrossFader), static_cast<QWidget *>(ui->hamsterCheckbox),
                            static_cast<QWidget *>(ui->hamsterLabel), static_cast<QWidget *>(ui->crossSlope)})
        widget->setVisible(shown);
}

// Choosing a curve also switches the crossfader on again. The record is set before the check for
// the form, so a report from the engine counts even when the page was never shown.
void settings_mixer_ui::showCurveType(int curve)
{
    m_values.crossfader_enabled = true;
    m_values.crossfader_curve = curve;
    if (!hasForm())
        return;
    showCrossfaderControls(true);
    // Only the mix curve has a slope.
    ui->crossSlope->setEnabled(curve == cfg_mixer::CROSSFADER_MIX);
    // Draws from the record, so slope and hamster mode have to be up to date in m_values before
    // this runs.
    showCrossfaderCurves(*ui->m_CrossFader, m_values);
}

void settings_mixer_ui::CrossFaderTypeMix(bool checked)
{
    if (checked)
        showCurveType(cfg_mixer::CROSSFADER_MIX);
}

void settings_mixer_ui::CrossFaderTypeScratch(bool checked)
{
    if (checked)
        showCurveType(cfg_mixer::CROSSFADER_SCRATCH);
}

void settings_mixer_ui::CrossFaderTypeOff(bool checked)
{
    if (!checked)
        return;
    // The type stays for when the crossfader is switched on again.
    m_values.crossfader_enabled = false;
    if (hasForm())
        showCrossfaderControls(false);
}

// The detour through UpdateCrossFaderType() redraws the preview with the new direction. While the
// crossfader is off it only keeps the controls hidden.
void settings_mixer_ui::CrossFaderSetHamster(bool checked)
{
    m_values.hamster_enabled = checked;
    UpdateCrossFaderType(m_values);
}

// Nothing happens at the click; takeControls() reads the routing from the post-fader box when the
// page is saved.
void settings_mixer_ui::RoutePreFader(bool) {}

void settings_mixer_ui::RoutePostFader(bool) {}

void settings_mixer_ui::pointsUpdated() {}

// Ticks the box that belongs to the record; Off wins over the curve, and a curve of neither known
// type ticks nothing. The parameter is a copy because a tick runs handlers that write m_values,
// which callers pass in.
void settings_mixer_ui::UpdateRadioCrossFader(cfg_mixer cfg)
{
    if (!hasForm())
        return;
    if (!cfg.crossfader_enabled)
        ui->radioOff->setChecked(true);
    else if (cfg.crossfader_curve == cfg_mixer::CROSSFADER_MIX)
        ui->radioMix->setChecked(true);
    else if (cfg.crossfader_curve == cfg_mixer::CROSSFADER_SCRATCH)
        ui->radioScratch->setChecked(true);
}

// Runs the handler of the type directly. UpdateRadioCrossFader() alone would not do: setting a
// tick that is already there emits no toggled, so the curves would not be redrawn.
void settings_mixer_ui::UpdateCrossFaderType(cfg_mixer cfg)
{
    if (!cfg.crossfader_enabled)
        CrossFaderTypeOff(true);
    else if (cfg.crossfader_curve == cfg_mixer::CROSSFADER_MIX)
        CrossFaderTypeMix(true);
    else if (cfg.crossfader_curve == cfg_mixer::CROSSFADER_SCRATCH)
        CrossFaderTypeScratch(true);
}

// Slope ---------------------------------------------------------------------------------------------

void settings_mixer_ui::UpdateCrossFaderSlope(cfg_mixer cfg)
{
    // The slope goes to the nearest step the slider offers and back again, so the record may end
    // up slightly different from the value passed in.
    const int position = crossfaderSliderOfSlope(cfg.crossfader_slope);
    // The record always holds the slider's slope, also when the slider
    // already stood there or is not built: what is stored is what is shown.
    m_values.crossfader_slope = crossfaderSlopeOfSlider(position);
    audio::publishCrossfaderSlope(m_values.crossfader_slope);
    if (!hasForm())
        return;
    // Without the blocker, setValue() would run UpdateSliderCrossfaderSlope(), which sets the
    // slope once more and runs the type handlers. As that handler is silent here, the percentage
    // text is set by hand.
    const QSignalBlocker quiet(ui->crossSlope);
    ui->crossSlope->setValue(position);
    ui->label_mix_percentage->setText(crossfaderSlopeText(position));
}

// Runs while the user drags, and the new slope is published before any save. If the edits are
// thrown away, load_settings() publishes the stored slope again through UpdateCrossFaderSlope().
void settings_mixer_ui::UpdateSliderCrossfaderSlope(int pos)
{
    ui->label_mix_percentage->setText(crossfaderSlopeText(pos));
    m_values.crossfader_slope = crossfaderSlopeOfSlider(pos);
    // The engine reads these curves at its next crossfader move.
    audio::publishCrossfaderSlope(m_values.crossfader_slope);
    // Together these two calls redraw the preview with the new slope.
    UpdateRadioCrossFader(m_values);
    UpdateCrossFaderType(m_values);
}

void settings_mixer_ui::computerCrossfaderCurve(QPolygonF &curveA, QPolygonF &curveB, float slope)
{
    audio::shapeMixCurves(curveA, curveB, slope);
}

// Gain limits ---------------------------------------------------------------------------------------

void settings_mixer_ui::UpdateSliderGainLower(int pos)
{
    ui->labelGainLower->setText(QString::number(-pos) + QLatin1String(kAttenuationText));
    m_values.gain_lower_limit = -pos;
    ui->gainSliderLower->setValue(pos);
}

void settings_mixer_ui::UpdateSliderGainUpper(int pos)
{
    ui->labelGainUpper->setText(QString::number(pos) + QLatin1String(kMaxGainText));
    m_values.gain_upper_limit = pos;
    ui->gainSliderUpper->setValue(pos);
}

// Undoes the sign for the slider: a limit of -90 becomes position 90, and the handler turns it
// back into -90, so the record stays the same.
void settings_mixer_ui::showGainLimits()
{
    UpdateSliderGainLower(-m_values.gain_lower_limit);
    UpdateSliderGainUpper(m_values.gain_upper_limit);
}

// Page protocol -------------------------------------------------------------------------------------

void settings_mixer_ui::load_settings()
{
    // Starting from the defaults drops all unsaved edits, including the slots, which are read
    // again below when an effect list is set.
    m_values = m_defaults;
    // This key lives in the general category, although the page edits it and keeps it in the mixer
    // record.
    m_values.magic_fade_pitch_reset =
        takeFlag(SETTINGS_GENERAL, "magic_fade_pitch_reset", m_defaults.magic_fade_pitch_reset);
    m_values.crossfader_curve = takeInt(SETTINGS_MIXER, "crossfader_curve", m_defaults.crossfader_curve);
    m_values.crossfader_enabled = takeFlag(SETTINGS_MIXER, "crossfader_enabled", m_defaults.crossfader_enabled);
    m_values.crossfader_slope = takeSlope(m_defaults.crossfader_slope);
    m_values.hamster_enabled = takeFlag(SETTINGS_MIXER, "hamster_enabled", m_defaults.hamster_enabled);
    m_values.automix_fader_duration =
        takeInt(SETTINGS_MIXER, "automix_fader_duration", m_defaults.automix_fader_duration);
    // A length the page does not offer shows, and is saved as, its first one.
    const auto offered = [this](const FadeDuration &d) { return d.beats == m_values.automix_fader_duration; };
    // A stored 12 matches no entry and becomes 0 beats. The key itself keeps the 12 until the next
    // accepted save.
    if (std::none_of(std::begin(kFadeDurations), std::end(kFadeDurations), offered))
        m_values.automix_fader_duration = kFadeDurations[0].beats;

    const std::optional<int> eqType = storedInt(SETTINGS_MIXER, QStringLiteral("eq_type"));
    const auto known = [&eqType](const EqProfile &profile) { return profile.id == *eqType; };
    // eqType has to be tested first, because the lambda dereferences it. An id that is missing or
    // belongs to no profile is replaced by the default, in the record and in the store.
    if (eqType && std::any_of(m_eqProfiles.cbegin(), m_eqProfiles.cend(), known)) {
        m_values.eq_type = *eqType;
    } else {
        m_values.eq_type = m_defaults.eq_type;
        store(SETTINGS_MIXER, "eq_type", QString::number(m_values.eq_type));
    }
    // The key holds the limit without its sign: a stored 90 becomes -90 here, and the fallback is
    // negated twice in the same way.
    m_values.gain_lower_limit = -takeInt(SETTINGS_MIXER, "gain_lower_limit", -m_defaults.gain_lower_limit);
    m_values.gain_upper_limit = takeInt(SETTINGS_MIXER, "gain_upper_limit", m_defaults.gain_upper_limit);
    if (m_effectConfig)
        loadFilterSlots();
    m_values.effects_routing = takeFlag(SETTINGS_MIXER, "effects_routing", m_defaults.effects_routing);
    // Also publishes the slope, so the audio side follows a reload even when the controls do not
    // exist.
    UpdateCrossFaderSlope(m_values);
    if (hasForm())
        showValues();
}

void settings_mixer_ui::showValues()
{
    // The handlers the ticks run leave the record as it is.
    const cfg_mixer shown = m_values;
    // Ticks first, since their handlers write m_values; the local copy keeps the values to be
    // shown steady meanwhile.
    ui->_magicFadeEnabledRadioButton->setChecked(shown.magic_fade_pitch_reset);
    UpdateRadioCrossFader(shown);
    ui->hamsterCheckbox->setChecked(shown.hamster_enabled);
    // Called although the boxes were just ticked: a box that already had its tick sends no signal,
    // and the controls and the preview would stay as they were.
    UpdateCrossFaderType(shown);
    UpdateCrossFaderSlope(shown);

    selectValue(ui->_eqTypeComboBox, shown.eq_type);
    selectValue(ui->_comboFadeDuration, shown.automix_fader_duration);
    showGainLimits();
    (shown.effects_routing ? ui->_routePostFaderRadioButton : ui->_routePreFaderRadioButton)->setChecked(true);
    refillFilterSlots();
}

// Collects only the choices that no handler records. Crossfader type, slope, hamster mode and gain
// limits are already in m_values when this runs.
void settings_mixer_ui::takeControls()
{
    m_values.magic_fade_pitch_reset = ui->_magicFadeEnabledRadioButton->isChecked();
    m_values.automix_fader_duration = selectedValue(ui->_comboFadeDuration);
    m_values.eq_type = selectedValue(ui->_eqTypeComboBox);
    m_values.effects_routing = ui->_routePostFaderRadioButton->isChecked();
    takeSlotChoices();
}

void settings_mixer_ui::takeSlotChoices()
{
    // Without an effect list the boxes are empty and every slot would read as 0, overwriting the
    // numbers in the record.
    if (!m_effectConfig)
        return;
    const QList<QComboBox *> boxes = slotBoxes();
    for (int i = 0; i < boxes.size(); ++i)
        m_values.filter_fx_slots[size_t(i)] = boxes[i]->currentIndex() + 1;
}

// Refuses nothing; it only arms the next save_settings() call.
bool settings_mixer_ui::check_settings()
{
    m_accepted = true;
    return true;
}

// Changes no values by itself. The next save_settings() sees the flag and reloads the stored ones.
void settings_mixer_ui::revert_settings()
{
    m_accepted = false;
}

void settings_mixer_ui::save_settings()
{
    // Without an accepted apply the page throws its edits away.
    if (!m_accepted) {
        load_settings();
        return;
    }
    // Before the first showing there are no controls to read, and the record is saved as it was
    // loaded.
    if (hasForm())
        takeControls();
    store(SETTINGS_GENERAL, "magic_fade_pitch_reset", flagText(m_values.magic_fade_pitch_reset));
    store(SETTINGS_MIXER, "automix_fader_duration", QString::number(m_values.automix_fader_duration));
    store(SETTINGS_MIXER, "crossfader_curve", QString::number(m_values.crossfader_curve));
    store(SETTINGS_MIXER, "crossfader_enabled", flagText(m_values.crossfader_enabled));
    store(SETTINGS_MIXER, "crossfader_slope", slopeText(m_values.crossfader_slope));
    store(SETTINGS_MIXER, "hamster_enabled", flagText(m_values.hamster_enabled));
    store(SETTINGS_MIXER, "effects_routing", flagText(m_values.effects_routing));
    // Has to come before publish(), because saveFilterSlots() also corrects slot numbers in the
    // record. Without an effect list the stored names are left alone.
    if (m_effectConfig)
        saveFilterSlots();
    publish();
    store(SETTINGS_MIXER, "eq_type", QString::number(m_values.eq_type));
    store(SETTINGS_MIXER, "gain_lower_limit", QString::number(-m_values.gain_lower_limit));
    store(SETTINGS_MIXER, "gain_upper_limit", QString::number(m_values.gain_upper_limit));
    // One acceptance covers one save; the next one needs check_settings() again.
    m_accepted = false;
}

// The shared record is set before the signals go out, so a receiver that reads it finds the new
// values.
void settings_mixer_ui::publish()
{
    app_settings::instance().current_cfg_mixer.set(m_values);
    emit app_settings::instance().settings_changed(SETTINGS_MIXER);
    emit MixerValuesChanged(m_values);
}

// Changes the record and the controls but not the stored keys; an accepted save has to follow.
// Only the slope takes effect at once, through UpdateCrossFaderSlope().
void settings_mixer_ui::default_settings()
{
    // The Filter FX slots keep their choices.
    if (hasForm())
        takeSlotChoices();
    const std::array<qint32, 4> chosen = m_values.filter_fx_slots;
    m_values = m_defaults;
    m_values.filter_fx_slots = chosen;
    // Comes before showValues(), so the preview is drawn with a slope the slider can show.
    UpdateCrossFaderSlope(m_values);
    if (hasForm())
        showValues();
}

// Engine reports ------------------------------------------------------------------------------------

void settings_mixer_ui::audio_property_changed(AUDIOEnum code, int, QVariant value)
{
    switch (code) {
    case AUDIO_XFADER_MODE: {
        bool ok = false;
        const int curve = value.toInt(&ok);
        if (!ok)
            return;
        // While the crossfader is off, the new curve is only remembered; the two calls below then
        // show Off.
        m_values.crossfader_curve = curve;
        UpdateRadioCrossFader(m_values);
        UpdateCrossFaderType(m_values);
        store(SETTINGS_MIXER, "crossfader_curve", QString::number(m_values.crossfader_curve));
        break;
    }
    case AUDIO_XFADER_SLOPE: {
        bool ok = false;
        const float slope = value.toFloat(&ok);
        if (!ok)
            return;
        m_values.crossfader_slope = slope;
        UpdateRadioCrossFader(m_values);
        UpdateCrossFaderType(m_values);
        // Has to run before the key is written: it replaces the reported slope with the one the
        // slider shows, and that one is stored.
        UpdateCrossFaderSlope(m_values);
        store(SETTINGS_MIXER, "crossfader_slope", slopeText(m_values.crossfader_slope));
        break;
    }
    case AUDIO_XFADER_ENABLED:
        if (!value.canConvert<bool>())
            return;
        m_values.crossfader_enabled = value.toBool();
        UpdateRadioCrossFader(m_values);
        UpdateCrossFaderType(m_values);
        store(SETTINGS_MIXER, "crossfader_enabled", flagText(m_values.crossfader_enabled));
        break;
    default:
        break;
    }
}

// Filter FX slots -----------------------------------------------------------------------------------

void settings_mixer_ui::setEffectConfig(audio::EffectConfig *config)
{
    // Drops the connections to the former list. Setting the same one twice would otherwise refill
    // the boxes twice for each change.
    if (m_effectConfig)
        disconnect(m_effectConfig, nullptr, this, nullptr);
    m_effectConfig = config;
    if (!config)
        return;
    connect(config, &audio::EffectConfig::customEffectListElementAdded, this, &settings_mixer_ui::refillFilterSlots);
    connect(config, &audio::EffectConfig::customEffectListElementAboutToBeRemoved, this,
            &settings_mixer_ui::refillFilterSlots);
    connect(config, &audio::EffectConfig::customEffectEdit, this, &settings_mixer_ui::refillFilterSlots);
    loadFilterSlots();
    const std::array<qint32, 4> chosen = m_values.filter_fx_slots;
    // Only the slots go into the shared record. The other fields of m_values may hold edits that
    // were not accepted and must not get out this way.
    app_settings::instance().current_cfg_mixer.update([&chosen](cfg_mixer &record) { record.filter_fx_slots = chosen; });
}

audio::EffectConfig *settings_mixer_ui::effectConfig() const
{
    return m_effectConfig;
}

// Turns the stored effect names into slot numbers that count from 1. A name at index 2 of the list
// gives slot 3; an unknown name gives index -1, which is raised to 0 and becomes slot 1. The
// closing semicolon that saveFilterSlots() writes adds an empty fifth part, which is ignored. It
// uses the effect list unchecked, so callers test m_effectConfig first.
void settings_mixer_ui::loadFilterSlots()
{
    const QStringList parts =
        settings_manager::instance()->get_value(SETTINGS_MIXER, QStringLiteral("effects_slots")).split(QLatin1Char(';'));
    // Fewer than four parts (an older or broken text) give the first four effects.
    if (parts.size() < 4) {
        m_values.filter_fx_slots = {1, 2, 3, 4};
        return;
    }
    const QStringList names = m_effectConfig->getDoubleEffectNames();
    for (size_t slot = 0; slot < m_values.filter_fx_slots.size(); ++slot)
        m_values.filter_fx_slots[slot] = std::max(0, int(names.indexOf(parts.at(int(slot))))) + 1;
}

// Rebuilds the four lists from the present effect names; it also runs when the effect list reports
// a change. The selection comes from the record, not from the boxes.
void settings_mixer_ui::refillFilterSlots()
{
    if (!m_effectConfig || !hasForm())
        return;
    const QStringList names = m_effectConfig->getDoubleEffectNames();
    const QList<QComboBox *> boxes = slotBoxes();
    for (int i = 0; i < boxes.size(); ++i) {
        // Without clearing, each refill would add the names once more.
        boxes[i]->clear();
        boxes[i]->addItems(names);
        // Slot 3 selects index 2. Slot 0 gives -1, which leaves the box without a selection.
        boxes[i]->setCurrentIndex(m_values.filter_fx_slots[size_t(i)] - 1);
    }
}

// Stores the slots by name, so a saved choice is found again after the order of the effects has
// changed. Four slots give a text like "A;B;C;D;".
void settings_mixer_ui::saveFilterSlots()
{
    const QStringList names = m_effectConfig->getDoubleEffectNames();
    QString text;
    // By reference, so a corrected number also lands in the record that publish() hands out
    // afterwards.
    for (qint32 &slot : m_values.filter_fx_slots) {
        // A slot naming no effect takes the first one.
        if (slot < 1 || slot > names.size())
            slot = 1;
        // value() returns an empty string for an index outside the list, so an empty effect list
        // gives ";;;;" instead of a failed access.
        text += names.value(slot - 1) + QLatin1Char(';');
    }
    store(SETTINGS_MIXER, "effects_slots", text);
}

} // namespace dj
