#pragma once

#include "common/resizable_drag_zone.h"

#include <QString>

namespace dj {

class settings_panel;

// The settings window as the settings store, the main window and the pages'
// buttons drive it. The window itself comes with the settings pages, whose
// side registers a factory for it with the store at start-up.
class settings_window_base : public view::resizable_drag_zone
{
    Q_OBJECT
public:
    explicit settings_window_base(QWidget *parent = nullptr)
        : view::resizable_drag_zone(parent)
    {
    }

    virtual void addPanelTab(const QString &title, settings_panel *page) = 0;
    // Removes the page's tab when the page is one of the tabs.
    virtual void removePanelTab(settings_panel *page) = 0;
    // Removes every tab; the pages are not deleted.
    virtual void clearTabs() = 0;
    virtual void updateTabStyle() = 0;
    // Makes the page the current tab; false, with nothing changed, when the
    // page has no tab.
    virtual bool show_page(QWidget *page) = 0;
    // Shows the window; with load, every page loads its controls.
    virtual void show_window(bool load) = 0;
    // Hides the window; with save, every page saves its controls and the
    // first tab becomes the active one.
    virtual void hide_window(bool save) = 0;
    virtual void retranslate() = 0;

public slots:
    // The pages' OK and Cancel buttons.
    virtual void apply_settings() = 0;
    virtual void cancel_settings() = 0;

signals:
    void hidden();
    void shown();
};

} // namespace dj
