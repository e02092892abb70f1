#pragma once

#include "common/console_id.h"
#include "common/control_value.h"
#include "common/published.h"
#include "common/settings_category.h"
#include "common/ui_actions.h"

#include <QColor>
#include <QKeySequence>
#include <QList>
#include <QMatrix4x4>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>

// The content of one mapping file as the mapping editors hold it; defined by
// the controller layer, passed here only by pointer.
class MappingData;

namespace dj {

// Member defaults of the records below are the values the hub starts with,
// before any settings page has applied its own.

// Mask colours of skin views; a view in colour mode 1 or 2 uses the first or
// the second.
struct HighlightColors
{
    std::array<QColor, 4> colors;
};

namespace audio {

// Recording and now-playing text file settings.
struct RecordSettings
{
    // A recording continues in a new file after this many KiB.
    double fileSize = 0;
    QString directory;
    // Decks record through a ring of bufferSize MiB each.
    bool directMode = true;
    qint32 bufferSize = 200;
    // External MP3 encoder program.
    QString encoder;
    // 0 WAV, 1 MP3, 2 FLAC; any other value records WAV.
    qint32 format = 0;
    // MP3 bitrate, kbit/s.
    qint32 bitrate = 0;
    // Ogg Vorbis quality 1..10 for compressing a finished recording.
    qint32 encodingQuality = 0;
    bool outputEnabled = true;
    QString outputFormat = QStringLiteral("%TI% %DE% %AR% %AL%");
    QString outputFile;
};

} // namespace audio

// Browser settings: which categories the browser lists, and its options.
struct BrowserSettings
{
    bool globalSearch = false;
    bool showExplorer = false;
    bool showSoundLibraries = false;
    bool showPlaylists = false;
    bool showRecordings = false;
    bool showITunes = false;
    bool showHistory = false;
    bool showRemixRotation = false;
    bool showDemos = false;
    bool showSoundCloud = false;
    bool showTidal = false;
    bool showTutorix = false;
    // 0 search locally, 1 download automatically, 2 nothing.
    qint32 trackCover = 0;
    bool writeTags = false;
    QString databasePath;
    QString selectionColour;
    // Seconds.
    quint32 preListenTime = 0;
    bool showQobuz = false;
    bool showBeatport = false;
    bool showBeatsource = false;
};

// General settings. The hot single values of the general page (EQ and limiter
// switches, BPM range, key notation, BPM precision, slip display) are atomics
// of the hub instead.
struct cfg_general
{
    qint32 max_file_size_decompression = 0;
    bool skin_resizing_fast = false;
    bool pitch_reset = false;
    bool eq_reset = false;
    bool fx_reset = false;
    bool auto_pitch_matching = false;
    bool auto_headphones = false;
    bool cpu_optimization = false;
    // Seconds before the end of a track at which the song-end alert starts.
    qint32 song_end_alert = 0;
    bool auto_cue_first_beat = false;
    bool load_demo_songs = false;
    // Beats: 0 (off), 0.25, 0.5 or 1.
    float snap_size = 1.0f;
    // Colour matrix of the applied waveform theme; identity by default.
    QMatrix4x4 waveform_color_matrix;
    bool use_intro_outro = false;
    bool segmented_vumeter = false;
    bool show_notifications = false;
};

// Deck settings: jog sensitivities, braking and load behaviour.
struct deck_settings
{
    qint32 pitch_bend_sensitivity = 0;
    qint32 scratch_sensitivity = 0;
    qint32 cue_sensitivity = 0;
    qint32 brake_start_ms = 0;
    qint32 brake_stop_ms = 0;
    bool use_auto_pitch_range = true;
    bool lock_cue_on_scratch = true;
    bool lock_playing_deck = true;
    bool deactivate_sync_on_load = true;
    bool go_to_first_cue_on_load = true;
    bool stop_and_rewind = true;
};

// Mixer settings; also sent to the engine by value.
struct cfg_mixer
{
    enum crossfaderType_enum : qint32 {
        CROSSFADER_MIX = 0,
        CROSSFADER_SCRATCH = 1,
    };

    bool crossfader_enabled = true;
    qint32 crossfader_curve = CROSSFADER_MIX;
    // Left and right curves swapped.
    bool hamster_enabled = false;
    qint32 eq_type = 0;
    // Beats.
    qint32 automix_fader_duration = 0;
    // True: deck effects after the channel fader.
    bool effects_routing = false;
    qint32 gain_lower_limit = 0;
    qint32 gain_upper_limit = 0;
    float crossfader_slope = 0;
    // 1-based indexes into the double-effect names; 0 means none.
    std::array<qint32, 4> filter_fx_slots{};
    bool magic_fade_pitch_reset = false;
};

// Online service accounts. The tokens are secrets: never logged or shown.
struct AccountValues
{
    QString soundCloudRefreshToken;
    QString soundCloudUserId;
    QString soundCloudUserName;
    QString soundCloudAvatarUrl;
    bool soundCloudLoggedIn = false;
    // 0 SoundCloud, 1 Mixcloud.
    qint32 defaultShareService = 0;
    bool soundCloudHighTier = false;
    QString tidalRefreshToken;
};

// One keyboard shortcut: the key sends the action on the channel with the value.
struct KeyboardShortcut
{
    UIActionEnum action = UI_NOTHING;
    qint32 channel = 0;
    control_value value;
    QKeySequence key;
};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<qint32>::is_always_lock_free
                  && std::atomic<float>::is_always_lock_free,
              "audio callbacks read the hub's single values without locking");

// The applied settings that many subsystems read, and the announcements that
// tie settings pages, skin widgets and the controller layer together. One
// object, constructed before main and never parented. Pages publish records
// and set values on the GUI thread, then emit settings_changed; readers on any
// thread read them directly (see common/published.h for the rules).
class app_settings : public QObject
{
    Q_OBJECT

public:
    static app_settings &instance();

    common::Published<HighlightColors> highlightColors;

    // Audio output format: sample rate in Hz, latency in sample frames.
    std::atomic<qint32> outputSampleRate{44100};
    std::atomic<qint32> outputLatency{-1};

    common::Published<audio::RecordSettings> recordSettings;
    common::Published<BrowserSettings> browserSettings;

    common::Published<cfg_general> current_cfg_general;
    // Keys in standard notation (true) or Open Key notation.
    std::atomic<bool> tonality_standard_notation{false};
    // BPM texts with two decimals (true) or one.
    std::atomic<bool> bpm_high_precision{false};
    std::atomic<bool> eq_enabled{true};
    std::atomic<bool> limiter_enabled{true};
    // Row of the BPM range table that detected tempos fold into; 0 is none.
    std::atomic<qint32> bpm_range{0};

    common::Published<deck_settings> current_deck_settings;
    common::Published<cfg_mixer> current_cfg_mixer;
    common::Published<AccountValues> accountValues;

    std::atomic<bool> dynamic_tempo_estimation{false};
    // Set on the first touch input; never cleared.
    std::atomic<bool> touchUsed{false};
    std::atomic<bool> developerMode{false};
    std::atomic<bool> loadConfigFromFiles{false};
    std::atomic<bool> show_slip_position{false};
    std::atomic<bool> smooth_animations{true};
    std::atomic<float> target_fps{60.0f};

    // While set, controls report what they would send through
    // control_learned / midi_control_learned instead of acting.
    std::atomic<bool> learnModeActive{false};

    common::Published<QList<KeyboardShortcut>> keyboardShortcuts;

signals:
    void control_learned(UIActionEnum action, int channel, control_value value);
    // message: the MIDI words with the status byte lowest; timeStamp in ms.
    void midi_control_learned(console_id device, qint32 message, qint32 timeStamp);
    void mapping_mode_changed(MappingData *mapping);
    // complete: the editor ended with "Ok" rather than "Cancel".
    void mapping_mode_finished(bool complete);
    void settings_changed(SettingsCategory_enum category);

private:
    app_settings();
    Q_DISABLE_COPY(app_settings)
};

} // namespace dj

Q_DECLARE_OPAQUE_POINTER(MappingData *)
Q_DECLARE_METATYPE(MappingData *)
Q_DECLARE_METATYPE(dj::cfg_mixer)
