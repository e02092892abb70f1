/*
 * Shows a frameless credits window whose names scroll by on a timer. The constructor builds the
 * banner, the text panel and the footer and connects the timer to tick; showEvent starts the timer
 * and hideEvent stops it. Each tick keeps the window centred on its parent and counts towards the
 * next scroll of one pixel. A mouse release hides the window without destroying it, so a later
 * show goes on from the scroll offset it had.
 */
#include "settings/about/credits.h"

#include "settings/about/about_widgets.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

constexpr int kTicksPerPixel = 30;

// The sections of the credits: heading and names.
struct CreditsSection
{
    const char *heading;
    // Entries are HTML and reach the page unescaped: markup in them works, and a literal "&" or
    // "<" must be written as an entity.
    QStringList names;
};

QString creditsHtml()
{
    const CreditsSection sections[] = {
        {"QUAVEX Software",
         {QStringLiteral("<b>&quot;Sparrow&quot;</b> Ilinca Vaduva"), QStringLiteral("<b>&quot;Knob&quot;</b> Tomas Brandt"),
          QStringLiteral("Maren Solberg")}},
        {"CORE Team", {QStringLiteral("Aurel Moraru"), QStringLiteral("Hanna Lindqvist"), QStringLiteral("Pavel Dorn")}},
        {"QUAVEX Team",
         {QStringLiteral("Iris Calder"), QStringLiteral("Jonas Weber"), QStringLiteral("Lucia Ferrante"),
          QStringLiteral("Radu Ionescu")}},
        {"Data Scientist", {QStringLiteral("Emil Novak"), QStringLiteral("Sofia Marin")}},
        {"Graphic design", {QStringLiteral("Dana Petrescu")}},
        {"Quality Assurance", {QStringLiteral("Victor Albu")}},
        {"QUAVEX Contributors",
         {QStringLiteral("Ada Blum"), QStringLiteral("Bogdan Stan"), QStringLiteral("Clara Voss"),
          QStringLiteral("Dorian Grey"), QStringLiteral("Elena Rusu"), QStringLiteral("Felix Hart"),
          QStringLiteral("Greta Lund"), QStringLiteral("Hugo Mares"), QStringLiteral("Ines Costa"),
          QStringLiteral("Julian Fox"), QStringLiteral("Karin Holm"), QStringLiteral("Liviu Toma"),
          QStringLiteral("Mara Ilie"), QStringLiteral("Nils Berg"), QStringLiteral("Olga Serban"),
          QStringLiteral("Petra Kay"), QStringLiteral("Quentin Roy")}},
    };
    QString html = QStringLiteral(
        "<html><body bgcolor=#1a1a1a text=white><font color=#b3b3b3><div align=center><br/><br/>");
    bool first = true;
    for (const CreditsSection &section : sections) {
        html += QStringLiteral("<h3>") + QLatin1String(section.heading) + QStringLiteral("</h3>");
        if (first)
            html += QStringLiteral("<br/>");
        first = false;
        for (const QString &name : section.names)
            html += name + QStringLiteral("<br/>");
        html += QStringLiteral("<br/>");
    }
    html += QStringLiteral("<h2>Thank you, DJs, for your support and enthusiasm! QUAVEX: mix what moves you.</h2>");
    return html + QStringLiteral("<br/><br/></div></font></body></html>");
}

} // namespace

Credits::Credits(QWidget *parent, const QString &version)
    : QMainWindow(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_creditsText(nullptr)
{
    setFixedSize(410, 440);
    auto *content = new QWidget(this);
    content->move(0, 0);
    content->setStyleSheet(QStringLiteral("background: black;"));
    // The content is 5 pixels smaller than the window each way, which leaves a strip at the right
    // and bottom for the shadow set further down.
    content->setFixedSize(405, 435);
    auto *layout = new QVBoxLayout(content);
    layout->setAlignment(Qt::AlignTop);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *banner = new Banner(content, 30);
    banner->setFixedHeight(220);
    banner->setStyleSheet(QStringLiteral("background-color: black;"));
    // The row is laid out on the banner itself, so its labels share the widget that paints the
    // logo and sit at its bottom edge.
    auto *bannerRow = new QHBoxLayout(banner);
    bannerRow->setAlignment(Qt::AlignBottom);
    bannerRow->setContentsMargins(20, 10, 20, 10);
    const QFont labelFont = dj::robotoFont(12, 25, false);
    auto *versionLabel = new QLabel(tr("Version: %1").arg(version), banner);
    versionLabel->setFont(labelFont);
    versionLabel->setStyleSheet(QStringLiteral("QLabel {color: #7f7f7f; padding-left: 10px;}"));
    bannerRow->addWidget(versionLabel);
    auto *legal = new QLabel(banner);
    legal->setFont(labelFont);
    legal->setText(QStringLiteral("<a href = \"") + dj::maker_address::site()
                   + QStringLiteral("privacy-policy/?utm_source=quavex&utm_medium=credit\" style=\"color: #7f7f7f; "
                                    "text-decoration: underline;\">")
                   + tr("Legal information") + QStringLiteral("</a>"));
    legal->setStyleSheet(QStringLiteral("QLabel {color: #7f7f7f;}"));
    legal->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    // The address is a setting: it opens only through the checked opener.
    connect(legal, &QLabel::linkActivated, this, [](const QString &link) { dj::openAboutLink(link); });
    bannerRow->addWidget(legal);
    layout->addWidget(banner);

    auto *panel = new QWidget(content);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setAlignment(Qt::AlignTop);
    // The banner's 220 and these 175 make 395 of the content's 435 pixels, which leaves 40 for the
    // footer.
    panel->setFixedHeight(175);
    panel->setStyleSheet(QStringLiteral("background-color: #1a1a1a;"));
    auto *title = new QLabel(tr("CREDITS"), panel);
    title->setFont(dj::robotoFont(13, 87, true));
    title->setStyleSheet(QStringLiteral("QLabel {color: #b3b3b3; padding-left: 20px; padding-top: 10px;}"));
    panelLayout->addWidget(title);
    m_creditsText = new QTextEdit(panel);
    // Being disabled keeps the wheel and the keyboard from moving the text, so tick alone scrolls
    // it.
    m_creditsText->setEnabled(false);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    m_creditsText->setSizePolicy(policy);
    // Far taller than its panel, the text widget overflows and is clipped there. tick reads this
    // same minimum height as the length of its scroll loop, so changing it changes the loop too.
    m_creditsText->setMinimumSize(0, 1200);
    m_creditsText->setFont(dj::robotoFont(11, 87, true));
    m_creditsText->setAcceptDrops(false);
    m_creditsText->setFrameShape(QFrame::NoFrame);
    m_creditsText->setFrameShadow(QFrame::Plain);
    m_creditsText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_creditsText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_creditsText->setLineWrapMode(QTextEdit::WidgetWidth);
    m_creditsText->setReadOnly(true);
    m_creditsText->setTextInteractionFlags(Qt::NoTextInteraction);
    m_creditsText->setHtml(creditsHtml());
    m_creditsText->show();
    panelLayout->addWidget(m_creditsText);
    layout->addWidget(panel);

    auto *footer = new QLabel(tr("Copyright © 2026 the QUAVEX developers. All rights reserved."), content);
    footer->setFont(labelFont);
    footer->setStyleSheet(QStringLiteral("QLabel {color: #7f7f7f; padding-left: 29px; padding-top: 13px;}"));
    layout->addWidget(footer);

    // Pixels the content does not cover become transparent, so the strip can show the shadow over
    // what lies beneath when the screen is composited.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(9);
    shadow->setColor(QColor(0, 0, 0, 160));
    shadow->setOffset(4, 4);
    setGraphicsEffect(shadow);

    // Only the reference for tick is stored here; the window is not moved until the parent's
    // centre differs from it.
    m_pageCentre = pageCentre();
    connect(&m_scrollTimer, &QTimer::timeout, this, &Credits::tick);
}

QPoint Credits::pageCentre() const
{
    const QWidget *page = parentWidget();
    // Global coordinates are needed because this is a top-level window, whose geometry is relative
    // to the screen. Without a parent the answer is the same null point each time, so tick never
    // moves the window.
    return page ? page->mapToGlobal(page->rect().center()) : QPoint();
}

void Credits::tick()
{
    const QPoint centre = pageCentre();
    const int height = m_creditsText->minimumHeight();
    if (centre != m_pageCentre) {
        m_pageCentre = centre;
        QRect frame = geometry();
        frame.moveCenter(centre);
        setGeometry(frame);
    }
    // The count is compared before it is raised, so from 0 the 31st tick scrolls: about 31 ms a
    // pixel at the timer's 1 ms interval.
    if (m_tickCount++ >= kTicksPerPixel) {
        m_creditsText->scroll(0, -1);
        m_tickCount = 0;
        ++m_scrollOffset;
    }
    // With a height of 1200 the jump comes at offset 1080: the text moves down by 1200 and the
    // offset becomes -120, which is 1080 - 1200, so offset and picture still agree. The text then
    // enters from 120 pixels below its first position.
    if (m_scrollOffset >= 0.9 * height) {
        m_creditsText->scroll(0, height);
        m_scrollOffset = int(-0.1 * height);
    }
}

void Credits::mouseReleaseEvent(QMouseEvent *event)
{
    hide();
    QMainWindow::mouseReleaseEvent(event);
}

void Credits::showEvent(QShowEvent *event)
{
    // Progress is counted in ticks, not in elapsed time, so timeouts that come late slow the
    // scroll and never make it jump.
    m_scrollTimer.start(1);
    QMainWindow::showEvent(event);
}

void Credits::hideEvent(QHideEvent *event)
{
    // Stopping here covers every way of hiding the window, not just the click, and spares a hidden
    // window its frequent ticks.
    m_scrollTimer.stop();
    QMainWindow::hideEvent(event);
}
