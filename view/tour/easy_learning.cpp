/*
 * Lays a frameless panel over the main window, dims it around a hole left for the lessons button,
 * and shows web lessons in a frame above the dimming. Showing the panel fits it to its parent,
 * gives the lesson view its own user agent and loads the start page; hiding it restores the agent,
 * the full-size frame and a blank page. Lessons and videos have separate web views stacked in the
 * same grid cells, so showing one goes with hiding the other. The collapsed flag governs the
 * frame's place, the dimming and mouse handling, and startAnimation flips it for all three.
 */
#include "view/tour/easy_learning.h"

#include "common/settings_manager.h"
#include "view/browser/browser_dialogs.h"
#include "view/buttons/svg_button.h"
#include "view/tour/lesson_pages.h"
#include "view/tour/lesson_web_view.h"
#include "view/tour/tour_widgets.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDebug>
#include <QDir>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPropertyAnimation>

namespace dj::view {

namespace {

const QSize kFullFrame(800, 600);
const int kAnimationMs = 1000;
const char kLessonsAgent[] = "QUAVEX Web Engine";

// The full 800 x 600 gives 450 x 338, as qRound takes 337.5 up.
QSize reducedFrame()
{
    // 56.25 %, rounded.
    return {qRound(kFullFrame.width() * 0.5625), qRound(kFullFrame.height() * 0.5625)};
}

QRect centredAt(const QSize &size, const QPoint &centre)
{
    QRect r(QPoint(0, 0), size);
    r.moveCenter(centre);
    return r;
}

} // namespace

EasyLearning::EasyLearning(QWidget *mainWindow, const QString &languageCode)
    : QMainWindow(mainWindow, Qt::Tool | Qt::FramelessWindowHint)
    // No window has this centre, so the first sync places everything.
    , lastParentCentre(-1, -1)
    , language(languageCode)
    , m_lessonsFolder(defaultLessonsFolder())
{
    // Without a translucent background the grid cell left empty over the lessons button would not
    // show the main window beneath.
    setAttribute(Qt::WA_TranslucentBackground);
    animation = new QPropertyAnimation(this);
    animation->setPropertyName("geometry");
    animation->setDuration(kAnimationMs);

    background = new QWidget(this);
    background->setFixedSize(mainWindow->size());
    auto *grid = new QGridLayout(background);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    dimTop = new EasyBackground(background);
    dimRight = new EasyBackground(background);
    dimBottom = new EasyBackground(background);
    dimLeft = new EasyBackground(background);
    grid->addWidget(dimTop, 0, 0, 1, 3);
    grid->addWidget(dimRight, 1, 2);
    grid->addWidget(dimBottom, 2, 0, 1, 3);
    grid->addWidget(dimLeft, 1, 0);

    frame = new QWidget(this);
    frame->resize(kFullFrame);
    frame->setStyleSheet(QStringLiteral("background-color: none; border: 1px solid black;"));
    frame->hide();
    animation->setTargetObject(frame);
    auto *frameGrid = new QGridLayout(frame);
    frameGrid->setContentsMargins(0, 0, 0, 0);
    frameGrid->setSpacing(0);
    videoView = LessonWebView::create(frame, LessonWebView::PlayerMode);
    lessonView = LessonWebView::create(frame, LessonWebView::LessonMode);
    savedUserAgent = lessonView->userAgent();
    videoView->setUserAgent(savedUserAgent);
    lessonView->hide();
    lessonView->setLinkFilter([this](const QUrl &url) { return allowLink(url); });
    frameGrid->addWidget(videoView, 0, 0, 2, 2);
    frameGrid->addWidget(lessonView, 0, 0, 2, 2);
    auto *spacer = new QWidget(frame);
    spacer->setFixedSize(18, 3);
    spacer->setStyleSheet(QStringLiteral("background-color: none; border: none;"));
    // The spacer holds column 1 at 18 pixels and row 0 at 3, so the close button in the cell below
    // and to the left keeps that distance from the frame's top right corner.
    frameGrid->addWidget(spacer, 0, 1);
    m_closeButton = new SvgButton(QStringLiteral(":/help/res/help/close_help.svg"), frame, false, false);
    m_closeButton->setFixedSize(24, 24);
    frameGrid->addWidget(m_closeButton, 1, 0, Qt::AlignRight | Qt::AlignTop);

    // Needs the dim regions and the frame, so it has to follow their creation.
    syncWithParent();
    // This connection is matched by name at run time: renaming the signal or the slot would still
    // compile but leave the cache uncleared.
    connect(settings_manager::instance(), SIGNAL(send_clearCache()), this, SLOT(receive_clearCache()));
    wheel = new LoadingWheel(background);
    wheel->hide();
    connect(lessonView, &LessonWebView::loadFinished, wheel, &QWidget::hide);
    connect(lessonView, &LessonWebView::resizeView, this, &EasyLearning::startAnimation);
    connect(lessonView, &LessonWebView::stopYoutube, this, &EasyLearning::stopYoutube);
    connect(videoView, &LessonWebView::stopYoutube, this, &EasyLearning::stopYoutube);
    connect(lessonView, &LessonWebView::playYoutube, this, [this](const QUrl &url) {
        videoView->show();
        videoView->setUrl(url);
        lessonView->hide();
    });
    // Closing takes two steps while a video plays: the first click returns to the lesson, the next
    // hides the panel.
    connect(m_closeButton, &SvgButton::clicked, this, [this] {
        if (videoView->isVisible())
            stopYoutube();
        else
            hide();
    });
    // The dimming stays during the move and is cleared only once the frame has arrived at its
    // reduced place.
    connect(animation, &QPropertyAnimation::finished, this,
            [this] { setColor(QColor(0, 0, 0, collapsed ? 0 : 128)); });
}

// The views are child widgets, deleted by the base class after this class's own members are gone;
// a stopYoutube signal sent at that point must no longer reach the slot.
EasyLearning::~EasyLearning()
{
    disconnect(lessonView, &LessonWebView::stopYoutube, this, nullptr);
    disconnect(videoView, &LessonWebView::stopYoutube, this, nullptr);
}

QString EasyLearning::defaultLessonsFolder()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lessons"));
}

void EasyLearning::setColor(const QColor &colour)
{
    for (EasyBackground *region : {dimTop, dimRight, dimBottom, dimLeft}) {
        region->setColor(colour);
        region->repaint();
    }
}

void EasyLearning::stopYoutube()
{
    // hideEvent has already put the saved agent back, so a stop arriving while the panel is hidden
    // must not replace it again.
    if (isVisible())
        lessonView->setUserAgent(QLatin1String(kLessonsAgent));
    videoView->resetPage();
    videoView->hide();
    lessonView->runJavaScript(QStringLiteral(
        "(function(){var d=document.querySelector('div[class=\"close-teaser\"]');if(d)d.click();})();"));
    lessonView->show();
}

// In a 1280 x 800 window the integer divisions give 1279 - 266 - 44 = 969 and 799 - 200 - 22 =
// 577, which leaves the 450 x 338 frame 85 pixels from the right edge and 53 from the bottom.
QPoint EasyLearning::reducedCentre() const
{
    const int right = mainWindow()->width() - 1;
    const int bottom = mainWindow()->height() - 1;
    return {right - kFullFrame.width() / 3 - 44, bottom - kFullFrame.height() / 3 - 22};
}

void EasyLearning::startAnimation()
{
    const QPoint centre = mainWindow()->rect().center();
    const QRect full = centredAt(kFullFrame, centre);
    const QRect reduced = centredAt(reducedFrame(), reducedCentre());
    animation->stop();
    // Both ends are chosen from the old state, so the flag may flip only after them; the mouse
    // attribute and the finished handler then read the new state.
    animation->setStartValue(collapsed ? reduced : full);
    animation->setEndValue(collapsed ? full : reduced);
    collapsed = !collapsed;
    setAttribute(Qt::WA_TransparentForMouseEvents, collapsed);
    setColor(QColor(0, 0, 0, 128));
    animation->start();
}

void EasyLearning::receive_clearCache()
{
    if (lessonView)
        lessonView->clearCookiesAndCache();
}

void EasyLearning::updateWheel()
{
    if (wheel->isVisible())
        wheel->updatePosition();
}

void EasyLearning::syncWithParent()
{
    QWidget *window = mainWindow();
    const QPoint centre = window->rect().center();
    const QRect screenRect(window->mapToGlobal(QPoint(0, 0)), window->size());
    // This centre is in the window's own coordinates, so it follows the size and not the position;
    // moving the window on the screen is handled by the second test.
    if (centre != lastParentCentre) {
        background->setFixedSize(window->size());
        setFixedSize(window->size());
        findHelpButton();
        layoutDimRegions();
        lastParentCentre = centre;
        QRect r = frame->geometry();
        r.moveCenter(collapsed ? reducedCentre() : centre);
        frame->setGeometry(r);
    }
    if (screenRect != lastParentRect) {
        lastParentRect = screenRect;
        move(screenRect.topLeft());
    }
}

void EasyLearning::findHelpButton()
{
    if (!lessonsButton)
        lessonsButton = mainWindow()->findChild<QWidget *>(QStringLiteral("hEasyLearning"));
}

// Callers must make sure the button was found. The panel covers the main window exactly, so the
// result also serves as a rectangle in panel coordinates.
QRect EasyLearning::buttonRect() const
{
    return QRect(lessonsButton->mapTo(mainWindow(), QPoint(0, 0)), lessonsButton->size());
}

// The four regions surround the button's rectangle. For a 40 x 20 button at (1000, 10) in a 1280 x
// 800 window, the top is 1280 x 10, the left 1000 x 20, the right 240 x 20 and the bottom 1280 x
// 770. A button partly outside the window gives zero rather than a negative size.
void EasyLearning::layoutDimRegions()
{
    if (!lessonsButton)
        return;
    const QRect r = buttonRect();
    const int w = mainWindow()->width();
    const int h = mainWindow()->height();
    dimTop->setFixedSize(w, std::max(0, r.top()));
    dimRight->setFixedSize(std::max(0, w - r.right() - 1), r.height());
    dimBottom->setFixedSize(w, std::max(0, h - r.bottom() - 1));
    dimLeft->setFixedSize(std::max(0, r.left()), r.height());
}

void EasyLearning::mouseReleaseEvent(QMouseEvent *event)
{
    findHelpButton();
    if (lessonsButton && buttonRect().contains(event->pos()))
        hide();
    QMainWindow::mouseReleaseEvent(event);
}

void EasyLearning::showEvent(QShowEvent *event)
{
    lessonView->setUserAgent(QLatin1String(kLessonsAgent));
    videoView->resetPage();
    syncWithParent();
    findHelpButton();
    // syncWithParent skips the regions when the window's centre is unchanged, yet the button may
    // have moved within the window since.
    layoutDimRegions();
    QMainWindow::showEvent(event);
    frame->show();
    wheel->show();
    // Comes after the wheel is shown, because a start page problem hides the wheel again.
    loadStartPage();
}

void EasyLearning::hideEvent(QHideEvent *event)
{
    lessonView->setUserAgent(savedUserAgent);
    QMainWindow::hideEvent(event);
    if (collapsed) {
        // With no duration the animation finishes inside start(), so the frame is full size,
        // dimmed and open to the mouse before the next show; the normal duration is then put back.
        animation->setDuration(0);
        startAnimation();
        animation->setDuration(kAnimationMs);
    }
    frame->hide();
    lessonView->setHtml(QStringLiteral("<!DOCTYPE html><html><head><title></title></head>"
                                       "<body style=\"background-color:#000000;\"></body></html>"),
                        QUrl());
    wheel->hide();
    emit deactivateButton();
}

QString EasyLearning::serviceAddress() const
{
    // Read from the settings on each call, so a changed address applies from the next page load or
    // link.
    return settings_manager::instance()->get_value(SETTINGS_ABOUT, QStringLiteral("lessons-site")).trimmed();
}

void EasyLearning::loadStartPage()
{
    const LessonStart start = lessonStartPage(m_lessonsFolder, language, serviceAddress());
    if (start.problem.isEmpty())
        lessonView->setUrl(start.url);
    else
        showProblem(start.problem);
}

// Only a link that stays in the panel returns true. A desktop link is handed to the system, and a
// refused one replaces the lesson with a problem page.
bool EasyLearning::allowLink(const QUrl &url)
{
    switch (lessonLinkKind(url, m_lessonsFolder, serviceAddress())) {
    case LessonLink::InPanel:
        return true;
    case LessonLink::Desktop:
        QDesktopServices::openUrl(url);
        return false;
    case LessonLink::Refused:
        break;
    }
    showProblem(tr("The lesson link %1 leads outside the lessons.").arg(url.toDisplayString()));
    return false;
}

void EasyLearning::showProblem(const QString &problem)
{
    qWarning().noquote() << "Lessons:" << problem;
    // The player shares the lesson view's place and may be showing, so it is emptied and hidden
    // before the problem page appears.
    videoView->resetPage();
    videoView->hide();
    lessonView->setHtml(lessonProblemPage(problem), QUrl());
    lessonView->show();
    wheel->hide();
}

} // namespace dj::view
