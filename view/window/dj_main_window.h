#pragma once

#include "common/decks_config.h"
#include "common/settings_category.h"
#include "view/window/gui_view.h"

#include <QString>

class QLabel;

namespace dj::view {

// The program's main window. For now a bare dark window with a status bar:
// the panels, the settings window embedding and the lessons view come later.
class DJMainWindow : public GUIView
{
    Q_OBJECT
public:
    // vulkan: owned by main, read by the waveform views.
    explicit DJMainWindow(bool *vulkan, QWidget *parent = nullptr);

    // Fills the record with the layout flags and the mode of each deck.
    void get_layout_state(decks_config &config) const;
    void restore_layout_state(const decks_config &config);
    // Deletes the tour popup when there is one.
    void delete_popup();

    void setStoreMode(bool on);
    bool isStoreMode() const;

    // Sets or clears (empty html) the help icon's notification mark of the
    // target "tutorix" or "help".
    void show_help_notification(const QString &target, const QString &html);
    void openLessonsFromNews();
    void showEffectsFromNews();

    bool *vulkanFlag() const;

public slots:
    void StartStoreMode();
    void app_settings_changed(SettingsCategory_enum category);

private:
    bool *const m_vulkan;
    decks_config m_layout;
    bool m_storeMode = false;
    QString m_lessonsMark;
    QString m_helpMark;
};

} // namespace dj::view
