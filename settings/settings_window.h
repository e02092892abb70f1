#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QTabWidget;

namespace dj {

class settings_panel;

// The settings dialog: a frameless widget holding every settings page as a
// tab on the west side. It runs the page protocol for the whole set: load
// when shown, check and save on OK, revert on Cancel, save on close. The
// pages belong to the settings store, not to the window.
class settings_window : public QWidget
{
    Q_OBJECT
public:
    explicit settings_window(QWidget *parent = nullptr);

    void addPanelTab(const QString &title, settings_panel *page);
    // Removes the page's tab when the page is one of the tabs.
    void removePanelTab(settings_panel *page);
    // Removes every tab; the pages are not deleted.
    void clearTabs();
    void restyleTabs();
    // Shows the window; with load, every page loads its controls first.
    void showWindow(bool load);
    // Hides the window; with save, every page saves its controls and the
    // first tab becomes the active one.
    void closeWindow(bool save);
    void retranslateTitle();

public slots:
    void apply_settings();
    void cancel_settings();

signals:
    void hidden();
    void shown();

protected:
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<settings_panel *> pages() const;
    void saveAndHide();

    QLabel *m_title;
    QTabWidget *m_tabs;
};

} // namespace dj
