#pragma once

#include "common/audio_enum.h"
#include "common/control_value.h"
#include "common/engine_types.h"
#include "common/settings_category.h"
#include "common/ui_actions.h"
#include "view/skin/property_router.h"
#include "view/skin/repaint_flag.h"
#include "view/window/dj_widget.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVector>

#include <array>

class QPainter;
class QTransform;

namespace dj::view {

class SkinDefinition;

// How far a deck or a sampler cell has got through its track: a ring that
// fills clockwise around a jog wheel, or a bar over the track's colour
// waveform or over plain black. It shows the cues, the loop, the mix-in and
// mix-out marks and the song-end alert; a click or a drag seeks, a click on a
// cue jumps to it, the context menu renames or deletes a cue, and the loop can
// be dragged out onto a drop zone.
class songpos_view : public DJWidget
{
    Q_OBJECT
public:
    enum Mode { ModeNone = -1, Waveform = 0, Circular = 1, WaveformColor = 2 };

    songpos_view(QWidget *parent, const QString &definition);

    void connect_to_view(QObject *view) override;
    void set_deck(int channel) override;
    // The overview is drawn two pixels per column from the next rendering on.
    void set_prepare_mode();

    Mode mode() const { return m_mode; }
    int channel() const { return m_channel; }
    // Only a view that follows a deck takes the mouse; fixed at construction.
    bool follows_deck() const { return m_follows_deck; }
    QSize bar_size() const { return m_bar_size; }
    double track_length() const { return m_length; }
    const QVector<AudioCue> &cues() const { return m_cues; }
    int position_step() const { return m_step; }
    int position_x() const { return m_position_x; }
    bool alert_visible() const { return m_alert_visible; }

signals:
    void do_action(UIActionEnum action, int channel, control_value value);

public slots:
    void received_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
    void received_audio_position_changed(AUDIOEnum property, int channel, QVariant value);
    void app_settings_changed(SettingsCategory_enum category);
    void song_end_alert_time_timedout();
    void song_end_duration_timedout();
    void repaint_if_needed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // Construction and engine reports (songpos_view.cpp).
    void load_images(const QString &base, const SkinDefinition &definition);
    QVector<PropertyInterest> interests() const;
    void store_cue(const AudioCue &cue);
    void remove_cue(int number);
    void forget_track();
    void clear_cell();
    void reset();
    void rebuild_ring_layers();
    void rebuild_bar_images();
    void clear_bar_images();
    bool shows_ring() const;

    // Painting (songpos_painting.cpp).
    void paint_waveform(QPainter &painter);
    void paint_ring(QPainter &painter);
    void paint_ring_cues(QPainter &painter);
    void build_cue_overlay();
    void paint_color_bar(QPainter &painter);
    void paint_color_cues(QPainter &painter);
    void paint_mix_marks(QPainter &painter);
    void paint_loop_band(QPainter &painter, int top, int bandHeight);
    void paint_song_end_alert(QPainter &painter);
    void paint_no_skin(QPainter &painter);
    double deck_position() const;
    QColor cue_colour(int index, QColor idle) const;

    // Pointer (songpos_input.cpp).
    bool takes_pointer() const;
    void hover_test(QPoint point);
    QRectF ring_marker_rect(const AudioCue &cue, QSizeF marker, int centreY, QTransform *transform) const;
    bool inside_ring(QPoint point) const;
    // False when the view did not survive the drag.
    bool start_loop_drag();
    void rename_cue(int number, const QString &name);

    // Definition.
    Mode m_mode = ModeNone;
    int m_channel = 1;
    bool m_follows_deck = true;
    QSize m_bar_size;
    bool m_prepare_mode = false;

    // Images.
    bool m_images_usable = true;
    QPixmap m_ring_normal_image;
    QPixmap m_ring_selected_image;
    QImage m_hotcue_image;
    double m_hotcue_width_ratio = 0.0;
    double m_hotcue_height_ratio = 0.0;
    QPixmap m_ring_idle_layer;
    QPixmap m_ring_played_layer;
    QImage m_cue_overlay;
    QImage m_indicator;
    std::array<QImage, 9> m_cue_flags;
    QImage m_cue_mark;
    QImage m_overview;
    QImage m_unplayed;
    QImage m_played;

    // What the engine reported.
    QVector<AudioCue> m_cues;
    AudioSongPos m_snapshot;
    double m_length = 0.0;
    AUDIOLoop m_active_loop;
    AUDIOLoop m_saved_loop;
    AudioMediaInfo m_media_info;
    QString m_drag_text;
    bool m_not_playing = false;

    // What is shown.
    int m_step = 0;
    int m_position_x = 0;
    QRect m_loop_band;
    QColor m_loop_colour;
    QFont m_cue_font;
    int m_hovered_cue = -1;
    QPoint m_hover_point{-1, -1}; // where the last hover test looked

    // Pointer.
    bool m_button_down = false; // the left button is held on the view
    bool m_pressed = false;
    bool m_scrubbing = false;
    QPoint m_scrub_point;
    bool m_drag_pending = false;
    QPoint m_press_point;

    // Song-end alert.
    int m_alert_seconds = 30;
    double m_remaining_seconds = 0.0;
    bool m_alert_visible = false;
    QRect m_alert_rect;
    QTimer m_blink_timer;
    QTimer m_flash_timer;

    PropertyFeed m_feed;
    RepaintFlag m_dirty{true};
};

} // namespace dj::view
