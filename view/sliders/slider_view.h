#pragma once

#include "common/audio_enum.h"
#include "common/control_value.h"
#include "common/settings_category.h"
#include "common/ui_actions.h"
#include "view/window/dj_widget.h"
#include "view/skin/property_router.h"
#include "view/skin/repaint_flag.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVariant>

class MappingData;
class QPainter;

namespace dj {
struct AUDIOEffectLimitInfo;
}

namespace dj::view {

class SkinDefinition;

// The skin view of continuous controls (knobs, faders, crossfader, pitch,
// double-range sliders) on the engine's 0..32766 scale. The thumb shows what
// the engine reports; a pending controller pick-up shows as a ghost.
class slider_view : public DJWidget
{
    Q_OBJECT
public:
    slider_view(QWidget *parent, const QString &definition);
    ~slider_view() override;

    void set_value_extra(int extra);

    void connect_to_view(QObject *view) override;
    void set_deck(int channel) override;

    // What the slider shows: the engine's last report, the controller's
    // waiting position (-1 without one) and the value a drag reached.
    int displayed_value() const { return m_displayed_value; }
    int pickup_value() const { return m_pickup_value; }
    int current_value() const { return m_current_value; }
    bool thumb_hidden() const { return m_thumb_hidden; }

signals:
    void do_action(UIActionEnum action, int channel, control_value value);

public slots:
    void resize_received(float zoom_x, float zoom_y);
    void receive_value_changed(int value);
    void received_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
    void app_settings_changed(SettingsCategory_enum category);
    void repaint_if_needed();
    void received_mapping_mode_changed(MappingData *mapData);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Kind and direction keywords in table order; None when the keyword is unknown.
    enum SliderKind {
        KindNone = -1,
        Horizontal = 0,
        Vertical = 1,
        Circle = 2,
        Round = 3,
        Progress = 4,
        HorizontalDouble = 5,
        VerticalHidden = 6,
    };
    enum Direction { DirectionNone = -1, Up = 0, Down = 1, Left = 2, Right = 3, Cw = 4, Ccw = 5 };

    struct ActionRecord
    {
        UIActionEnum action = UI_NOTHING;
        int channel = 0;
        control_value value;
    };
    enum Handle { LowHandle, HighHandle };

    // Construction (slider_view.cpp).
    void load_round_frames(const QString &name, int count);
    void load_track(const QString &name);
    void load_thumb(const QString &name);
    void read_records(const SkinDefinition &definition);
    // A double truncated toward zero and limited to int; NaN gives 0.
    static int to_int(double x);
    // The extra of a record when it holds a whole number.
    static bool integer_extra(const QVariant &extra, int *number);

    // Value flow.
    void show_value(int value, bool pending);
    void set_current_value(int value);
    ActionRecord &active_record();
    bool learning() const;

    // Engine reports (slider_properties.cpp).
    QVector<PropertyInterest> interests() const;
    void show_effect_parameter(const QVariant &payload);
    void show_sampler_volume(const QVariant &payload);
    void show_limit(AUDIOEnum property, const AUDIOEffectLimitInfo &info);
    void show_pitch_offset(double offset);
    void update_thumb_hidden();

    // Mouse (slider_input.cpp).
    void begin_press(QMouseEvent *event, bool doubleClick);
    void drag_to(QPoint cursor, QPoint local, bool start);
    int drag_linear(QPoint cursor, QPoint local, bool start);
    int drag_rotary(QPoint cursor);
    void drag_double(QPoint cursor);
    void finish_press(QPoint local);
    QPoint cursor_return_point(QPoint local) const;
    void recentre_cursor();
    bool step_from_unrecentred(QPoint cursor);
    void move_cursor(QPoint global);
    void show_cursor(Qt::CursorShape shape);
    void restore_cursor();

    // Painting (slider_painting.cpp).
    void place_thumb();
    void place_ghost_thumb();
    // Centre of the thumb along the track of a fader for value.
    int thumb_centre(int value) const;
    QRect linear_thumb_rect(int value) const;
    const QImage &thumb_image() const;
    void paint_linear(QPainter &painter);
    void paint_circle(QPainter &painter);
    void paint_value_arc(QPainter &painter, const QRectF &circle, int value, const QColor &colour) const;
    void paint_round(QPainter &painter);
    void paint_double(QPainter &painter);

    PropertyFeed m_feed;

    bool m_painted = true;
    QSize m_skin_size;
    QPoint m_skin_position;
    QPoint m_press_position;
    bool m_relative = false;
    int m_last_value = 0;
    int m_pickup_value = -1;
    QImage m_track_normal;
    QImage m_track_selected;
    QList<QImage> m_frames;
    QList<QImage> m_ghost_frames;
    QSize m_thumb_size;
    QImage m_thumb_normal;
    QImage m_thumb_hover;
    QImage m_thumb_pressed;
    QImage m_thumb_shadow;
    float m_sensitivity = 1.0f;
    ActionRecord m_main_record;
    ActionRecord m_left_record;
    ActionRecord m_right_record;
    ActionRecord m_double_record;
    int m_pressed_button = 0;
    bool m_pressed = false;
    bool m_double_clicked = false;
    bool m_cursor_recentred = false;
    int m_kind = KindNone;
    int m_direction = DirectionNone;
    bool m_dragging = false;
    bool m_hovered = false;
    QRect m_thumb_rect;
    QRect m_ghost_rect;
    QRect m_high_rect;
    Handle m_active_handle = LowHandle;
    int m_low_value = 0;
    int m_high_value = 32766;
    int m_displayed_value = 0;
    bool m_suppress_sending = false;
    QPoint m_last_cursor;
    // Whether the pointer went to the screen's centre with the hidden cursor:
    // a mouse does; a tablet, a touch screen or a remote desktop keeps
    // reporting where the hand is. Until it shows which, the steps that come
    // from the old place count from m_unrecentred_cursor.
    enum class Recentring { Pending, Followed, Ignored };
    Recentring m_recentring = Recentring::Pending;
    bool m_recentring_arrived = false;
    QPoint m_unrecentred_cursor;
    double m_pitch_offset = 0.0;
    double m_pitch_base = 0.0;
    int m_pitch_range_index = 0;
    bool m_sync_on = false;
    int m_master_deck = 0;
    bool m_thumb_hidden = false;
    bool m_in_catalogue = false;
    bool m_centre_detent = false;
    bool m_link_on = false;
    int m_value_min = 0;
    int m_value_max = 32766;
    bool m_inverted = false;
    int m_current_value = 0;
    RepaintFlag m_dirty{true};
    bool m_disabled = false;
    // The filter knob's effect is switched off: the knob turns, but is heard
    // only once the filter is on, and shows its value in grey.
    bool m_effect_off = false;
    // The application's override cursor is ours to restore.
    bool m_cursor_overridden = false;
};

} // namespace dj::view
