#pragma once

#include <QColor>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>

class QPropertyAnimation;
class LoadingWheel;

namespace dj::view {

class EasyBackground;
class LessonWebView;
class SvgButton;

// The lessons panel: laid over the main window, it darkens everything but the
// browser's lessons button and shows the lesson pages, and the videos they
// open, in a frame in the middle that shrinks to a small picture near the
// bottom-right corner and grows back.
class EasyLearning : public QMainWindow
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
public:
    EasyLearning(QWidget *mainWindow, const QString &language);
    ~EasyLearning() override;

    QColor color() const { return Qt::black; }
    void setColor(const QColor &colour);
    void syncWithParent();

    // Where our own pages lie, one folder per language; the program's
    // "lessons" folder unless set.
    void setLessonsFolder(const QString &folder) { m_lessonsFolder = folder; }
    static QString defaultLessonsFolder();

    QWidget *lessonFrame() const { return frame; }
    LessonWebView *lessonPageView() const { return lessonView; }
    LessonWebView *videoPageView() const { return videoView; }
    SvgButton *closeButton() const { return m_closeButton; }
    QPropertyAnimation *geometryAnimation() const { return animation; }
    bool isCollapsed() const { return collapsed; }

signals:
    void deactivateButton();

public slots:
    void stopYoutube();
    void startAnimation();
    void receive_clearCache();
    void updateWheel();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *mainWindow() const { return parentWidget(); }
    void findHelpButton();
    void layoutDimRegions();
    QRect buttonRect() const;
    QPoint reducedCentre() const;
    void loadStartPage();
    QString serviceAddress() const;
    bool allowLink(const QUrl &url);
    void showProblem(const QString &problem);

    QWidget *background = nullptr;
    EasyBackground *dimTop = nullptr;
    EasyBackground *dimRight = nullptr;
    EasyBackground *dimBottom = nullptr;
    EasyBackground *dimLeft = nullptr;
    LoadingWheel *wheel = nullptr;
    bool collapsed = false;
    QRect lastParentRect;
    QPoint lastParentCentre;
    QPropertyAnimation *animation = nullptr;
    QWidget *frame = nullptr;
    LessonWebView *videoView = nullptr;
    LessonWebView *lessonView = nullptr;
    SvgButton *m_closeButton = nullptr;
    QPointer<QWidget> lessonsButton;
    QString language;
    QString savedUserAgent;
    QString m_lessonsFolder;
};

} // namespace dj::view
