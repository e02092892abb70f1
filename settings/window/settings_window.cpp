#include "settings/window/settings_window.h"

#include "common/settings_panel.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

namespace dj {

namespace {
constexpr int titleHeight = 40;
constexpr qreal standardDpi = 96.0;
} // namespace

settings_window::settings_window(QWidget *parent)
    : settings_window_base(parent)
    , m_title(new QLabel)
    , m_tabs(new QTabWidget)
{
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_OpaquePaintEvent);

    auto *frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLineWidth(0);
    auto *inner = new QVBoxLayout(frame);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(2);

    m_title->setFixedHeight(titleHeight);
    m_title->setContentsMargins(25, 10, 10, 10);
    m_title->setStyleSheet(QStringLiteral("QLabel {background-color: #262626; color: white; font-weight: bold;}"));
    retranslateTitle();
    m_tabs->setTabPosition(QTabWidget::West);
    inner->addWidget(m_title, 0);
    inner->addWidget(m_tabs, 10);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame, 1);

    setGeometry(0, 0, 400, 300);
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
    const int index = page ? m_tabs->indexOf(page) : -1;
    if (index >= 0)
        m_tabs->removeTab(index);
}

void settings_window::clearTabs()
{
    if (m_tabs->count() > 0)
        m_tabs->clear();
}

void settings_window::restyleTabs()
{
    const int count = m_tabs->count();
    const QScreen *screen = this->screen();
    const qreal scale = screen ? screen->logicalDotsPerInch() / standardDpi : 1.0;
    const int tabHeight = count > 0 ? qMax(1, int(height() / count / qMax(scale, 0.1))) : titleHeight;
    m_tabs->setStyleSheet(QStringLiteral("QTabWidget::pane { background: black; border: 1px solid #333333; }"
                                         "QTabBar::tab { background: #262626; color: white; width: 200px; "
                                         "max-height: %1px; }"
                                         "QTabBar::tab:selected { background: black; }")
                              .arg(tabHeight));
}

void settings_window::showWindow(bool load)
{
    show();
    if (load) {
        for (settings_panel *page : pages())
            page->load_settings();
    }
    emit shown();
}

void settings_window::closeWindow(bool save)
{
    if (save) {
        saveAndHide();
        return;
    }
    hide();
    emit hidden();
}

void settings_window::retranslateTitle()
{
    m_title->setText(tr("SETTINGS"));
}

void settings_window::apply_settings()
{
    bool accepted = true;
    // Every page is asked, also after one has refused.
    for (settings_panel *page : pages())
        accepted = page->check_settings() && accepted;
    if (accepted)
        saveAndHide();
}

void settings_window::cancel_settings()
{
    for (settings_panel *page : pages())
        page->revert_settings();
    saveAndHide();
}

void settings_window::closeEvent(QCloseEvent *event)
{
    saveAndHide();
    QWidget::closeEvent(event);
}

void settings_window::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void settings_window::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    restyleTabs();
}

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
    hide();
    for (settings_panel *page : pages())
        page->save_settings();
    if (m_tabs->count() > 0)
        m_tabs->setCurrentIndex(0);
    emit hidden();
}

} // namespace dj
