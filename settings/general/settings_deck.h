#pragma once

#include "common/app_settings.h"
#include "common/settings_category.h"
#include "common/settings_panel.h"

#include <memory>

class QLabel;
class QScrollArea;
class QSlider;

namespace Ui {
class settingsDeck;
}

namespace dj {

// The deck settings page: jog wheel sensitivities, what a deck does at the
// end of a track and when a track is loaded, and the braking times. Its keys
// live in the general category of the store; an applied save publishes the
// record to the decks and announces the deck category. Its controls are built
// when it is first shown.
class settingsDeck : public settings_panel
{
    Q_OBJECT
public:
    explicit settingsDeck(QWidget *parent = nullptr);
    ~settingsDeck() override;

    void load_settings() override;
    // Writes only after a check_settings; otherwise the controls go back to the stored values.
    void save_settings() override;
    bool check_settings() override;
    void revert_settings() override;
    // Shows the defaults; nothing is stored before the next apply.
    void default_settings() override;

    // The values the controls show.
    const deck_settings &values() const { return m_current; }

public slots:
    void UpdateSliderJogPitchBendSensitivity(int value);
    void UpdateSliderScratchSensitivity(int value);
    void UpdateSliderCueSensitivity(int value);
    // Braking positions 0..100, one step being 80 ms.
    void UpdateSliderBreakingStartTime(int value);
    void UpdateSliderBreakingEndTime(int value);

protected:
    void buildForm() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Takes values as the current ones, braking times on the sliders' steps,
    // and shows them in the controls.
    void showValues(const deck_settings &values);
    void takeBrakingSteps();
    void registerHelp();

    std::unique_ptr<Ui::settingsDeck> m_ui;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_content = nullptr;
    deck_settings m_current;
    deck_settings m_defaults;
    bool m_accepted = false;
    // Clear while the constructor runs: its save announces nothing.
    bool m_announce = false;
};

} // namespace dj
