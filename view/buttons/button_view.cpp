/*
 * Turns a skin definition string into a button that draws itself and keeps its look in step with
 * its flags. Parsing resets the earlier looks, fills the action slots, loads colours, SVG elements
 * or PNG frames, and may add a label or picker. Changes of selection, link and hover mark m_dirty,
 * and the view's display tick turns that mark into an update; painting then folds press,
 * selection, hover and a linked object's flags into one look. Timers and engine interests follow
 * the actions, so an owner that replaces slots must call configured() afterwards. Signals reach
 * the view only once connect_to_view() has run.
 */
#include "view/buttons/button_view.h"

#include "common/app_settings.h"
#include "common/learn_targets.h"
#include "platform/runtime_assert.h"
#include "view/popups/button_view_combo_box.h"
#include "view/popups/super_box.h"
#include "view/skin/engine_access.h"
#include "view/skin/skin_definition.h"
#include "view/skin/skin_images.h"
#include "view/textzones/text_placeholders.h"
#include "view/textzones/textzone_view.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QtDebug>

namespace dj::view {

namespace {

// Actions whose button shows a picker box instead of its own looks.
bool showsPicker(UIActionEnum action)
{
    return action == UI_EFFECT_SELECT || action == UI_SAMPLER_QUANTIZATION_SIZE || action == UI_SET_DECK_MODE
           || action == UI_SET_NUMBER_OF_SAMPLER_PAGES;
}

// Picker actions; their buttons carry no label.
bool isPickerAction(UIActionEnum action)
{
    // UI_BROWSE_FILTER_FX is kept out of showsPicker because it gets a picker and still loads its
    // own image looks.
    return showsPicker(action) || action == UI_BROWSE_FILTER_FX;
}

// Label geometry from a definition is kept within what a widget can take, so
// that no rectangle arithmetic overflows.
int boundedCoordinate(int value)
{
    // QWIDGETSIZE_MAX is 16777215 in Qt, so a position plus an extent stays near 33 million, far
    // inside an int.
    return qBound(-QWIDGETSIZE_MAX, value, QWIDGETSIZE_MAX);
}

// Extents start at 0: a width of -5 in a definition becomes 0 and not an inverted rectangle.
int boundedExtent(int value)
{
    return qBound(0, value, QWIDGETSIZE_MAX);
}

} // namespace

button_view::button_view(QWidget *parent, const QString &definition)
    : DJWidget(parent)
{
    // An empty definition leaves the button blank and not connected to the mapping signal; its
    // owner then sets it up through set_button_action, set_label and configured().
    if (definition.isEmpty())
        return;
    parse_definition(definition);
    const UIActionEnum definitionAction = m_actions[DefinitionAction].action;
    // Slice buttons light with the play position, which only the engine itself reports.
    if (definitionAction == UI_LOOP_SLICE)
        connect(engineObject(), SIGNAL(send_audio_position_changed(AUDIOEnum, int, QVariant)), this,
                SLOT(received_audio_position_changed(AUDIOEnum, int, QVariant)));
    // Matches isLearnable in the mouse code: the two sample file actions get no yellow overlay
    // here and ignore presses there in learn mode, so both tests must change together.
    m_learnable = definitionAction != UI_SAMPLE_LOAD && definitionAction != UI_SAMPLE_SAVE;
    // A button made while a mapping is edited shows at once whether it is in it.
    received_mapping_mode_changed(nullptr);
    connect(&app_settings::instance(), &app_settings::mapping_mode_changed, this,
            &button_view::received_mapping_mode_changed);
}

button_view::~button_view() = default;

// Can run again on a live button: looks, label, picker and flags from the former text are dropped
// before the new one is read. m_selected is cleared directly, so no toggled signal goes out.
void button_view::parse_definition(const QString &text)
{
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    m_snap_size = 0.0;
    m_sampler_quantize_size = 1.0;
    m_auto_loop = true;
    m_selectable = false;
    m_selected = false;
    m_blinking = false;
    m_blink_phase = false;
    m_in_slice = false;
    m_input_open = false;
    m_flat = false;
    m_colors.fill(QColor());
    m_images.fill(QImage());
    m_blink_images.fill(QImage());
    m_svg.reset();
    m_element_ids.fill(QString());
    m_element_bounds.fill(QRectF());
    delete m_label;
    m_label = nullptr;
    delete m_picker;
    m_picker = nullptr;
    // QWidget accepts one layout at a time, so the old one has to go before another can be
    // installed.
    delete layout();
    m_deck_mode = 0;
    m_deck_mode_choice = 0;

    const SkinDefinition definition(text);
    if (definition.requireParts(4, "button")) {
        // Column 0 is the image, 1 the channel, 2 the action, 3 the value and 4 the label text;
        // the columns after that style and place the label.
        const ButtonAction parsed{definition.action(2), definition.channel(1), definition.value(3)};
        // Each slot starts with the same action, so left, right and double-click do the same thing
        // until a slot is replaced.
        m_actions.fill(parsed);
        // A hot cue pad's right click belongs to the pad's own menu.
        if (parsed.action == UI_HOT_CUE)
            m_actions[RightPressAction].action = UI_NOTHING;
        const QString image = definition.text(0);
        if (!image.isEmpty() && !showsPicker(parsed.action))
            parseLooks(image);
        // These overrides come after parseLooks, which derives m_selectable from the looks it
        // finds and would overwrite an earlier setting.
        if (parsed.action == UI_CLOSE || parsed.action == UI_RESET_FIRST_BEAT_NOTPLAYING
            || parsed.action == UI_BPM_TAP_LISTEN_TOGGLE)
            m_selectable = true;
        else if (parsed.action == UI_SETTINGS)
            m_selectable = false;
        if (isPickerAction(parsed.action))
            buildPicker(image);
        else if (!definition.text(4).isEmpty())
            buildLabel(definition);
    }

    connectTimers();
    m_dirty.set();
    m_link.reset();
    // Computed last, because the interests follow the actions parsed above.
    m_feed.setInterests(propertyInterests());
}

void button_view::connectTimers()
{
    m_pitch_timer.setInterval(100);
    // Qt::UniqueConnection matters because parse_definition and configured() both come here; a
    // second plain connection would call the slot twice per tick.
    connect(&m_pitch_timer, &QTimer::timeout, this, &button_view::pitch_timer_timedout, Qt::UniqueConnection);
    const UIActionEnum definitionAction = m_actions[DefinitionAction].action;
    if (definitionAction == UI_MIDI_SIGNAL) {
        // A single tick, 100 ms after the timer starts, switches the signal light off again.
        m_signal_timer.setSingleShot(true);
        m_signal_timer.setInterval(100);
        connect(&m_signal_timer, &QTimer::timeout, this, &button_view::midi_signal_timer_timedout,
                Qt::UniqueConnection);
    }
    if (definitionAction == UI_MOVEGRID)
        connect(&m_grid_timer, &QTimer::timeout, this, &button_view::grid_repeat, Qt::UniqueConnection);
}

void button_view::parseLooks(const QString &image)
{
    // A leading # marks colours; otherwise an existing vector image wins over PNG frames.
    if (image.startsWith(QLatin1Char('#')))
        parseFlatLooks(image);
    else if (hasVectorImage(image))
        parseVectorLooks(image);
    else
        parseBitmapLooks(image);
}

void button_view::parseFlatLooks(const QString &image)
{
    // "#normal#selected#hover#selected hover#pressed#selected pressed", later ones optional.
    m_flat = true;
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    const QStringList parts = image.split(QLatin1Char('#'));
    // The fallback serves only parts beyond the end of the list. An empty part in the middle
    // yields an invalid colour instead.
    const auto colour = [&parts](int k, const QColor &fallback) {
        return k < parts.size() ? QColor(QLatin1Char('#') + parts.at(k)) : fallback;
    };
    // The text starts with #, so part 0 of the split is empty and the colours begin at 1. For
    // "#111111#222222#333333" Normal is 111111, Selected is 222222 and Hover is 333333; Pressed
    // falls back to Normal and the other two selected looks to Selected.
    m_colors[Normal] = colour(1, QColor());
    m_colors[Hover] = colour(3, m_colors[Normal]);
    m_colors[Pressed] = colour(5, m_colors[Normal]);
    // The second colour is the selected one, so its presence makes the button selectable:
    // "#111111" splits into two parts and stays unselectable.
    m_selectable = parts.size() > 2;
    if (m_selectable) {
        m_colors[Selected] = colour(2, QColor());
        m_colors[SelectedHover] = colour(4, m_colors[Selected]);
        m_colors[SelectedPressed] = colour(6, m_colors[Selected]);
    }
}

void button_view::parseVectorLooks(const QString &image)
{
    m_svg = sharedVectorDocument(vectorImagePath(image));
    // An invalid document is only logged: paintEvent tests isValid() again and then finds no PNG
    // frame to draw.
    if (!m_svg->isValid())
        qWarning().noquote() << "button image" << vectorImagePath(image) << "is not a valid SVG document";
    const auto element = [this](const char *id, const QString &fallback) {
        const QString name = QLatin1String(id);
        return m_svg->elementExists(name) ? name : fallback;
    };
    m_element_ids[Normal] = QStringLiteral("normal");
    m_element_ids[Hover] = element("hover", m_element_ids[Normal]);
    // Fallbacks chain here: a document with only normal and hover elements shows hover while
    // pressed. The selected variants below fall straight back to selected.
    m_element_ids[Pressed] = element("pressed", m_element_ids[Hover]);
    m_selectable = m_svg->elementExists(QStringLiteral("selected"));
    if (m_selectable) {
        m_element_ids[Selected] = QStringLiteral("selected");
        m_element_ids[SelectedHover] = element("selected_hover", m_element_ids[Selected]);
        m_element_ids[SelectedPressed] = element("selected_pressed", m_element_ids[Selected]);
    }
    // Bounds are taken once, at parse time, so that painting needs no lookup. An unselectable
    // button keeps empty ids for its selected looks, and paintVector draws nothing for those.
    for (int look = 0; look < LookCount; ++look) {
        if (!m_element_ids[look].isEmpty())
            m_element_bounds[look] = m_svg->boundsOnElement(m_element_ids[look]);
    }
}

void button_view::parseBitmapLooks(const QString &image)
{
    const QString base = bitmapImageBase(image);
    const auto frame = [&base](const char *suffix) { return QImage(base + QLatin1String(suffix)); };
    const auto orElse = [](const QImage &image, const QImage &fallback) { return image.isNull() ? fallback : image; };
    m_images[Normal] = frame("_normal.png");
    m_images[Hover] = orElse(frame("_hover.png"), m_images[Normal]);
    m_images[Pressed] = orElse(frame("_pressed.png"), m_images[Hover]);
    m_images[Selected] = frame("_selected.png");
    // Sync without a plain selected frame loads two blink frames, between which set_blink chooses.
    // They do not count towards m_selectable.
    if (m_actions[DefinitionAction].action == UI_SYNC && m_images[Selected].isNull()) {
        m_blink_images[0] = frame("_selected1.png");
        m_blink_images[1] = frame("_selected2.png");
    }
    m_images[SelectedHover] = frame("_selected_hover.png");
    m_images[SelectedPressed] = frame("_selected_pressed.png");
    // One of the three selected frames is enough to make the button selectable.
    m_selectable = !m_images[Selected].isNull() || !m_images[SelectedHover].isNull()
                   || !m_images[SelectedPressed].isNull();
    m_images[SelectedHover] = orElse(m_images[SelectedHover], m_images[Selected]);
    m_images[SelectedPressed] = orElse(m_images[SelectedPressed], m_images[Selected]);
    if (!m_images[Normal].isNull()) {
        // Equal minimum and maximum fix the button at the frame's pixel size, so a layout cannot
        // stretch it.
        setMinimumSize(m_images[Normal].size());
        setMaximumSize(m_images[Normal].size());
    }
}

// Reorders button columns into text zone columns: button columns 7 and 8, the width and height,
// land at positions 9 and 10, with button column 11 just before them at 8. Column 12 is optional
// and becomes position 13.
QString labelDefinition(const SkinDefinition &definition)
{
    // Not editable, the button's channel, upper case, the label columns, no
    // scrolling, counter restart, then the design size and no pitch flash.
    QStringList columns = {QStringLiteral("0"), definition.text(1),  QStringLiteral("1"), definition.text(4),
                           definition.text(5),  definition.text(6),  QStringLiteral("0"), QStringLiteral("1"),
                           definition.text(11), definition.text(7),  definition.text(8),  QStringLiteral("0"),
                           QStringLiteral("0")};
    if (definition.count() > 12)
        columns.append(definition.text(12));
    return columns.join(QLatin1Char(';'));
}

void button_view::buildLabel(const SkinDefinition &definition)
{
    m_label = new textzone_view(this, labelDefinition(definition), false);
    if (definition.count() > 13)
        m_label->set_text_offset(definition.number(13, 0), 0);
    // The position comes from columns 9 and 10 and the size from 7 and 8, each clamped first.
    m_label->setGeometry(boundedCoordinate(definition.number(9, 0)), boundedCoordinate(definition.number(10, 0)),
                         boundedExtent(definition.number(7, 0)), boundedExtent(definition.number(8, 0)));
    m_label->show();
}

void button_view::set_deck_and_value(int channel, int number, bool temporary)
{
    set_deck(channel);
    // Only kind, value and temporary change in each slot; text and extra keep what they had.
    for (ButtonAction &record : m_actions) {
        record.value.kind = CV_SET;
        record.value.value = number;
        record.value.temporary = temporary;
    }
    // The label gets the channel split by thousands: 2003 is passed as 2 and 3.
    if (m_label)
        m_label->set_sample_cell(channel / 1000, channel % 1000, number);
}

void button_view::set_selected(bool selected)
{
    // The early return limits toggled to real changes, so a listener that sets the same state back
    // cannot start a loop.
    if (selected == m_selected)
        return;
    m_selected = selected;
    emit toggled(selected);
    m_dirty.set();
}

int button_view::action() const
{
    return m_actions[DefinitionAction].action;
}

void button_view::set_selectable(bool selectable)
{
    m_selectable = selectable;
    m_dirty.set();
}

void button_view::set_label(textzone_view *label)
{
    // The old label is deleted first, so the argument must be neither null nor the label already
    // set.
    delete m_label;
    m_label = label;
    m_label->setGeometry(rect());
    m_label->show();
    configured();
}

void button_view::configured()
{
    connectTimers();
    m_feed.setInterests(propertyInterests());
}

void button_view::set_paint_hook(Look look, PaintHook hook)
{
    if (QUAVEX_ASSERT(look >= 0 && look < LookCount))
        m_paint_hooks[look] = std::move(hook);
}

void button_view::set_label_colours(std::initializer_list<std::pair<Look, QColor>> colours)
{
    if (!QUAVEX_ASSERT(label()))
        return;
    // The hooks share this one colour object. A hook writes its look's colour while the button
    // paints, and Qt paints a parent before its children, so the label finds the new value in the
    // same pass.
    auto *colour = new QColor;
    label()->set_override_color(colour);
    for (const auto &[look, wanted] : colours)
        set_paint_hook(look, [colour, wanted = wanted](button_view *, QPainter *) { *colour = wanted; });
}

const ButtonAction &button_view::button_action(ActionSlot slot) const
{
    // An index out of range falls back to the definition's action, so the reference returned
    // points at a real slot and lives as long as the button.
    if (!QUAVEX_ASSERT(slot >= 0 && slot < ActionCount))
        return m_actions[DefinitionAction];
    return m_actions[slot];
}

void button_view::set_button_action(ActionSlot slot, const ButtonAction &action)
{
    // Timers and interests are untouched here; call configured() once the slots are set.
    if (QUAVEX_ASSERT(slot >= 0 && slot < ActionCount))
        m_actions[slot] = action;
}

void button_view::set_link(ButtonLink *link)
{
    m_link.reset(link);
    m_dirty.set();
}

ButtonLink *button_view::mirror_link()
{
    // The caller owns the record and can hand it to another button's set_link. Its pointers lead
    // into this button, and owner turns null when the button is destroyed, which switches the link
    // off. m_hovered is refreshed in lookState, so the mirrored hover is that of this button's
    // last paint.
    return new ButtonLink{&m_pressed, &m_selected, &m_hovered, this};
}

void button_view::set_blink(bool blinking, bool phase)
{
    if (blinking == m_blinking && phase == m_blink_phase)
        return;
    m_blinking = blinking;
    m_blink_phase = phase;
    repaint();
}

textzone_view *button_view::label() const
{
    return m_label;
}

ButtonViewComboBox *button_view::picker() const
{
    return m_picker;
}

bool button_view::in_slice() const
{
    return m_in_slice;
}

bool button_view::selected() const
{
    return m_selected;
}

bool button_view::selectable() const
{
    return m_selectable;
}

int button_view::saved_loop() const
{
    return m_saved_loop;
}

bool button_view::cue_has_loop() const
{
    return m_cue_has_loop;
}

void button_view::connect_to_view(QObject *view)
{
    // Text-based connections are matched at run time: a renamed slot or a changed argument type
    // still compiles, but the view then receives nothing.
    connect(this, SIGNAL(do_action(UIActionEnum, int, control_value)), view,
            SLOT(receive_action(UIActionEnum, int, control_value)));
    m_feed.setInterests(propertyInterests());
    m_feed.attach(view, this);
    connect(this, SIGNAL(send_error(DJErrorEnum, int, QVariant)), view,
            SLOT(received_error(DJErrorEnum, int, QVariant)));
    // A direct connection runs the check inside the view's tick instead of queuing it behind other
    // events.
    connect(view, SIGNAL(vsyncUpdate()), this, SLOT(repaint_if_needed()), Qt::DirectConnection);
    m_dirty.attach(view);
    // The picker's list opens on the display tick after it was asked for.
    if (m_picker)
        m_picker->box()->connectDisplayTick(view);
}

void button_view::set_deck(int channel)
{
    for (ButtonAction &record : m_actions)
        record.channel = channel;
    if (m_label)
        m_label->set_deck(channel);
    m_feed.setInterests(propertyInterests());
}

void button_view::resize_received(float zoom_x, float zoom_y)
{
    // A button has no design geometry of its own to zoom; its label gets the factors.
    if (m_label)
        m_label->resize_received(zoom_x, zoom_y);
}

void button_view::app_settings_changed(SettingsCategory_enum)
{
    // Nothing a button shows depends on settings.
}

void button_view::repaint_if_needed()
{
    // Several changes between two ticks end in a single update() here.
    if (!m_dirty.take())
        return;
    update();
}

void button_view::received_mapping_mode_changed(MappingData *)
{
    // The argument goes unread, which is why the constructor can pass nullptr.
    m_mapped = common::isInEditedMapping(m_actions[DefinitionAction].action);
}

void button_view::resizeEvent(QResizeEvent *event)
{
    // From the first resize on, the label spans the whole button, whatever place the definition
    // gave it.
    if (m_label)
        m_label->setGeometry(rect());
    DJWidget::resizeEvent(event);
}

// Looks and painting.

button_view::LookState button_view::lookState()
{
    const bool linked = m_link && m_link->owner;
    // The calls below test linked once more because arguments are evaluated before the lambda
    // runs, and m_link may be null.
    const auto linkFlag = [linked](const bool *flag) { return linked && flag && *flag; };
    m_hovered = testAttribute(Qt::WA_UnderMouse);
    LookState state;
    state.linkPressed = linkFlag(linked ? m_link->pressed : nullptr);
    const bool linkSelected = linkFlag(linked ? m_link->selected : nullptr);
    // On a selectable button, selection counts as held, whether its own or the link's. With
    // m_selected false and a selected link, on and held become true and unselectedLook returns
    // Pressed.
    state.on = ((m_selected || linkSelected) && m_selectable) || m_pressed;
    state.held = state.on || state.linkPressed;
    state.over = m_hovered || linkFlag(linked ? m_link->hovered : nullptr);
    return state;
}

int button_view::flatLook(const LookState &state) const
{
    if (m_selected) {
        // A selected, selectable button is held by definition, so at rest it resolves to
        // SelectedPressed; under the pointer, with nothing pressed, it shows SelectedHover.
        if (state.over && !m_pressed && !state.linkPressed)
            return SelectedHover;
        return state.held ? SelectedPressed : Selected;
    }
    return unselectedLook(state);
}

int button_view::imageLook(const LookState &state, bool overBeforeHeld) const
{
    if (m_selected) {
        // Vector looks let hover win even during a press. PNG looks let the hold win, so a
        // selected, selectable button shows SelectedPressed there even under the pointer.
        if (overBeforeHeld && state.over)
            return SelectedHover;
        return state.held ? SelectedPressed : state.over ? SelectedHover : Selected;
    }
    // Blinking replaces the hover and pressed looks too, but only while the button is not
    // selected.
    if (m_blinking)
        return m_blink_phase ? BlinkFirst : BlinkSecond;
    return unselectedLook(state);
}

int button_view::unselectedLook(const LookState &state)
{
    return state.held ? Pressed : state.over ? Hover : Normal;
}

void button_view::paintEvent(QPaintEvent *event)
{
    m_dirty.painted(event, this);
    const UIActionEnum definitionAction = m_actions[DefinitionAction].action;
    if (definitionAction == UI_EFFECT_SELECT || definitionAction == UI_SET_DECK_MODE
        || definitionAction == UI_SET_NUMBER_OF_SAMPLER_PAGES) {
        // The picker covers the button.
        DJWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const LookState state = lookState();
    // Hooks are chosen by the flat rule for PNG and vector buttons as well, so a blinking button
    // still runs the hook of its underlying look.
    const int look = flatLook(state);
    const PaintHook &hook = m_paint_hooks[look];
    if (hook)
        hook(this, &painter);

    if (m_flat) {
        // The slice under the play position keeps one fixed colour, whatever the look.
        const QColor fill = m_in_slice ? QColor(QRgb(0x60b1d6)) : m_colors[look];
        // With a hook, one pixel stays free on each side so that what the hook drew along the edge
        // remains visible.
        painter.fillRect(hook ? rect().adjusted(1, 1, -1, -1) : rect(), fill);
    } else if (m_svg && m_svg->isValid()) {
        paintVector(painter, imageLook(state, true));
    } else {
        const int frame = imageLook(state, false);
        // Blink frames are numbered after the six looks: BlinkFirst is 6 and maps to
        // m_blink_images[0], BlinkSecond is 7 and maps to m_blink_images[1].
        const QImage &image = frame >= LookCount ? m_blink_images[frame - LookCount] : m_images[frame];
        if (image.isNull() || image.width() < 1)
            return;
        painter.drawImage(QRectF(rect()), image);
    }
    paintLearnOverlay(painter);
}

void button_view::paintVector(QPainter &painter, int look)
{
    if (look >= LookCount) {
        // Blink elements cover the whole button.
        const QString id = look == BlinkFirst ? QStringLiteral("selected1") : QStringLiteral("selected2");
        if (m_svg->elementExists(id))
            m_svg->render(&painter, id);
        return;
    }
    // The element is drawn at the rectangle it has in its document, while the blink elements
    // above, given no bounds, fill the button.
    if (!m_element_ids[look].isEmpty())
        m_svg->render(&painter, m_element_ids[look], m_element_bounds[look]);
}

void button_view::paintLearnOverlay(QPainter &painter)
{
    if (!app_settings::instance().learnModeActive)
        return;
    // Green, for an action already in the mapping, takes precedence over yellow, for one that can
    // be learned. An alpha of 100 out of 255 leaves the button visible beneath.
    if (m_mapped)
        painter.fillRect(rect(), QColor(0, 255, 0, 100));
    else if (m_learnable)
        painter.fillRect(rect(), QColor(255, 255, 0, 100));
}

} // namespace dj::view
