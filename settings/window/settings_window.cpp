/*
 * Shows the settings pages as tabs and drives them as one set. OK asks the pages for approval and
 * saves only when none refuses, Cancel reverts them first, and both end, like closing the window,
 * in saveAndHide. The page list is read from the tab widget each time, so it follows tabs that
 * come and go. The window's size is held within its parent or screen, and every resize works out
 * the tab style again, because the last tab's height depends on it.
 */
#include "settings/window/settings_window.h"

#include "common/app_settings.h"
#include "common/settings_panel.h"
#include "common/style_sheet.h"
#include "settings/window/vertical_tab_bar.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace dj {

namespace {
// The title's fixed height and the tab height that defaultTabStyle counts with. The 40px in
// defaultTabsStyleHead is the same measure written as text, so the two change together.
constexpr int tabHeight = 40;

const char titleStyle[] = "QLabel {background-color: #262626; color: white; font-size: 14px; font-weight: bold; "
                          "font-family: \"roboto\"; border: 1px solid #333333;}";
const char touchTitleStyle[] = "QLabel{color:white;font-size:24px; font-weight:bold; border-bottom: 2px solid "
                               "#333333;}";
// A style sheet spells the class dj::VerticalTabBar as dj--VerticalTabBar; if the class is renamed
// or moved to another namespace, these rules stop matching without any error.
const char touchTabsStyle[] =
    "QTabWidget{margin-top:100px;}QTabWidget::pane{background: #000000;border-left:1px solid "
    "#333333;border-top: 1px solid #333333;}QTabWidget::tab-bar {border-top: 1px solid #333333; top: "
    "30px;}dj--VerticalTabBar::tab {margin-right:10px; margin-bottom:25px; background: #000000;  "
    "min-width: 120px;max-height:25px; min-height:25;}dj--VerticalTabBar::tab:selected "
    "{background:qlineargradient(x1:0,y1:1,x2:1, y2:1, stop:0 #1c1a1e, stop:1 #499eb5) ; color: white;}";
// Breaks off in the middle of the last tab's height: defaultTabStyle puts the number here, and the
// tail continues with its unit.
const char defaultTabsStyleHead[] =
    "QWidget { background: #262626 }QTabWidget::pane {background: transparent; border: 1px solid #333333; "
    "margin-left: 2px;}dj--VerticalTabBar::tab {background: #262626; border-left: 1px solid #333333; "
    "border-right: 1px solid #333333; margin-right: 0px; margin-top: 0px; margin-bottom: 0px; width: 200px; "
    "height: 40px;}dj--VerticalTabBar::tab:hover {border-left: 1px solid #333333; border-right: 1px solid "
    "#333333; margin-right: 0px; margin-top: 0px; margin-bottom: 0px; width: 200px; height: "
    "40px;}dj--VerticalTabBar::tab:first {border-top: 1px solid #333333;}dj--VerticalTabBar::tab:last "
    "{border-bottom: 1px solid #333333; height: ";
const char defaultTabsStyleTail[] =
    "px}dj--VerticalTabBar::tab:first:selected {margin-left: 0;}dj--VerticalTabBar::tab:last:selected "
    "{margin-right: 0;}dj--VerticalTabBar::tab:only-one {margin: 0;}";
} // namespace

settings_window::settings_window(QWidget *parent)
    : settings_window_base(parent)
{
    setWindowFlag(Qt::FramelessWindowHint);
    auto *outer = new QVBoxLayout(this);
    m_frame = new QFrame(this);
    m_frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_frame->setLineWidth(0);
    m_frame->setGeometry(0, 0, 1024, 760);
    auto *inner = new QVBoxLayout(m_frame);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(2);
    m_title = new QLabel;
    m_tabs = new VerticalTabWidget;
    // QTabWidget requires its bar to be replaced before the first tab is added.
    m_tabs->setTabBar(new VerticalTabBar);
    limitSize();
    outer->addWidget(m_frame, 1);
    outer->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Expanding));
    setGeometry(0, 0, 400, 300);

    retranslate();
    m_title->setStyleSheet(QString::fromLatin1(titleStyle));
    QFont titleFont = m_title->font();
    titleFont.setLetterSpacing(QFont::PercentageSpacing, 125);
    m_title->setFont(titleFont);
    m_title->setFixedHeight(tabHeight);
    m_title->setContentsMargins(25, 10, 10, 10);
    inner->addWidget(m_title, 0);
    inner->addWidget(m_tabs, 10);

    // Promises Qt that paintEvent covers every pixel, which its black fill does; without that fill
    // old screen contents could remain visible.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // An explicit hide keeps a child window hidden when its parent is shown; a child that was
    // never hidden would appear along with the parent.
    hide();
}

void settings_window::addPanelTab(const QString &title, settings_panel *page)
{
    if (!page)
        return;
    m_tabs->addTab(page, title);
    m_tabs->setTabPosition(QTabWidget::West);
}

void settings_window::removePanelTab(settings_panel *page)
{
    // A null page and a page that is not a tab both give -1, and the call then does nothing.
    const int index = page ? m_tabs->indexOf(page) : -1;
    if (index >= 0)
        m_tabs->removeTab(index);
}

void settings_window::clearTabs()
{
    if (m_tabs->count() > 0)
        m_tabs->clear();
}

// Returns false and leaves the current tab alone when the page is null or not among the tabs.
bool settings_window::show_page(QWidget *page)
{
    const int index = page ? m_tabs->indexOf(page) : -1;
    if (index < 0)
        return false;
    m_tabs->setCurrentIndex(index);
    return true;
}

QString settings_window::touchTabStyle()
{
    return QString::fromLatin1(touchTabsStyle);
}

QString settings_window::defaultTabStyle(int tabWidgetHeight, int tabCount)
{
    // The last tab gets what the others leave, less 2 pixels. For a height of 600 and 8 tabs this
    // is 600 - 320 + 38 = 318; the other seven take 280, together 598.
    const int lastTabHeight = tabWidgetHeight - tabHeight * tabCount + 38;
    return QString::fromLatin1(defaultTabsStyleHead) + QString::number(lastTabHeight) +
           QString::fromLatin1(defaultTabsStyleTail);
}

void settings_window::updateTabStyle()
{
    const bool touched = app_settings::instance().touchUsed.load();
    common::setStyleSheetIfChanged(m_tabs, touched ? touchTabStyle()
                                                   : defaultTabStyle(m_tabs->height(), m_tabs->count()));
    // Only the touch style is set here; the title's usual style comes from the constructor.
    if (touched)
        common::setStyleSheetIfChanged(m_title, QString::fromLatin1(touchTitleStyle));
}

void settings_window::show_window(bool load)
{
    show();
    if (load) {
        // pages() returns a separate list, so a page that adds or removes tabs while loading does
        // not disturb the loop.
        for (settings_panel *page : pages())
            page->load_settings();
    }
    emit shown();
}

// The hidden signal goes out once on either path: saveAndHide sends it itself, hence the early
// return.
void settings_window::hide_window(bool save)
{
    if (save) {
        saveAndHide();
        return;
    }
    hide();
    emit hidden();
}

void settings_window::retranslate()
{
    m_title->setText(tr("SETTINGS"));
}

void settings_window::apply_settings()
{
    bool accepted = true;
    // Every page is asked, also after one has refused.
    for (settings_panel *page : pages())
        accepted = page->check_settings() && accepted;
    // One refusal leaves the window open and nothing saved, so the user can correct the value.
    if (accepted)
        saveAndHide();
}

// Reverting has to come before saveAndHide, which saves whatever the pages hold at that moment; in
// the other order the rejected edits would be stored.
void settings_window::cancel_settings()
{
    for (settings_panel *page : pages())
        page->revert_settings();
    saveAndHide();
}

// Listeners to hidden hear of a close as well, since it goes through saveAndHide before the base
// handles the event.
void settings_window::closeEvent(QCloseEvent *event)
{
    saveAndHide();
    QWidget::closeEvent(event);
}

// Escape cancels and Return applies, as in a dialog; Return on a focused
// button presses that button, and in a text field only ends the typing.
void settings_window::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        cancel_settings();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With no focused child both casts give null, and Return applies the settings.
        if (auto *button = qobject_cast<QPushButton *>(focusWidget()))
            button->click();
        else if (!qobject_cast<QLineEdit *>(focusWidget()))
            apply_settings();
        return;
    default:
        settings_window_base::keyPressEvent(event);
    }
}

void settings_window::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window inside a parent keeps the position it was given; only a top-level one is centred.
    if (parentWidget())
        return;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // With 1920 by 1080 pixels available from the origin and a window of 1024 by 760, the top
        // left corner lands at (448, 160).
        QRect placed = frameGeometry();
        placed.moveCenter(screen->availableGeometry().center());
        move(placed.topLeft());
    }
}

void settings_window::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 255));
}

void settings_window::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    limitSize();
    updateTabStyle();
}

// At ParentAboutToChange parentWidget() is still the old parent, and at ParentChange it is already
// the new one. The event filter is therefore taken off the one and put on the other, and
// eventFilter hears the resizes of the current parent.
bool settings_window::event(QEvent *event)
{
    // The limit follows the parent, also while this window is hidden.
    if (event->type() == QEvent::ParentAboutToChange && parentWidget())
        parentWidget()->removeEventFilter(this);
    else if (event->type() == QEvent::ParentChange && parentWidget())
        parentWidget()->installEventFilter(this);
    return settings_window_base::event(event);
}

bool settings_window::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        limitSize();
    // The parent's resize is only observed; the base decides whether the event is consumed.
    return settings_window_base::eventFilter(watched, event);
}

void settings_window::limitSize()
{
    // In the second branch this-> is needed, because the new variable screen already hides the
    // function of that name in its own initialiser.
    if (const QWidget *parent = parentWidget())
        setMaximumSize(parent->size());
    else if (const QScreen *screen = this->screen())
        setMaximumSize(screen->availableGeometry().size());
}

// The event's position is in window coordinates while the tab widget lies inside m_frame, so its
// origin is mapped to the window before the two are compared.
bool settings_window::inTabArea(const QMouseEvent *event) const
{
    return QRect(m_tabs->mapTo(this, QPoint(0, 0)), m_tabs->size()).contains(event->pos());
}

// A click that a page ignores travels up to this window. Holding back those over the tab widget
// keeps them from the base's handling, while clicks on the title still reach it.
void settings_window::mousePressEvent(QMouseEvent *event)
{
    if (!inTabArea(event))
        settings_window_base::mousePressEvent(event);
}

void settings_window::mouseReleaseEvent(QMouseEvent *event)
{
    if (!inTabArea(event))
        settings_window_base::mouseReleaseEvent(event);
}

void settings_window::mouseMoveEvent(QMouseEvent *event)
{
    if (!inTabArea(event))
        settings_window_base::mouseMoveEvent(event);
}

// The pages in tab order; a tab whose widget is not a settings_panel is left out.
QList<settings_panel *> settings_window::pages() const
{
    QList<settings_panel *> result;
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (auto *page = qobject_cast<settings_panel *>(m_tabs->widget(i)))
            result.append(page);
    }
    return result;
}

void settings_window::saveAndHide()
{
    // Hiding comes first, so the window is out of sight while the pages write. The second hide
    // below matters only if a save has shown the window again.
    hide();
    for (settings_panel *page : pages())
        page->save_settings();
    // The active mark is class-wide, so a static call puts it back on the first tab without
    // reaching for the bar.
    VerticalTabBar::setTabBarClicked(0);
    hide();
    emit hidden();
}

} // namespace dj
