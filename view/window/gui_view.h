#pragma once

#include "common/audio_enum.h"
#include "common/control_value.h"
#include "common/engine_types.h"
#include "common/settings_category.h"
#include "common/ui_actions.h"

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QMultiMap>
#include <QRect>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>

class QDialog;
class QStackedLayout;
class QTimer;

namespace dj {
class settings_manager;
}

namespace dj::view {

class Help;
class PropertyRouter;
class SkinShortcut;

// The base of the program's main window and the hub between the views and the
// audio engine: every action of every view arrives at receive_action and
// leaves as send_ui_action, every engine property arrives at
// received_audio_property_changed and reaches the views, and a 16 ms display
// tick (vsyncUpdate) paces their repainting. The tick sleeps while no view has
// anything to draw and is thinned out under a high audio load.
class GUIView : public QMainWindow
{
    Q_OBJECT
public:
    // The program's exit code that starts it again.
    static constexpr int restartCode = 221133;

    explicit GUIView(QWidget *parent = nullptr);
    ~GUIView() override;

    // 2 minimises, 3 maximises (or restores a maximised window), 4 switches
    // full screen on or off; other actions are ignored. fromAction: a skin
    // button asked, rather than a shortcut, a controller or the window system.
    void change_window_state(int action, bool fromAction);

    // Hands each engine property to the skin views that listen to it.
    PropertyRouter *propertyRouter() const;

    // Wires every skin widget below root (root included) to this window.
    void connect_skin_widgets(QObject *root);
    void set_shortcuts_enabled(bool enabled);
    // Follows the settings store: while its window is shown the display tick
    // and the keyboard shortcuts stop; its actions arrive at receive_action.
    void connect_settings_store(settings_manager *store);
    // Hands settingsLayout to the settings store, which shows its window in it.
    void embed_settings_window();

    const QList<SkinShortcut *> &keyboard_shortcuts() const;
    bool deck_playing(int deck) const;
    float audio_load() const;

    // Where the playing-tracks file gets a track's title, artist and album;
    // the track library unless another lookup was installed (null restores it).
    // The help topic texts by the object name of the widgets they explain,
    // each an ordered list of untranslated pieces.
    static const QMap<QString, QStringList> &helpTopics();
    // A topic's pieces, each translated, with the link addresses filled in.
    static QString topic_text(const QStringList &pieces);
    // The help-mode topic's text, by which the overlay knows its balloon.
    QString help_mode_text() const;
    // Each visible topic widget's rectangle in the window, by its text; the
    // two buttons' news texts when buttonsOnly.
    QMultiMap<QString, QRect> help_balloons(bool buttonsOnly) const;
    // Hands the help overlay the balloons of help_balloons.
    void collect_help_balloons(bool buttonsOnly);
    Help *help_overlay() const;

    using TrackInfoLookup = std::function<AudioMediaInfo(const QString &path)>;
    static void setTrackInfoLookup(TrackInfoLookup lookup);

signals:
    void send_ui_action(UIActionEnum action, int channel, control_value value);
    // Every engine property, re-emitted in the GUI thread.
    void send_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
    void send_error(DJErrorEnum property, int channel, QVariant value);
    // Presses the save button of an open recording confirmation.
    void recording_started();
    // The display tick: skin views repaint what changed since the last one.
    void vsyncUpdate();
    void deactivateButton(bool deactivated = true);
    void sendScreen(QString screen);

public slots:
    // The engine's visual data: its audio load thins out the display tick.
    virtual void received_audio_visual_changed(AUDIOEnum property, int channel, QVariant value);
    virtual void received_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
    virtual void received_error(dj::DJErrorEnum property, int channel, QVariant value);
    virtual void receive_action(UIActionEnum action, int channel, control_value value);
    virtual void app_settings_changed(SettingsCategory_enum category);
    // The settings window opens: the tick and the shortcuts stop.
    void hideBar();
    void receive_keyboard_shortcut_press();
    // Runs every 16 ms: emits vsyncUpdate on every tick, on every 2nd while
    // the audio load is at least 0.5 and on every 4th while it is at least 0.75.
    // The timer stops once no view asked for a repaint for a second.
    void update_loop();
    // The settings window closed: the tick and the shortcuts run again.
    void settings_closed();
    // A view has something to draw: the tick runs (again), unless the
    // settings window is shown; for a second after the request, or, without
    // `keepAwake`, for the one tick that draws it when it was asleep.
    void requestDisplayTick(bool keepAwake = true);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

    // Hands a property to the skin views as if the engine had sent it.
    void relay_property(AUDIOEnum property, int channel, const QVariant &value);

    // The derived window's layout that receives the settings window.
    QStackedLayout *settingsLayout = nullptr;
    // The deck panels of decks 1-4, set by the derived window.
    std::array<QWidget *, 4> deckPanels{};
    // News texts to show at the help-mode ("hHelpMode") and lessons
    // ("hEasyLearning") buttons.
    QMap<QString, QString> helpButtonTexts;

private:
    void check_and_send_load(int channel, const control_value &value);
    void open_pack_import(int channel, const control_value &value);
    // Keeps the picture of the decks the playing-tracks file is written from,
    // and answers the recorder; before the relay.
    void react_to_property(AUDIOEnum property, int channel, const QVariant &value);
    void write_playing_file() const;
    // The recorder's save question (property 118): a dialog asks, and its
    // choice goes back as encode_start; a question already open is saved.
    void confirm_recording(int channel);
    // The compressed recording made for sharing (property 122).
    void share_recording(const QString &path);
    // A deck's pack to edit, save into the samples folder or export (property 135).
    void save_sample_pack(int channel, const AUDIOPackInfo &pack);
    // Runs the pack editor; once accepted the pack is announced and its quantisation applied.
    void edit_sample_pack(int channel, const AUDIOPackInfo &pack);
    // Registers the pack saved in folder and loads it into the deck.
    void load_saved_pack(int channel, const QString &folder);
    // Asks before closing while a deck plays; true when the close goes on.
    bool confirm_close();
    void remember_released_key(int key);

    PropertyRouter *m_router;
    Help *helpOverlay;
    // Minimising hid help mode; restoring shows it again.
    bool helpHiddenByMinimize = false;
    QTimer *m_displayTimer;
    QPointer<settings_manager> m_store;
    QMetaObject::Connection m_hideBarConnection;
    // The settings window is shown: no ticks, no shortcuts.
    bool m_settingsShown = false;
    quint32 m_tickCount = 0;
    int m_quietTicks = 0; // ticks since the last repaint request
    float m_audioLoad = 0.0f;

    QList<SkinShortcut *> m_shortcuts;
    bool m_closeByAction = false;
    bool m_expectMaximized = false;
    bool m_fullScreenOn = false;
    // Left full screen for a maximised window; the window system has not yet
    // reported the window maximised.
    bool m_leavingFullScreen = false;
    std::array<int, 10> m_releasedKeys{};

    std::array<bool, 4> m_deckPlaying{};
    // The mix recorder's last report: a recording runs.
    bool m_recording = false;
    std::array<QString, 4> m_deckTrackPath;
    std::array<AUDIODeckSamplersInfo, 4> m_deckSamplers;
    int m_masterDeck = 0;
    // The open save question of the recorder; it has no parent.
    QPointer<QDialog> m_recordConfirmation;
};

} // namespace dj::view
