#pragma once

#include "common/audio_enum.h"
#include "common/control_value.h"
#include "common/engine_types.h"
#include "common/settings_category.h"
#include "common/ui_actions.h"
#include "view/dropzones/dropzone_view.h"
#include "view/skin/property_router.h"
#include "view/skin/repaint_flag.h"

#include <QFont>
#include <QPoint>
#include <QVariant>
#include <QVector>

class QVulkanInstance;

namespace dj::view {

class VulkanWindow;
class WaveformDisplay;
class logo_view;

// The skin view that shows one deck's scrolling waveform: its renderer (drawn
// with OpenGL once it has shown, on the processor before that and where no
// context can be made) between the deck-number logos. It keeps what the
// waveform needs of the deck's engine reports (length, cues, beat grid, loops,
// slicer, tempo, play state), turns them into the renderer's regions and
// marks, moves it with the deck's play position on every display tick, and
// turns dragging with the left button into scratching. Tracks dropped on it
// load into its deck.
class rhythm_view : public dropzone_view
{
    Q_OBJECT
public:
    // definition: "image;deck;font;colour;colour mode;;;" (deck "default" 0,
    // "active" -1, else the number; only decks 1..4 get a renderer and logos).
    // instance: the Vulkan instance of a program started with the Vulkan
    // renderer: the view draws with Vulkan on it; without one with OpenGL.
    rhythm_view(QWidget *parent, const QString &definition, QVulkanInstance *instance = nullptr);
    ~rhythm_view() override;

    void connect_to_view(QObject *view) override;
    void set_deck(int channel) override;
    void set_vertical(bool vertical);
    // The main window's veil while a dialog blocks it (transparent: none).
    void set_veil(const QColor &colour);
    void hide_deck_logos();
    void show_deck_logos();

    int deck() const { return m_deck; }
    bool vertical() const { return m_vertical; }
    bool deck_logos_shown() const;
    // What the renderer shows, and the renderer; null outside decks 1..4.
    WaveformDisplay *display() const { return m_display; }
    QWidget *renderer() const { return m_renderer; }

public slots:
    void received_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
    // The display tick: moves the waveform with the deck's position.
    void received_anim_position_changed();
    void repaint_if_needed();
    void app_settings_changed(SettingsCategory_enum category);
    // Draws the cue numbers again and hands the cues to the renderer.
    void update_cue_labels();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QVector<PropertyInterest> interests() const;
    void read_general_settings();
    void place_deck_logos();
    void change_track(AUDIOEnum property, const QString &path);
    void store_cue(const AudioCue &cue);
    void update_loop_regions();
    void update_beat_grid();
    double fraction(double seconds) const;
    int scratch_channel() const;
    void send_scratch(ControlValueKind kind, double number, bool pressed);
    // Hands the drawing over to the OpenGL renderer where a context can be made.
    void start_opengl();
    // The processor-drawn renderer that hands over to OpenGL once shown.
    QWidget *new_painted_renderer();
    // Puts renderer in the current one's place and deletes that.
    void replace_renderer(QWidget *renderer);
    // Vulkan failed in the view: it draws with OpenGL from here on.
    void leave_vulkan();
    // The Vulkan window the view draws in, null while it draws otherwise.
    VulkanWindow *vulkan_window() const;

    int m_deck = 0;
    int m_master_deck = 1;
    QFont m_font;
    bool m_vertical = false;
    bool m_logos_hidden = false;
    logo_view *m_first_logo = nullptr;
    logo_view *m_second_logo = nullptr;
    WaveformDisplay *m_display = nullptr;
    QWidget *m_renderer = nullptr;

    // Settings.
    int m_alert_seconds = 0;
    bool m_slip_display = false;

    // What the engine reported of the deck.
    double m_length = 0.0;
    QVector<AudioCue> m_cues;
    AUDIOBPMResults m_beats;
    AUDIOLoop m_loop;
    AUDIOLoop m_slicer;
    AUDIOLoop m_armed_loop;
    QVector<int> m_slices;
    double m_tempo_ratio = 1.0;
    double m_last_position = 0.0;
    bool m_not_playing = true;
    bool m_track_loaded = false;
    bool m_play_state_seen = false;
    bool m_slip_mode = false;
    bool m_roll_loop = false;
    bool m_ghost_shown = false;
    double m_main_cue_position = 0.0;
    // Vulkan: a controller action stopped the position's animation until the next move.
    bool m_restart_animation = true;

    // Mouse scratching.
    bool m_dragging = false;
    QPoint m_last_point;

    PropertyFeed m_feed;
    // Something changed that the renderer has not been given yet.
    RepaintFlag m_pending{true};
    // Wakes the display tick while the position moves.
    RepaintFlag m_moving;
};

} // namespace dj::view
