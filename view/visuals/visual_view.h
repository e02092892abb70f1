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
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>

#include <memory>

class QPainter;
class QSvgRenderer;

namespace dj::view {

class SkinDefinition;

// The skin view that shows a value and sends none but a double click's: level
// meters, the load and battery bars, progress bars, the turntable ring, the
// deck's album cover and lamps that follow engine states. Its source turns
// the engine's visuals, positions or properties into a level from 0 to 1 (a
// meter may pass 1); its kind draws that level. It repaints on the display
// tick only when what it would draw changes.
class visual_view : public DJWidget
{
    Q_OBJECT
public:
    // How the view draws; keyword order of the definition.
    enum VisualKind {
        KindNone = -1,
        Onoff = 0,
        Transparent = 1,
        Linear = 2,
        Rotation = 3,
        Custom = 4,
        LengthInCircles = 5,
        LengthInSegments = 6,
    };
    // What drives the level; keyword order of the definition.
    enum VisualSource {
        SourceNone = -1,
        Beat = 0,
        RotationSource = 1,
        Arm = 2,
        Level = 3,
        LevelLeft = 4,
        LevelRight = 5,
        Cpu = 6,
        Position = 7,
        SamplePosition = 8,
        Progress = 9,
        AlbumArt = 10,
        Battery = 11,
        EqualizerOnoff = 12,
        LoopOnoff = 13,
        CueOnoff = 14,
        CueLoopOnoff = 15,
        SamplerOnoff = 16,
        SampleMode1 = 17,
        SampleMode2 = 18,
        SampleMode3 = 19,
        SampleMode4 = 20,
        SequencerOnoff = 21,
        FxOnoff = 22,
        RecordingBuffer = 23,
        CrossfaderToggleSourceLeft = 24,
        CrossfaderToggleSourceRight = 25,
    };
    enum Direction { DirectionNone = -1, Up = 0, Down = 1, Left = 2, Right = 3 };
    // Orientation keywords are the slider kinds'; only these two and the
    // progress default change how a bar fills.
    enum Orientation { Horizontal = 0, Vertical = 1, ProgressOrientation = 4 };

    visual_view(QWidget *parent, const QString &definition);
    ~visual_view() override;

    void connect_to_view(QObject *view) override;
    void set_deck(int channel) override;
    // The sampler deck binds its mode lamps after construction.
    void set_source(int source);

    // The hot cue a cue lamp follows; its pad sets it after construction.
    int cue_number = -1;

    int channel() const { return m_channel; }
    int kind() const { return m_kind; }
    int source() const { return m_source; }
    int orientation() const { return m_orientation; }
    int direction() const { return m_direction; }
    double level() const { return m_level; }
    double progress() const { return m_progress; }
    bool download_pending() const { return m_download_pending; }
    double track_length() const { return m_track_length; }
    float number() const { return m_number; }
    int frame_count() const { return m_visual_frames.size(); }
    // The frame a custom view draws now; -1 when it draws none.
    int frame_index() const;
    bool has_vector_image() const { return bool(m_renderer); }
    bool has_images() const { return m_has_images; }
    QColor background() const { return m_background; }
    // The filled and the remaining part of a bar of size at the current level.
    struct BarParts
    {
        QRect filled;
        QRect remaining;
    };
    BarParts linear_rects(QSize size) const;

signals:
    void do_action(UIActionEnum action, int channel, control_value value);

public slots:
    void repaint_if_new_level();
    void resize_received(float zoom_x, float zoom_y);
    void received_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
    void received_audio_position_changed(AUDIOEnum property, int channel, QVariant value);
    void received_audio_visual_changed(AUDIOEnum property, int channel, QVariant value);
    void app_settings_changed(SettingsCategory_enum category);
    void updateCoverForTrack(QString track, QSize size, QVariant context);
    void received_download_progress(int percent, int channel);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Construction (visual_view.cpp).
    void load_custom_frames(const QString &image);
    void load_linear_images(const SkinDefinition &definition);
    void connect_engine();
    void set_level(double level);
    // Pixels along the view that a linear meter lights at this level.
    int drawnLength(double level) const;

    // Engine properties (visual_properties.cpp).
    QVector<PropertyInterest> interests() const;
    bool is_lamp() const;
    bool follows_cover() const;
    void open_track(const QString &path);
    void close_track();
    void show_analysis(const AudioAnalyzeData &analysis, bool ownTrack);
    void show_cue(const AudioCue &cue);
    void hide_cue(const AudioCue &cue, bool anyCue);
    void show_equalizer(AUDIOEnum property, const AudioProp &band);
    void show_samplers(int channel, const AUDIODeckSamplersInfo &samplers);
    void show_sample_mode(const AUDIODeckSamplersInfo &samplers);
    void show_encoding(const AudioEncodeData &encoding);
    // Album covers.
    void clear_cover();
    void ask_for_cover(const QString &path);
    bool take_cached_cover(const QString &path, QSize size);

    // Painting (visual_painting.cpp).
    // Lamps stay transparent; bars, rings and the onoff kind paint their background.
    bool fills_background() const;
    void paint_linear(QPainter &painter);
    void paint_turntable(QPainter &painter);
    // A look of the vector picture over the whole view, rendered once for its size and pixel ratio.
    const QImage &vector_look(const QString &look);
    void paint_hand(QPainter &painter);
    void paint_custom(QPainter &painter);
    void paint_not_implemented(QPainter &painter);
    QPoint hand_end() const;
    bool linear_extent_changed();
    // Remembers what the tick compared; true when it differs from the last.
    bool note_painted(double now);

    PropertyFeed m_feed;
    RepaintFlag m_changed{true};

    bool m_has_images = false;
    QColor m_colour_rest;
    QColor m_colour_fill;
    QSize m_skin_size;
    QPoint m_skin_position;
    int m_channel = 0;
    int m_source = SourceNone;
    float m_number = 0.0f;
    int m_number_int = 0;
    float m_zoom_x = 1.0f;
    float m_zoom_y = 1.0f;
    int m_kind = KindNone;
    int m_orientation = ProgressOrientation;
    int m_direction = DirectionNone;
    QImage m_image_normal;
    QImage m_image_selected;
    QList<QImage> m_visual_frames;
    std::shared_ptr<QSvgRenderer> m_renderer;
    QImage m_cover_source;
    QImage m_cover_cache;
    int m_cover_frame = -1; // the frame m_cover_cache was made from
    // The turntable's parts that never turn, under and over its ring, drawn
    // once for the view's size and pixel ratio.
    QImage m_turntable_under;
    QImage m_turntable_over;
    QHash<QString, QImage> m_vector_looks;
    QSize m_vector_looks_size;
    qreal m_vector_looks_ratio = 0;
    QColor m_background;
    double m_level = 0.0;
    double m_progress = 1.0;
    bool m_download_pending = false;
    double m_track_length = 0.0;
    AUDIODeckSamplersInfo m_samplers_info;
    AUDIOLoop m_loop_info;
    QString m_track_path;
    // Gain, treble, mid and bass at their defaults; all at rest until reported.
    bool m_eq_at_default[4] = {true, true, true, true};
    double m_last_painted = -1.0;
    double m_last_progress = 1.0;
    QPoint m_last_hand{-1, -1};
    QMetaObject::Connection m_engine_link;
};

} // namespace dj::view
