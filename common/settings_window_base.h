#pragma once

#include <QString>
#include <QWidget>

namespace dj {

class settings_panel;

// The settings window as the settings store and the pages' buttons drive it.
// The window itself comes with the settings pages, whose side registers a
// factory for it with the store at start-up.
class settings_window_base : public QWidget
{
    Q_OBJECT
public:
    explicit settings_window_base(QWidget *parent = nullptr)
        : QWidget(parent)
    {
    }

    virtual void addPanelTab(const QString &title, settings_panel *page) = 0;
    // Removes the page's tab when the page is one of the tabs.
    virtual void removePanelTab(settings_panel *page) = 0;
    // Removes every tab; the pages are not deleted.
    virtual void clearTabs() = 0;
    virtual void restyleTabs() = 0;
    // Shows the window; with load, every page loads its controls first.
    virtual void showWindow(bool load) = 0;
    // Hides the window; with save, every page saves its controls and the
    // first tab becomes the active one.
    virtual void closeWindow(bool save) = 0;
    virtual void retranslateTitle() = 0;

public slots:
    // The pages' OK and Cancel buttons.
    virtual void apply_settings() = 0;
    virtual void cancel_settings() = 0;

signals:
    void hidden();
    void shown();
};

} // namespace dj
