#pragma once

#include "common/decks_config.h"
#include "view/tour/easy_start.h"
#include "view/window/gui_view.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <array>
#include <memory>

class QBoxLayout;
class QMessageBox;
class QPushButton;
class QVulkanInstance;

namespace Ui {
class DJMainWindow;
}

namespace dj::view {

class DJDeck;
class EasyLearning;
class EffectsWidget;
class MixerUnit;
class SuperBox;
class SvgButton;
class TransparentWindow;
class browser_view;
class rhythm_view;

// One row of the layout box: its name and what it shows.
struct LayoutRow
{
    const char *name;
    bool vertical;   // waveform views side by side inside the mixer
    bool samplers;   // decks 3 and 4 as sampler decks
    bool fourDecks;  // decks 3 and 4 and the full mixer shown
    bool browser;    // waveforms and panels hidden for the browser
};

// The layout box's rows, by layout index 0-6; row 6 ("Prepare") is known by its index.
extern const std::array<LayoutRow, 7> layoutRows;

// The program's main window: the title bar, the effect units, the waveform
// area, the decks with the mixer between them, the crossfader row, the track
// browser and the status bar, in the seven layouts of the layout box.
class DJMainWindow : public GUIView
{
    Q_OBJECT
public:
    static constexpr int prepareLayout = 6;

    // vulkan: owned by main; set when the waveforms should draw with Vulkan.
    explicit DJMainWindow(bool *vulkan, QWidget *parent = nullptr);
    ~DJMainWindow() override;

    // The layout code, panel flags and deck codes of the current arrangement;
    // the name, validity and tracks stay as they are.
    void get_layout_state(decks_config &state) const;
    // Applies a stored arrangement; one not read from a file does nothing, and
    // one cut short, of another version or of a layout outside the table shows
    // the start layout.
    void restore_layout_state(const decks_config &state);
    static int layout_index_for_state(int layoutCode, bool samplers);
    // Deletes the first-run tour when there is one.
    void delete_popup();
    // Opens the first-run tour (modal, without a nested event loop), made on
    // first use over the audio page's operations; its finished signal gives
    // the page it closed on. languageFirst opens it at the language page.
    EasyStart *show_easy_start(bool languageFirst, const EasyStart::Audio &audio);
    EasyStart *easy_start() const { return tour; }
    // Asks the engine, once, to report its whole state; the first show asks
    // when nobody did before.
    void request_engine_state();

    void set_layout(int index);
    void set_four_decks(bool on);
    void set_vertical_waveforms(bool on);
    void set_mixer_panel_visible(bool on);
    void set_prepare_layout(bool on);
    void update_waveform_panel_height();
    void show_all_deck_controls(bool on);

    void setStoreMode(bool on);
    bool isStoreMode() const;
    // Sets (html) or clears (empty) the notification look of the help
    // button ("help") or of the lessons button ("tutorix").
    void show_help_notification(const QString &kind, const QString &text);
    QString help_notification(const QString &kind) const;
    // The news links' commands "showfx" and "learning".
    void show_effects_panel();
    void show_learning_panel();

    bool *vulkanFlag() const;
    int layout_index() const { return m_layoutIndex; }
    bool four_decks() const { return m_fourDecks; }
    bool vertical_waveforms() const { return m_verticalWaveforms; }
    DJDeck *deck(int channel) const;
    MixerUnit *mixer_strip(int deck) const;
    rhythm_view *waveform_view(int deck) const;
    SuperBox *layout_box() const;
    browser_view *browser() const;
    SvgButton *mix_button() const { return m_mixButton; }
    EasyLearning *lessons_panel() const { return m_lessons; }

signals:
    void StartMixFromButton();
    void StopMixFromButton();
    void sendNotification(QString notification);

public slots:
    void received_audio_property_changed(AUDIOEnum property, int channel, QVariant value) override;
    void smartMixSettingsClicked();
    void useSmartMix();
    void useAutoMix();
    void smartMixButtonClicked(bool togled);
    void ShowStopAnalyze(bool show);
    void StopAnalyze();
    void storeModeEvent();
    void StartStoreMode();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void build_panels();
    void build_lessons_panel();
    void build_title_bar();
    void build_status_bar();
    void settings_shown();
    void settings_hidden();
    // Shows or hides a deck's waveform view; while the settings window is
    // open, the view stays hidden and only the change is kept for its closing.
    void show_waveform_view(int deck, bool on);
    void react_to_window_property(AUDIOEnum property, int channel, const QVariant &value);
    void set_mix_button_checked(bool checked);
    void store_activity();
    // The waveforms draw in native windows over the window's veil: each lays it over itself.
    void veil_waveforms(const QColor &colour);
    void send_set(UIActionEnum action, int channel, double number);
    void show_zoom_buttons();
    // Shares the column's height out: the waveform area's and the browser's
    // least heights, so that the decks are never cut.
    void fit_column();
    // Folds the decks' controls and hides the effects panel as far as the
    // step of giving way to the browser says (0: none).
    void set_give_way(int step);
    void give_way_again(int step);
    void place_effects_panel();
    // Shown at the DJ's asking, the effects panel stays on a short screen too.
    void set_effects_panel_shown(bool on);
    // The hover over the help or lessons button: the news stored for the
    // button (key) shows once in a hint balloon.
    void show_news_hint(const QString &key, const QString &kind, const QString &setting);

    bool *const m_vulkan;
    // Made when the waveforms should draw with Vulkan and can; outlives the
    // waveform views (the destructor deletes them first).
    std::unique_ptr<QVulkanInstance> m_vulkanInstance;
    std::unique_ptr<Ui::DJMainWindow> ui;
    SuperBox *m_layoutBox = nullptr;
    // Display order: decks 3, 1, 2, 4.
    std::array<rhythm_view *, 4> m_waveformViews{};
    std::array<MixerUnit *, 4> m_mixerStrips{};
    std::array<DJDeck *, 4> m_decks{};
    std::array<EffectsWidget *, 2> m_effects{};
    QBoxLayout *m_currentWaveformLayout = nullptr;
    int m_layoutIndex = 0;
    bool m_fourDecks = false;
    bool m_verticalWaveforms = false;
    bool m_fxPanelShown = true;
    bool m_mixerPanelShown = true;
    bool m_recordingPanelShown = true;
    int m_browserReturnIndex = -1;
    bool m_settingsShown = false;
    QList<int> m_hiddenWaveforms;
    bool m_refreshSent = false;
    // How far the decks give way to the browser on a short screen; for each
    // step the room and the column's height before it and the room it gave
    // (-1 until measured).
    struct GiveWayStep
    {
        int roomBefore = 0;
        int columnHeight = -1;
        int gave = -1;
    };
    int m_giveWay = 0;
    std::array<GiveWayStep, 7> m_giveWaySteps{};
    int m_lastRoom = -1; // the room at the last fitting
    bool m_effectsKept = false;

    EasyLearning *m_lessons = nullptr;
    SvgButton *m_mixButton = nullptr;
    SvgButton *m_mixSettingsButton = nullptr;
    QWidget *m_mixContainer = nullptr;
    QPushButton *m_analyzeButton = nullptr;
    SvgButton *m_stopAnalyzeButton = nullptr;
    QMetaObject::Connection m_analyzeConnection;

    bool m_storeMode = false;
    QTimer m_storeTimer;
    QPointer<QMessageBox> m_storeBox;
    QPointer<EasyStart> tour;
};

} // namespace dj::view
