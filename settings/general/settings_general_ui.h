#pragma once

#include "common/app_settings.h"
#include "common/settings_category.h"
#include "common/settings_panel.h"

#include <QString>

#include <array>
#include <memory>

class QScrollArea;

namespace Ui {
class settings_general_ui;
}

namespace dj {

// What the general page edits: the shared record and the values the hub keeps
// as single atomics.
struct general_values
{
    cfg_general record;
    bool tonality_standard_notation = false;
    bool bpm_high_precision = true;
    qint32 bpm_range = 3;
    bool slip_display = true;
};

// The values of a first start.
general_values generalDefaults();

// A waveform colour theme: its stored name and the matrix the waveform shader
// multiplies each colour by (row-major).
struct waveform_theme
{
    const char *name;
    std::array<float, 16> matrix;
};

extern const std::array<waveform_theme, 6> waveformThemes;

// The general settings page: language, display and analysis options. On OK it
// writes its keys, publishes the record and the hub's values and announces
// category 10 (and 17 before it when another waveform theme was applied). Its
// controls are built when it is first shown.
class settings_general_ui : public settings_panel
{
    Q_OBJECT
public:
    explicit settings_general_ui(QWidget *parent = nullptr);
    ~settings_general_ui() override;

    void load_settings() override;
    void save_settings() override;
    bool check_settings() override;
    void revert_settings() override;
    void default_settings() override;

    // The values the page works on.
    const general_values &values() const { return m_current; }

signals:
    // The notification option changed on OK.
    void updateNotifications();

public slots:
    void UpdateSlider(int pos);
    void UpdateSliderSongEndAlert(int pos);
    void ToggleSmoothAnim(bool on);
    void UpdateSliderTargetFPS(int value);
    void ToggleSlipDisplay(bool on);
    void languageChanged(int index);
    void EQEnabled(bool on);
    void LimiterFilterEnabled(bool on);
    void waveform_color_changed(int index);

protected:
    void buildForm() override;

private:
    void selectLanguage();
    void registerHelp();
    // Shows the record (and the hub's dynamic tempo choice) in the controls.
    void showValues();
    void hideFrames();
    // The controls' choices into the record.
    void takeControls();
    void writeKeys();
    void publish();
    // The language dialog's answer: whether the new language was stored.
    bool askForLanguage(int index);

    bool m_announce = false;
    bool m_accepted = false;
    std::unique_ptr<Ui::settings_general_ui> ui;
    general_values m_current;
    general_values m_defaults;
    QString m_pendingTheme;
    QString m_appliedTheme;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_content = nullptr;
    int m_languageIndex = 0;
};

} // namespace dj
