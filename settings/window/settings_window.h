#pragma once

#include "common/settings_window_base.h"

#include <QList>
#include <QString>

class QLabel;
class QTabWidget;

namespace dj {

// The settings dialog: a frameless widget holding every settings page as a
// tab on the west side. It runs the page protocol for the whole set: load
// when shown, check and save on OK, revert on Cancel, save on close. The
// pages belong to the settings store, not to the window.
class settings_window : public settings_window_base
{
    Q_OBJECT
public:
    explicit settings_window(QWidget *parent = nullptr);

    void addPanelTab(const QString &title, settings_panel *page) override;
    void removePanelTab(settings_panel *page) override;
    void clearTabs() override;
    void restyleTabs() override;
    void showWindow(bool load) override;
    void closeWindow(bool save) override;
    void retranslateTitle() override;

public slots:
    void apply_settings() override;
    void cancel_settings() override;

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
