/*
 * Turns a skin definition string into a slider and carries values between the engine, the thumb
 * and the outgoing signals. The constructor loads images and fills four action records, one main
 * and three for mouse buttons, then connect_to_view joins the slider to a view. Engine reports
 * enter through show_value, which suppresses sending, while set_current_value clamps a new
 * position first; both lead to receive_value_changed, which updates the active record and emits
 * do_action or, in learn mode, control_learned. Changes only mark m_dirty, and the view's vsync
 * signal turns that mark into a repaint.
 */
#include "view/sliders/slider_view.h"

#include "common/app_settings.h"
#include "common/learn_targets.h"
#include "view/skin/skin_definition.h"
#include "view/skin/skin_images.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QtDebug>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace dj::view {

namespace {

// Stands for "no press recorded"; it lies far outside any real widget coordinate, so it cannot be
// mistaken for a click.
const QPoint noPressPosition(-100000, -100000);

// A vector thumb's size and looks, rendered once for every slider that shows it.
struct ThumbLook
{
    QSize size;
    QImage normal;
    QImage hover;
    QImage pressed;
    QImage shadow;
};

// Effect parameters, range limits and sampler cells: the record's number
// names the item the slider addresses.
bool addressesItem(UIActionEnum action)
{
    // The range test depends on the order of the enumerators: an action inserted between these two
    // bounds would be treated as addressing an item too.
    return action == UI_SAMPLE_VOLUME || (action >= UI_SET_EFFECT_PARAM1 && action <= UI_SET_LIMITS_PARAM2);
}

// The image with every pixel's alpha replaced by alpha(old alpha).
template<typename AlphaFunction>
QImage withAlpha(const QImage &source, AlphaFunction alpha)
{
    // The plain ARGB format keeps colours independent of alpha, so alpha can change without
    // rescaling them. The result goes back to the premultiplied format, which QPainter draws
    // fastest.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), alpha(qAlpha(line[x])));
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// Reads the definition by field number: 0 and 1 name the images, 2 is the sensitivity, 3 the
// direction, 4 to 7 and 9 to 11 the actions, 8 the kind. Both early returns leave m_disabled set
// and skip the settings connections, so later code must cope with empty images and default
// records.
slider_view::slider_view(QWidget *parent, const QString &definition)
    : DJWidget(parent)
    , m_press_position(noPressPosition)
{
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    const SkinDefinition d(definition);
    // The keyword's place in the list becomes the SliderKind value, so the list and the enum must
    // change together; the same holds for the directions below.
    m_kind = d.keyword(8, {"horizontal", "vertical", "circle", "round", "progress", "horizontal_double",
                           "vertical_hidden"},
                       KindNone);
    m_direction = d.keyword(3, {"up", "down", "left", "right", "cw", "ccw"}, DirectionNone);
    // A malformed definition builds a slider that shows nothing and sends nothing.
    if (!d.requireParts(12, "slider")) {
        m_disabled = true;
        return;
    }
    if (m_kind == Round && !d.isNumber(1)) {
        qWarning().noquote() << "slider: a round slider needs its frame count:" << definition;
        m_disabled = true;
        return;
    }

    // Field 1 is a frame count for a round slider and a thumb image name for the other kinds that
    // load images. A circle loads none here.
    if (m_kind == Round) {
        load_round_frames(d.text(0), d.number(1, 0));
    } else if (m_kind != Circle) {
        load_track(d.text(0));
        load_thumb(d.text(1));
    }

    if (d.isNumber(2)) {
        // The field is a percentage offset from normal: 0 gives 1.0, 50 gives 1.5 and -50 gives
        // 0.5. At -100 or below the factor would be zero or negative, and the check below resets
        // it to 1.0.
        m_sensitivity = (float(d.number(2, 0)) + 100.0f) / 100.0f;
    } else {
        qDebug() << "error converting thumb sensibility(slider_view)";
        m_sensitivity = 1.0f;
    }
    if (m_sensitivity <= 0.0f)
        m_sensitivity = 1.0f;

    read_records(d);
    // An effect's range slider follows the unit's show-range flag, which the
    // engine starts off and reports only when it changes.
    if (m_main_record.action == UI_SET_LIMITS_PARAM1) {
        m_painted = false;
        setVisible(false);
    }
    m_inverted = m_direction == Down || m_direction == Left || m_direction == Ccw;
    m_in_catalogue = common::isInMappingCatalogue(m_main_record.action);

    setMouseTracking(true);
    app_settings &settings = app_settings::instance();
    connect(&settings, SIGNAL(settings_changed(SettingsCategory_enum)), this,
            SLOT(app_settings_changed(SettingsCategory_enum)));
    connect(&settings, SIGNAL(mapping_mode_changed(MappingData*)), this,
            SLOT(received_mapping_mode_changed(MappingData*)));
}

slider_view::~slider_view()
{
    // An override cursor belongs to the whole application and would outlast this widget if it were
    // destroyed during a drag.
    restore_cursor();
}

void slider_view::load_round_frames(const QString &name, int count)
{
    // File names carry a number padded to two digits, such as _01, _09 and _10. Each frame gets a
    // ghost twin at a third of its opacity, so alpha 255 becomes 85, and both lists keep the same
    // length and index.
    const QString base = bitmapImageBase(name);
    // Frames are numbered from 1 without gaps; the first missing one ends the strip.
    for (int k = 1; k <= count; ++k) {
        const QImage frame(base + QStringLiteral("_%1").arg(k, 2, 10, QLatin1Char('0')));
        if (frame.isNull())
            break;
        m_frames.append(frame);
        m_ghost_frames.append(withAlpha(frame, [](int alpha) { return alpha / 3; }));
    }
    if (m_frames.size() != count)
        qDebug() << "Incorrect number of images for slider(or not enough images)";
    if (!m_frames.isEmpty()) {
        m_skin_size = m_frames.first().size();
        setMinimumSize(m_skin_size);
        setMaximumSize(m_skin_size);
    }
}

void slider_view::load_track(const QString &name)
{
    if (hasVectorImage(name)) {
        const QString path = vectorImagePath(name);
        const qreal ratio = devicePixelRatioF();
        // The pixel ratio is part of the key, so screens with different scaling do not share
        // images rendered at the wrong resolution.
        const auto track = sharedLook<std::array<QImage, 2>>(lookKey(path, QStringLiteral("track"), ratio), [&] {
            QSvgRenderer renderer(path);
            return std::array<QImage, 2>{renderElement(renderer, QStringLiteral("normal"), ratio),
                                         renderElement(renderer, QStringLiteral("selected"), ratio)};
        });
        m_track_normal = track[0];
        m_track_selected = track[1];
    } else {
        const QString base = bitmapImageBase(name);
        m_track_normal = loadPremultiplied(base + QStringLiteral("_normal.png"));
        m_track_selected = loadPremultiplied(base + QStringLiteral("_selected.png"));
    }
    // Either state can stand in for the other, so the two images are both present or both null.
    if (m_track_normal.isNull())
        m_track_normal = m_track_selected;
    if (m_track_selected.isNull())
        m_track_selected = m_track_normal;
}

void slider_view::load_thumb(const QString &name)
{
    if (hasVectorImage(name)) {
        const QString path = vectorImagePath(name);
        const qreal ratio = devicePixelRatioF();
        const ThumbLook thumb = sharedLook<ThumbLook>(lookKey(path, QStringLiteral("thumb"), ratio), [&] {
            QSvgRenderer renderer(path);
            const auto element = [&](const char *id, const QImage &fallback) {
                const QImage image = renderElement(renderer, QLatin1String(id), ratio);
                return image.isNull() ? fallback : image;
            };
            ThumbLook look;
            // The size comes from the view box in logical units, whatever the pixel ratio. The
            // looks below form a fallback chain, pressed to hover to normal, so each must be
            // filled before the next one uses it.
            look.size = renderer.viewBoxF().size().toSize();
            look.normal = element("normal", QImage());
            look.hover = element("hover", look.normal);
            look.pressed = element("pressed", look.hover);
            look.shadow = element("shadow", look.normal);
            return look;
        });
        m_thumb_size = thumb.size;
        m_thumb_normal = thumb.normal;
        m_thumb_hover = thumb.hover;
        m_thumb_pressed = thumb.pressed;
        m_thumb_shadow = thumb.shadow;
    } else {
        const QString base = bitmapImageBase(name);
        const auto frame = [&](const char *suffix) {
            const QImage image = loadPremultiplied(base + QLatin1String(suffix));
            return image.isNull() ? m_thumb_normal : image;
        };
        // Must be loaded before the other two, because the frame lambda falls back to
        // m_thumb_normal when a file is missing.
        m_thumb_normal = loadPremultiplied(base + QStringLiteral("_normal.png"));
        m_thumb_hover = frame("_hover.png");
        m_thumb_pressed = frame("_pressed.png");
        if (!m_thumb_normal.isNull())
            m_thumb_shadow = withAlpha(m_thumb_normal, [](int) { return 160; });
        m_thumb_size = m_thumb_normal.size();
    }
    m_thumb_rect = QRect(QPoint(0, 0), m_thumb_size);
}

// The four records share one action and channel and differ only in value. An empty field 9, 10 or
// 11 takes the main value from field 6.
void slider_view::read_records(const SkinDefinition &d)
{
    const UIActionEnum action = d.action(4);
    const int channel = d.channel(5);
    const control_value mainValue = d.value(6);
    const auto record = [&](int field) {
        return ActionRecord{action, channel, d.text(field).isEmpty() ? mainValue : d.value(field)};
    };
    m_main_record = ActionRecord{action, channel, mainValue};
    m_left_record = record(9);
    m_right_record = record(10);
    m_double_record = record(11);
    m_last_value = to_int(mainValue.value);
    m_relative = d.flag(7, false);
    // A later move overwrites value with the slider position, so the item number is copied to
    // extra, where it survives.
    if (addressesItem(action)) {
        for (ActionRecord *r : {&m_main_record, &m_left_record, &m_right_record, &m_double_record})
            r->value.extra = QVariant(r->value.value);
    }
}

int slider_view::to_int(double x)
{
    // NaN must be caught first, since clamping would let it through. The limits matter because
    // converting an out-of-range double to int is undefined; 1e12 becomes 2147483647.
    if (std::isnan(x))
        return 0;
    return int(std::clamp(x, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

bool slider_view::integer_extra(const QVariant &extra, int *number)
{
    switch (extra.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        break;
    default:
        return false;
    }
    const double x = extra.toDouble();
    // 3.0 is accepted and 3.5 refused. On refusal *number is left untouched, so callers keep their
    // own default.
    if (!std::isfinite(x) || x != std::trunc(x) || std::abs(x) > std::numeric_limits<int>::max())
        return false;
    *number = int(x);
    return true;
}

// Writes all four records, so that whichever mouse button is used addresses the same item.
void slider_view::set_value_extra(int extra)
{
    for (ActionRecord *r : {&m_main_record, &m_left_record, &m_right_record, &m_double_record})
        r->value.extra = QVariant(extra);
}

void slider_view::connect_to_view(QObject *view)
{
    connect(this, SIGNAL(do_action(UIActionEnum,int,control_value)), view,
            SLOT(receive_action(UIActionEnum,int,control_value)));
    m_feed.setInterests(interests());
    m_feed.attach(view, this);
    // A direct connection runs the slot in the emitting thread, and the slot calls update(), so
    // the signal has to come from the GUI thread.
    connect(view, SIGNAL(vsyncUpdate()), this, SLOT(repaint_if_needed()), Qt::DirectConnection);
    m_dirty.attach(view);
    m_dirty.set();
}

void slider_view::set_deck(int channel)
{
    for (ActionRecord *r : {&m_main_record, &m_left_record, &m_right_record, &m_double_record})
        r->channel = channel;
    // Comes after the channels are changed, so that interests() is evaluated with the new records.
    m_feed.setInterests(interests());
}

// Shows a value without sending it back. A pending value only moves the ghost: with 8000
// displayed, a pending 20000 goes to m_pickup_value and the rest of the method continues with
// 8000. While the mouse is pressed, a single-value slider keeps its current value, so reports do
// not pull the thumb from the hand.
void slider_view::show_value(int value, bool pending)
{
    if (pending) {
        m_pickup_value = value;
        place_ghost_thumb();
        value = m_displayed_value;
    } else if (!m_thumb_hidden) {
        m_pickup_value = -1;
    }
    m_suppress_sending = true;
    m_main_record.value.value = value;
    // A double slider stores the value for m_active_handle, so the caller must select the handle
    // first. This path bypasses the clamping and the duplicate check in set_current_value.
    if (m_kind == HorizontalDouble) {
        (m_active_handle == LowHandle ? m_low_value : m_high_value) = value;
        receive_value_changed(value);
    } else if (!m_pressed) {
        set_current_value(value);
    }
    m_displayed_value = value;
    m_dirty.set();
    m_suppress_sending = false;
}

void slider_view::set_current_value(int value)
{
    if (m_disabled)
        return;
    // The bounds are sorted because std::clamp requires low <= high, and m_value_min may be the
    // larger. With bounds 32766 and 0, an input of 40000 gives 32766. An unchanged value then
    // returns early and sends nothing.
    value = std::clamp(value, std::min(m_value_min, m_value_max), std::max(m_value_min, m_value_max));
    if (value == m_current_value)
        return;
    m_current_value = value;
    receive_value_changed(value);
    m_dirty.set();
}

// Returns a reference, so receive_value_changed updates the stored record of the button in use,
// not a copy.
slider_view::ActionRecord &slider_view::active_record()
{
    switch (m_pressed_button) {
    case 1:
        return m_double_clicked ? m_double_record : m_left_record;
    case 2:
        return m_right_record;
    default:
        return m_main_record;
    }
}

bool slider_view::learning() const
{
    return app_settings::instance().learnModeActive.load(std::memory_order_relaxed);
}

void slider_view::receive_value_changed(int value)
{
    if (m_disabled)
        return;
    ActionRecord &record = active_record();
    control_value &v = record.value;
    if (m_kind == HorizontalDouble) {
        // The sign of extra tells the handles apart: 3 is sent as -3 for the low one and 3 for the
        // high one. Zero cannot carry a sign, so it counts as 1.
        const double size = std::abs(v.extra.toDouble());
        const double magnitude = size == 0.0 ? 1.0 : size;
        v.extra = QVariant(m_active_handle == LowHandle ? -magnitude : magnitude);
    }
    if (m_relative) {
        // Relative sliders send the distance moved, not the position: going from 100 to 130 sends
        // 30, and 130 becomes the new reference.
        const double step = double(value) - m_last_value;
        v.kind = step > 0 ? CV_DECREMENT : CV_INCREMENT;
        v.value = std::abs(step);
        m_last_value = value;
    } else {
        // Saves the previous value before the next line overwrites it.
        m_last_value = to_int(v.value);
        v.value = value;
    }
    // Placed after the updates above, so a suppressed call still brings the record up to date.
    if (m_suppress_sending)
        return;
    if (learning()) {
        // Works on a copy, so learning does not alter the record's kind or value. A whole-number
        // extra replaces the step as the learned value.
        control_value learned = v;
        const double step = double(value) - m_last_value;
        learned.kind = step <= 0 ? CV_INCREMENT : CV_DECREMENT;
        learned.value = std::abs(step);
        int extra = 0;
        if (integer_extra(v.extra, &extra))
            learned.value = extra;
        emit app_settings::instance().control_learned(record.action, record.channel, learned);
        return;
    }
    emit do_action(record.action, record.channel, v);
}

void slider_view::resize_received(float zoom_x, float zoom_y)
{
    // Scales from the unzoomed skin geometry, so rounding does not build up over repeated resizes.
    // A width of 75 at zoom 1.5 becomes 112.
    setGeometry(to_int(m_skin_position.x() * double(zoom_x)), to_int(m_skin_position.y() * double(zoom_y)),
                to_int(m_skin_size.width() * double(zoom_x)), to_int(m_skin_size.height() * double(zoom_y)));
}

void slider_view::app_settings_changed(SettingsCategory_enum)
{
    // No setting changes how a slider looks or acts.
}

void slider_view::repaint_if_needed()
{
    // Several changes between two vsync signals collapse into one repaint.
    if (!m_dirty.take())
        return;
    if (m_kind != VerticalHidden)
        update();
}

void slider_view::received_mapping_mode_changed(MappingData *)
{
    m_in_catalogue = common::isInMappingCatalogue(m_main_record.action);
}

} // namespace dj::view
