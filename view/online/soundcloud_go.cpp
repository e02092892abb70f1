/*
 * Runs a frameless popup that covers the main window and starts SoundCloud sign-ins from its
 * buttons. The constructor builds a background and a frame holding two overlapping pages, then
 * listens to the streaming client and to the main window's events. showSignin borrows the widget
 * of the settings' connect page, asks it for access and sets m_pending; the widget's signals then
 * clear that flag, ask again or emit refreshGo. syncWithParent keeps size and position in step
 * with the main window, and hiding the popup also emits refreshGo.
 */
#include "view/online/soundcloud_go.h"

#include "common/settings_manager.h"
#include "common/settings_panel.h"
#include "online/net/accounts.h"
#include "online/net/service_connection.h"
#include "online/soundcloud/soundcloud_streaming.h"
#include "view/buttons/svg_button.h"
#include "view/connect/soundcloud_widget.h"
#include "view/tour/tour_widgets.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace dj::view {

namespace {

const char kLabelStyle[] = "QLabel { font-family: roboto; font-size: 13px; color: #b3b3b3; }";
const char kWhite[] = " QLabel { color: white; }";
// The later plain rule gives border and text their orange. The disabled rule keeps its own greys
// all the same, because a rule with a state is more specific than one without.
const char kButtonStyle[] =
    "QPushButton { background-color: #191919; border: 1px solid; border-radius: 1px; padding: 6px;"
    " font-family: roboto; font-weight: bold; font-size: 12px; }"
    "QPushButton:pressed { background-color: #141414; color: #4C4C4C; }"
    "QPushButton:disabled { border-color: #111111; color: #4C4C4C; background-color: rgba(38, 38, 38, 50%); }"
    "QPushButton { border-color: #f87d00; color: #f87d00; }"
    "QPushButton:hover { background-color: #f87d00; color: #ffffff; }";

QString tr(const char *text)
{
    return QCoreApplication::translate("SoundcloudGo", text);
}

// A width of 0 leaves the label at its natural size without wrapping; a positive one fixes the
// width and wraps the text. The rich text format is forced so that the tags and inline images are
// interpreted.
QLabel *heading(const QString &html, const QString &style, QWidget *parent, int width)
{
    auto *label = new QLabel(html, parent);
    label->setStyleSheet(style);
    label->setTextFormat(Qt::RichText);
    if (width > 0) {
        label->setFixedWidth(width);
        label->setWordWrap(true);
    }
    return label;
}

} // namespace

SoundcloudGo::SoundcloudGo(QWidget *mainWindow) : QMainWindow(mainWindow), m_mainWindow(mainWindow)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // Lets the main window show through wherever nothing opaque is painted.
    setAttribute(Qt::WA_TranslucentBackground);
    m_parentCentre = mainWindow->mapToGlobal(mainWindow->rect().center());

    m_background = new QWidget(this);
    auto *backgroundLayout = new QGridLayout(m_background);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);
    backgroundLayout->setSpacing(0);
    backgroundLayout->addWidget(new EasyBackground(m_background), 0, 0);

    m_frame = new QWidget(this);
    m_frame->setObjectName(QStringLiteral("soundcloudGoFrame"));
    m_frame->setFixedSize(800, 600);
    // The leading dot limits the rule to plain QWidget objects, so labels, buttons and other
    // subclasses are not matched by it.
    m_frame->setStyleSheet(QStringLiteral(".QWidget { background-color: none; border: none; }"));
    m_frame->hide();
    auto *frameLayout = new QGridLayout(m_frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    // Keeps row 0 at least 3 pixels high and column 1 at least 18 wide, which holds the close
    // button in row 1, column 0 away from the frame's top right corner.
    auto *spacer = new QWidget(m_frame);
    spacer->setFixedSize(18, 3);
    spacer->setStyleSheet(QStringLiteral("background-color: none; border: none;"));
    frameLayout->addWidget(spacer, 0, 1);
    m_upsell = new QWidget(m_frame);
    m_upsell->setObjectName(QStringLiteral("soundcloudGoUpsell"));
    m_upsell->setStyleSheet(QStringLiteral("background: black;"));
    m_signin = new QWidget(m_frame);
    m_signin->setObjectName(QStringLiteral("soundcloudGoSignin"));
    m_signin->setStyleSheet(QStringLiteral("background: black;"));
    auto *signinLayout = new QGridLayout(m_signin);
    signinLayout->setContentsMargins(0, 0, 0, 0);
    signinLayout->setSpacing(0);
    // Both pages fill the same cells, and siblings created later lie on top: the sign-in page
    // covers the upsell page, and the close button, created after both, stays above them.
    frameLayout->addWidget(m_upsell, 0, 0, 2, 2);
    frameLayout->addWidget(m_signin, 0, 0, 2, 2);
    m_close = new SvgButton(m_frame);
    m_close->setObjectName(QStringLiteral("soundcloudGoClose"));
    m_close->setFixedSize(24, 24);
    m_close->setSvg(QStringLiteral(":/help/res/help/close_help.svg"), false, false, 1.0f, true, 0);
    frameLayout->addWidget(m_close, 1, 0, Qt::AlignRight | Qt::AlignTop);

    // The first sync works on the background and the frame, so both must exist by now.
    syncWithParent();
    m_go = true;
    buildUpsellPage();
    // Both pages are hidden along with the window, so none is left over for the next opening.
    // Hiding the window leads to hideEvent, which emits refreshGo.
    connect(m_close, &SvgButton::clicked, this, [this] {
        m_upsell->hide();
        m_signin->hide();
        hide();
    });
    connect(SoundcloudStreaming::instance().get(), &SoundcloudStreaming::showUpsell, this, &SoundcloudGo::showUpsell);
    mainWindow->installEventFilter(this);
}

// Events are ignored while the popup is hidden, since showEvent catches up. The event is only
// watched, and the result of the base class is passed on, so the main window still handles its own
// moves and resizes.
bool SoundcloudGo::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_mainWindow && isVisible() && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        syncWithParent();
    return QMainWindow::eventFilter(watched, event);
}

QPushButton *SoundcloudGo::orangeButton(const QString &text)
{
    auto *button = new QPushButton(text, m_upsell);
    button->setFixedSize(180, 30);
    button->setStyleSheet(QLatin1String(kButtonStyle));
    return button;
}

// Fills a single grid column from top to bottom. The logo, title and description take two rows
// each, 0 to 5, the four check lines take rows 6 to 9, and the buttons rows 10 to 12; row carries
// the count on, so another check line moves the buttons down by itself.
void SoundcloudGo::buildUpsellPage()
{
    auto *layout = new QGridLayout(m_upsell);
    const Qt::Alignment centre = Qt::AlignHCenter | Qt::AlignVCenter;
    auto *logo = new EasyImage(m_upsell);
    logo->setSvg(QStringLiteral(":/browser/logo_sbs.svg"), false);
    layout->addWidget(logo, 0, 0, 2, 1, centre);
    const QString white = QLatin1String(kLabelStyle) + QLatin1String(kWhite);
    layout->addWidget(heading(QStringLiteral("<h1 align=\"center\">%1</h1>").arg(tr("Thank you for using SoundCloud")),
                              white, m_upsell, 0),
                      2, 0, 2, 1, centre);
    auto *description = heading(
        QStringLiteral("<h2 align=\"center\">%1<img src=\":/browser/go_indicator.svg\"></h2>")
            .arg(tr("Discover and mix millions of underground and premium tracks with QUAVEX and SoundCloud ")),
        QLatin1String(kLabelStyle), m_upsell, 600);
    description->setAlignment(Qt::AlignCenter);
    layout->addWidget(description, 4, 0, 2, 1, centre);
    const char *checks[] = {"Access the world's largest streaming catalog", "Instantly pull in your SoundCloud library",
                            "Stream in high quality audio", "Unlock Go+ for half the price with a Pro Unlimited account"};
    int row = 6;
    for (const char *check : checks)
        layout->addWidget(heading(QStringLiteral("<h2 align=\"left\"><img src=\":/browser/checkmark.svg\">&nbsp;&nbsp;&nbsp;%1</h2>")
                                      .arg(tr(check)),
                                  white, m_upsell, 600),
                          row++, 0, 1, 1, centre);
    QPushButton *signIn = orangeButton(tr("Sign in to SoundCloud Go+"));
    QPushButton *trial = orangeButton(tr("Try it free for 30 days"));
    QPushButton *learn = orangeButton(tr("Learn more"));
    signIn->setObjectName(QStringLiteral("soundcloudGoSignIn"));
    trial->setObjectName(QStringLiteral("soundcloudGoTrial"));
    learn->setObjectName(QStringLiteral("soundcloudGoLearnMore"));
    layout->addWidget(signIn, row++, 0, 1, 1, centre);
    layout->addWidget(trial, row++, 0, 1, 1, centre);
    layout->addWidget(learn, row, 0, 1, 1, centre);
    // The two buttons differ only in the flag: true is a plain Go+ sign-in, false the trial, which
    // makes the profile handler in showSignin insist on a high tier account.
    connect(signIn, &QPushButton::released, this, [this] { showSignin(true); });
    connect(trial, &QPushButton::released, this, [this] { showSignin(false); });
    connect(learn, &QPushButton::released, this, [] {
        // The connection lives just for this click, so the page is looked up anew each time, and
        // the alert appears when none is configured.
        net::ServiceConnection page(QStringLiteral("SoundCloud"), QStringLiteral("SC-dj-page"));
        if (page.isConfigured())
            QDesktopServices::openUrl(page.baseUrl());
        else
            page.alert(QCoreApplication::translate("SoundcloudGo", "SoundCloud is not configured"));
    });
}

void SoundcloudGo::showUpsell()
{
    // The sign-in page lies above the upsell page and would cover it if it stayed visible.
    m_signin->hide();
    m_upsell->show();
    if (!isVisible())
        show();
}

// Does not store what it finds: showSignin does that once it has connected the signals. The
// guarded pointer turns null if the widget is destroyed, after which it is searched for again.
// Returns null while the connect page or its widget does not exist.
SoundCloudWidget *SoundcloudGo::connectWidget()
{
    if (m_connectWidget)
        return m_connectWidget;
    settings_panel *page = settings_manager::instance()->get_panel(SETTINGS_CONNECT);
    return page ? page->findChild<SoundCloudWidget *>() : nullptr;
}

// The first result after showSignin only clears m_pending, and later ones emit refreshGo. If
// featuresUpdated arrives twice after one request, the first is swallowed and the second
// refreshes.
void SoundcloudGo::absorbOrRefresh()
{
    if (m_pending)
        m_pending = false;
    else
        emit refreshGo();
}

void SoundcloudGo::showSignin(bool go)
{
    m_go = go;
    const net::Accounts *accounts = net::accounts();
    const bool signedIn = accounts && accounts->isSoundCloudLoggedIn();
    // Read before the pointer is stored further down, so the signals are connected once per widget
    // and not on each sign-in, which would run the handlers several times.
    const bool firstTime = !m_connectWidget;
    SoundCloudWidget *widget = connectWidget();
    // The argument is true only for a trial request by a user who is already signed in; a Go+
    // sign-in and a trial without a login both pass false.
    if (widget)
        widget->requestAccess(!go && signedIn);
    if (widget) {
        // Adding the container to this layout makes it a child of the sign-in page, taking it away
        // from its former parent. The cast holds because the constructor gave the page a grid
        // layout.
        static_cast<QGridLayout *>(m_signin->layout())->addWidget(widget->containerWidget(), 0, 0);
        if (firstTime) {
            m_connectWidget = widget;
            // A trial request without a high tier account does not count as a result: while
            // pending it is asked for again, now with the login state of the moment, and otherwise
            // it is ignored. A Go+ request or a high tier account goes on to absorbOrRefresh.
            connect(widget, &SoundCloudWidget::ProfileUpdated, this, [this] {
                const net::Accounts *current = net::accounts();
                if (!(current && current->isSoundCloudHighTier()) && !m_go) {
                    if (m_pending)
                        showSignin(false);
                    return;
                }
                absorbOrRefresh();
            }, Qt::DirectConnection);
            connect(widget, &SoundCloudWidget::loginCanceled, this, &SoundcloudGo::absorbOrRefresh, Qt::DirectConnection);
            connect(widget, &SoundCloudWidget::featuresUpdated, this, &SoundcloudGo::absorbOrRefresh, Qt::DirectConnection);
            // Disconnecting in the middle of a request starts over as a plain Go+ sign-in; with no
            // request pending it has no effect here.
            connect(widget, &SoundCloudWidget::disconnectButtonClicked, this, [this] {
                if (m_pending)
                    showSignin(true);
            }, Qt::DirectConnection);
        }
    }
    // Set last, so a signal emitted during requestAccess still meets the state left by the
    // previous request.
    m_pending = true;
}

// Size and position are checked apart. The centre is in the main window's own coordinates, so a
// move leaves it alone and only the screen rectangle reveals it. For a 1280 x 800 window the
// centre is (639, 399), which puts the 800 x 600 frame at (240, 100).
void SoundcloudGo::syncWithParent()
{
    const QPoint centre = m_mainWindow->rect().center();
    const QRect screenRect(m_mainWindow->mapToGlobal(QPoint(0, 0)), m_mainWindow->size());
    if (centre != m_parentCentre) {
        m_background->setFixedSize(m_mainWindow->size());
        setFixedSize(m_mainWindow->size());
        m_parentCentre = centre;
        QRect frameRect = m_frame->geometry();
        frameRect.setSize(m_frame->size());
        frameRect.moveCenter(centre);
        m_frame->setGeometry(frameRect);
    }
    if (screenRect != m_parentRect) {
        m_parentRect = screenRect;
        move(screenRect.topLeft());
    }
}

void SoundcloudGo::showEvent(QShowEvent *event)
{
    // The main window may have moved or been resized while the popup was hidden and its events
    // were ignored.
    syncWithParent();
    QMainWindow::showEvent(event);
    m_frame->show();
}

void SoundcloudGo::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    m_frame->hide();
    // Emitted directly and not through absorbOrRefresh, so a pending request does not hold this
    // refresh back.
    emit refreshGo();
}

} // namespace dj::view
