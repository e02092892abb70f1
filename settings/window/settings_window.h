#pragma once

#include "common/settings_window_base.h"

#include <QList>
#include <QString>

class QFrame;
class QLabel;

namespace dj {

class VerticalTabWidget;

// The settings window: every settings page is a tab of a vertical tab bar,
// and the window runs the page protocol over the whole set: load when shown,
// check and save on OK, revert on Cancel, save on close. The pages belong to
// the settings store, not to the window. Dragging the title moves the window
// that holds it.
class settings_window : public settings_window_base
{
    Q_OBJECT
public:
    explicit settings_window(QWidget *parent = nullptr);

    void addPanelTab(const QString &title, settings_panel *page) override;
    void removePanelTab(settings_panel *page) override;
    void clearTabs() override;
    bool show_page(QWidget *page) override;
    void updateTabStyle() override;
    void show_window(bool load) override;
    void hide_window(bool save) override;
    void retranslate() override;

    // The tab style sheets: the one used once the screen has been touched,
    // and the usual one, whose last tab reaches down to the bottom of the
    // tab widget's height.
    static QString touchTabStyle();
    static QString defaultTabStyle(int tabWidgetHeight, int tabCount);

public slots:
    void apply_settings() override;
    void cancel_settings() override;
    // No apply button here: every page carries its own OK.
    void receive_apply_button_enable(bool) {}

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QList<settings_panel *> pages() const;
    void saveAndHide();
    bool inTabArea(const QMouseEvent *event) const;
    void limitSize();

    QFrame *m_frame;
    QLabel *m_title;
    VerticalTabWidget *m_tabs;
};

} // namespace dj
