#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>

class QPushButton;

namespace dj::view {

class SoundCloudWidget;
class SvgButton;

// The SoundCloud subscription popup over the main window: a dimmed window
// with the upsell page in a frame in the middle, shown when the SoundCloud
// client asks for it. Its sign-in buttons and the browser's request run the
// sign-in through the SoundCloud connect page, whose results the popup
// watches to ask the browser for a refreshed SoundCloud view.
class SoundcloudGo : public QMainWindow
{
    Q_OBJECT
public:
    explicit SoundcloudGo(QWidget *mainWindow);

    // Keeps the popup over the main window.
    void syncWithParent();

    QWidget *upsellPage() const { return m_upsell; }
    QWidget *signinPage() const { return m_signin; }
    QWidget *frame() const { return m_frame; }

signals:
    void refreshGo();

public slots:
    void showSignin(bool go);
    void showUpsell();

protected:
    // The main window's moves and resizes.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildUpsellPage();
    QPushButton *orangeButton(const QString &text);
    // The SoundCloud page of the accounts page, found once.
    SoundCloudWidget *connectWidget();
    void absorbOrRefresh();

    QWidget *m_mainWindow;
    QPointer<SoundCloudWidget> m_connectWidget;
    QWidget *m_background = nullptr;
    QWidget *m_frame = nullptr;
    QWidget *m_upsell = nullptr;
    QWidget *m_signin = nullptr;
    SvgButton *m_close = nullptr;
    QRect m_parentRect;
    QPoint m_parentCentre;
    bool m_go = true;
    bool m_pending = false;
};

} // namespace dj::view
