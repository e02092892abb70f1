/*
 * Covers the main window with a frameless overlay whose three by three grid of panels is resized
 * so that the centre cell lies exactly over one help topic, and a balloon takes the place of one
 * outer row or column. Hover moves drive it: the pointer is tested against regions of topics and
 * balloon, and the result opens a topic, clears it or closes the overlay. The grid decides the
 * balloon's size, so the balloon wraps its text and places its box while painting, and the overlay
 * then measures it to learn where the pointer may rest. Topics have to be set before a hover can
 * find one.
 */
#include "view/tour/help_overlay.h"

#include "common/maker_address.h"
#include "platform/window_compositing.h"
#include "view/window/gui_view.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHoverEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace dj::view {

namespace {

// The alpha values run to 255: 50 dims the main window visibly, while the 2 of the hint styles
// leaves it looking practically unchanged.
const char *const panelStyle = "background-color: rgba(255, 255, 255, 50);";
const char *const hintPanelStyle = "background-color: rgba(255, 255, 255, 2);";
const char *const highlightStyle = "background-color: rgba(0, 0, 0, 20); border: 3px solid #367da2;";
const char *const hintHighlightStyle = "background-color: rgba(0, 0, 0, 2); border: 0px;";

// The room under which a topic near the window's top or bottom edge gets its
// balloon below or above it.
constexpr int edgeRoom = 250;

// The side of the topic on which the balloon lies. The overlay uses it to pick the grid cells and
// the balloon uses it to draw its pointer, so both must reach the same answer.
enum class Side { Below, Above, Right, Left };

// Below, above, right or left of the anchor: toward the most room, but never
// beside a topic near the top or the bottom edge.
Side balloonSide(int bottomEdge, int topEdge, int height, int roomLeft, int roomRight, int roomTop, int roomBottom)
{
    // On a tie the order of the tests decides: below, above, right, left. In a window 800 high, a
    // topic with its bottom edge at 130 gets its balloon below even if there is more room to the
    // right, as 130 is less than 250; one with its top edge at 600 gets it above, as 600 exceeds
    // 800 - 250.
    const int largest = std::max({roomLeft, roomRight, roomTop, roomBottom});
    if (bottomEdge < edgeRoom || roomBottom == largest)
        return Side::Below;
    if (topEdge > height - edgeRoom || roomTop == largest)
        return Side::Above;
    if (roomRight == largest)
        return Side::Right;
    return Side::Left;
}

// Where the box starts along the balloon: centred on the anchor where it fits.
int boxStart(int centre, int length, int extent, int start, int end)
{
    // With a length of 200 in an extent of 1000, a centre of 400 gives 300. A topic from 40 to 80
    // has its centre at 60, which would give -40, so the box starts at 20, half way between the
    // edge and the topic. A topic from 930 to 970 would push the box to 1050, so it starts at 985
    // - 200 = 785.
    const int half = length / 2;
    const int centred = centre - half;
    if (centred > 0 && centre + half < extent)
        return centred;
    if (centred < 0 && start / 2 + length < extent)
        return start / 2;
    if (centre + half > extent && (end + extent) / 2 - length > 0)
        return (end + extent) / 2 - length;
    return (extent - end + start) / 2;
}

// Three pixels on every side make room for the 3px border of the highlight style, so the frame
// surrounds the topic instead of covering it. A 40 by 20 rectangle at (100, 50) becomes 46 by 26
// at (97, 47).
QRect grown(const QRect &rect)
{
    return rect.adjusted(-3, -3, 3, 3);
}

} // namespace

SuperLabel::SuperLabel(QWidget *parent)
    : QLabel(parent)
{
    connect(this, &QLabel::linkActivated, this, [this](const QString &link) {
        // Only web and file addresses open; another is ignored.
        if (!openAboutLink(link)) {
            qWarning().noquote() << "Help: link not opened:" << link;
            emit linkNotOpened(link);
        }
        // Set for a link that failed to open as well, so that the same click does not close help
        // mode before the note about the link can be read.
        linkClicked = true;
    });
}

void SuperLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class has to run first: it emits linkActivated from within this call, and the flag
    // tested below is set by that signal's handler.
    QLabel::mouseReleaseEvent(event);
    if (!linkClicked)
        emit hideBalloon();
    else
        linkClicked = false;
}

Balloon::Balloon(QWidget *parent)
    : QWidget(parent)
    , label(nullptr)
    , scrollArea(new QScrollArea(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setAlignment(Qt::AlignTop);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    label = new SuperLabel(scrollArea);
    label->setStyleSheet(QStringLiteral("QLabel {color: #ffffff; font-size: 12px;}"));
    label->setWordWrap(true);
    // With external links switched on, QLabel would open them itself and not emit linkActivated,
    // which the label's own handler depends on.
    label->setOpenExternalLinks(false);
    scrollArea->setWidget(label);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A disabled bar takes no wheel events, so a sideways wheel movement cannot shift the text out
    // of its box.
    scrollArea->horizontalScrollBar()->setEnabled(false);
    scrollArea->horizontalScrollBar()->hide();
    // The hidden bar keeps its range, so a text taller than the area can still be scrolled with
    // the wheel.
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    layout->addWidget(scrollArea);

    connect(label, &SuperLabel::hideBalloon, this, &Balloon::hideBalloon);
    connect(label, &SuperLabel::linkNotOpened, this, [this](const QString &link) {
        // The link is escaped because the note is joined to a text shown as HTML. The topic is
        // then set again with the same anchor, which measures the longer text and makes the next
        // paint lay the balloon out anew. A further failed click appends another note.
        const QString note = tr("No program opened this link: %1").arg(linkTarget(link)).toHtmlEscaped();
        setTopic(anchor, label->text() + QStringLiteral("<br><br>") + note);
        update();
        emit grown();
    });
}

QString Balloon::text() const
{
    return label->text();
}

void Balloon::setHintMode(bool on)
{
    hintMode = on;
}

// Measures the text and sizes the scroll area and box for it. It runs twice for a topic: once when
// the overlay picks it, with whatever size the balloon had before, and again from paintEvent once
// the grid has given the balloon its real size.
void Balloon::setTopic(const QRect &anchorRect, const QString &text)
{
    const int h = height();
    const int w = width();
    // The 30 pixels are the 15-pixel padding on both sides of the text. A balloon no larger than
    // that has no usable width yet, so the label's earlier limits stay until the paint that
    // follows.
    if (h > 30 && w > 30) {
        label->setMaximumWidth(w - 30);
        label->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    // Undoes the minimum left by setFixedSize at the previous call; otherwise a short text after a
    // long one would keep the long one's size.
    label->setMinimumSize(0, 0);
    label->setText(text);
    label->adjustSize();
    // A text taller than the room scrolls.
    if (h > 30 && h < label->height() + 40)
        scrollArea->setFixedSize(label->width() + 10, h - 30);
    else
        scrollArea->setFixedSize(label->size() + QSize(10, 10));
    label->setFixedSize(label->size());
    boxSize = label->size() + QSize(30, 30);
    anchor = anchorRect;
    // No painted balloon has this size, so the next paint is forced to lay out again even if the
    // balloon's size did not change.
    laidOutSize = QSize(0, 0);
}

// Mixes overlay and balloon coordinates without converting, which works because the balloon spans
// a full row or column. Above and left of a topic it starts at the overlay's origin; below, it
// starts at the overlay's left edge and its own top is the topic's bottom edge; to the right, it
// starts at the overlay's top and its own left is the topic's right edge. Placing it in other
// cells would break these positions.
void Balloon::layoutBalloon()
{
    const QWidget *parent = parentWidget();
    const int pw = parent->width();
    const int ph = parent->height();
    const int sw = boxSize.width();
    const int sh = boxSize.height();
    const int ax = anchor.x();
    const int ay = anchor.y();
    const int ar = ax + anchor.width() - 1;
    const int ab = ay + anchor.height() - 1;
    const int acx = ax + anchor.width() / 2;
    const int acy = ay + anchor.height() / 2;

    // These arguments must match the ones showTopicAt takes from its panel sizes, or the pointer
    // would be drawn for a side other than the one the balloon occupies.
    const Side side = balloonSide(ab, ay, ph, ax, pw - ar - 1, ay, ph - ab - 1);
    const bool horizontal = side == Side::Below || side == Side::Above;
    const int pos = horizontal ? boxStart(acx, sw, width(), ax, ar) : boxStart(acy, sh, height(), ay, ab);

    // The filled pointer reaches one pixel further into the box than the outline, 13 against 12,
    // and so wipes out the box border at its base. The outline is left open there, so that pointer
    // and box look like one shape.
    QPolygon fill;
    QPolygon outline;
    switch (side) {
    case Side::Below:
        box = QRect(pos, 12, sw, sh);
        tip = QPoint(acx, 0);
        fill << QPoint(acx - 12, 13) << tip << QPoint(acx + 12, 13);
        outline << QPoint(acx - 12, 12) << tip << QPoint(acx + 12, 12);
        break;
    case Side::Above:
        // For a topic with its top at 600 and a box 90 high, the box starts at 600 - 90 - 12 = 498
        // and ends 12 pixels short of the topic, which is the length of the pointer.
        box = QRect(pos, ay - sh - 12, sw, sh);
        tip = QPoint(acx, ay);
        fill << QPoint(acx - 12, ay - 13) << tip << QPoint(acx + 12, ay - 13);
        outline << QPoint(acx - 12, ay - 12) << tip << QPoint(acx + 12, ay - 12);
        break;
    case Side::Right:
        box = QRect(12, pos, sw, sh);
        tip = QPoint(0, acy);
        fill << QPoint(13, acy - 12) << tip << QPoint(13, acy + 12);
        outline << QPoint(12, acy - 12) << tip << QPoint(12, acy + 12);
        break;
    case Side::Left:
        box = QRect(ax - sw - 12, pos, sw, sh);
        tip = QPoint(ax, acy);
        fill << QPoint(ax - 13, acy - 12) << tip << QPoint(ax - 13, acy + 12);
        outline << QPoint(ax - 12, acy - 12) << tip << QPoint(ax - 12, acy + 12);
        break;
    }
    pointerFill = QPainterPath();
    pointerFill.addPolygon(fill);
    pointerFill.closeSubpath();
    pointerOutline = QPainterPath();
    pointerOutline.addPolygon(outline);
    // The text is moved into the box by the layout's margins, 15 pixels in from its corner. The
    // new margins take effect when the layout is next activated.
    layout()->setContentsMargins(box.x() + 15, box.y() + 15, 0, 0);
}

QRegion Balloon::region()
{
    // repaint() runs paintEvent at once, which lays the box out for the current size, and
    // activating the layout then applies the margins it set. Without both, the scroll area's
    // geometry would be that of the previous topic. The balloon must be visible, since a hidden
    // widget is not painted.
    repaint();
    layout()->activate();
    const QRect area = scrollArea->geometry().adjusted(-15, -15, 15, 15);
    const QRect r(mapToParent(area.topLeft()), area.size());
    const QRect &a = anchor;
    // Bridges the gap between topic and box, so that the pointer can cross to the balloon without
    // the topic being cleared. It is as wide as the stretch the two share: a topic from 100 to 200
    // and a box from 150 to 400 give a strip from 150 to 200.
    QRect connector;
    if (a.bottom() < r.top())
        connector = QRect(QPoint(std::max(a.left(), r.left()), a.bottom()), QPoint(std::min(a.right(), r.right()), r.top()));
    else if (r.bottom() < a.top())
        connector = QRect(QPoint(std::max(a.left(), r.left()), r.bottom()), QPoint(std::min(a.right(), r.right()), a.top()));
    else if (a.right() < r.left())
        connector = QRect(QPoint(a.right(), std::max(a.top(), r.top())), QPoint(r.left(), std::min(a.bottom(), r.bottom())));
    else
        connector = QRect(QPoint(r.right(), std::max(a.top(), r.top())), QPoint(a.left(), std::min(a.bottom(), r.bottom())));
    return QRegion(r) + QRegion(connector);
}

void Balloon::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class ignores the event, so a click beside the text travels up to the overlay,
    // which closes help mode.
    QWidget::mouseReleaseEvent(event);
}

void Balloon::paintEvent(QPaintEvent *)
{
    // The width at which the text wraps is known once the grid has sized the balloon, so text and
    // box are worked out here. The size is stored after setTopic, because setTopic resets it.
    if (size() != laidOutSize) {
        setTopic(anchor, label->text());
        laidOutSize = size();
        layoutBalloon();
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The balloon stands in for three hidden panels, so it paints the same veil they had, with the
    // same alpha for help and hint.
    painter.fillRect(rect(), QColor(255, 255, 255, hintMode ? 2 : 50));
    const QColor border(hintMode ? "#367da2" : "#000000");
    const QColor inside("#303233");
    painter.fillRect(box, border);
    painter.fillRect(box.adjusted(1, 1, -1, -1), inside);
    painter.fillPath(pointerFill, QBrush(inside));
    painter.setPen(border);
    painter.drawPath(pointerOutline);
}

Help::Help(QWidget *mainWindowWidget)
    : QMainWindow(mainWindowWidget)
    , central(new QWidget(this))
    , mainWindow(mainWindowWidget)
{
    setCentralWidget(central);
    central->setFixedSize(mainWindow->size());
    setFixedSize(mainWindow->size());

    grid = new QGridLayout(central);
    grid->setAlignment(Qt::AlignTop);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    for (int i = 0; i < 9; ++i) {
        panels[size_t(i)] = new QWidget(central);
        panels[size_t(i)]->setStyleSheet(QLatin1String(panelStyle));
        // The overlay itself follows the pointer over them.
        panels[size_t(i)]->setAttribute(Qt::WA_TransparentForMouseEvents);
        grid->addWidget(panels[size_t(i)], i / 3, i % 3);
    }
    // The last row and column take up the slack, while the others follow the fixed sizes that
    // showTopicAt gives their panels.
    grid->setRowStretch(0, 0);
    grid->setRowStretch(1, 0);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 0);
    grid->setColumnStretch(2, 1);

    balloon = new Balloon(central);
    balloon->hide();
    grid->addWidget(balloon, 1, 1);
    connect(balloon, &Balloon::hideBalloon, this, &Help::hideHelp);
    // A note added to the text makes the box larger: the pointer may move onto it.
    connect(balloon, &Balloon::grown, this, [this] {
        balloonRegion = balloon->region();
        currentRegion += balloonRegion;
    });

    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Pointer moves over the panels pass through them and central to the
    // overlay, which gets them as hover moves.
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    central->setMouseTracking(true);
    helpCursor = cursor();
    helpCursor.setShape(Qt::WhatsThisCursor);
    // Platforms other than X11 count as composing without being asked. On X11 the question is put
    // at each opening, so a compositing manager started or stopped in between is noticed.
    composes = [] { return QGuiApplication::platformName() != QLatin1String("xcb") || platform::windowsCompose(); };
}

void Help::setCompositionCheck(std::function<bool()> check)
{
    composes = std::move(check);
}

// Without a GUIView as main window this is empty, and opening on the help topic then finds nothing
// unless a topic has an empty text.
QString Help::helpModeText() const
{
    const auto *window = qobject_cast<const GUIView *>(mainWindow);
    return window ? window->help_mode_text() : QString();
}

QRect Help::shownTopic() const
{
    // The stored rectangle outlives its topic, as clearTopic does not reset it, so the balloon's
    // visibility decides whether it still counts.
    return balloon->isVisible() ? shown : QRect();
}

// One text may belong to several rectangles, hence the multimap. The union of the grown rectangles
// lets hover() tell quickly whether the pointer is on a topic before showTopicAt searches for
// which one.
void Help::setTopics(const QMultiMap<QString, QRect> &map)
{
    topics = map;
    topicsRegion = QRegion();
    for (auto it = topics.cbegin(); it != topics.cend(); ++it)
        topicsRegion += grown(it.value());
}

void Help::setPanelStyle(bool hint)
{
    for (QWidget *panel : panels)
        panel->setStyleSheet(QLatin1String(hint ? hintPanelStyle : panelStyle));
}

void Help::showHelp(bool openOnTopic, bool hint)
{
    // Stored before show(), because showEvent reads and clears it. The backdrop too has to be
    // taken before show(), or the picture would contain the overlay itself.
    openOnHelpTopic = openOnTopic;
    if (!isVisible())
        takeBackdrop();
    show();
    if (hint != hintMode) {
        hintMode = hint;
        setPanelStyle(hint);
        balloon->setHintMode(hint);
    }
    // A hint opens under the pointer that has just come onto its button: the
    // overlay missed that move, and the pointer may rest there.
    if (!hint)
        return;
    const QPoint pointer = mapFromGlobal(QCursor::pos());
    if (rect().contains(pointer))
        hover(pointer);
}

void Help::showEvent(QShowEvent *event)
{
    // The geometry has to be right before a topic is opened, since the panel sizes are computed
    // from the overlay's size. Clearing the dismissed flag lets hovering open topics again after
    // an earlier close.
    syncGeometry();
    dismissed = false;
    if (openOnHelpTopic) {
        openOnHelpTopic = false;
        showTopicAt(QPoint(0, 0), true);
    }
    QMainWindow::showEvent(event);
    if (cursor().shape() != Qt::WhatsThisCursor)
        setCursor(helpCursor);
}

// Leaves the picture null where windows are composed, and paintEvent then draws nothing beneath
// the panels. The window's global position is made relative to its screen: on a screen that begins
// at x 1920, a window at 2000 is grabbed from 80.
void Help::takeBackdrop()
{
    backdrop = QPixmap();
    QScreen *screen = mainWindow->screen();
    if (!screen || composes())
        return;
    // What the screen shows of the main window, its native waveform windows included.
    const QPoint origin = mainWindow->mapToGlobal(QPoint(0, 0)) - screen->geometry().topLeft();
    backdrop = screen->grabWindow(0, origin.x(), origin.y(), mainWindow->width(), mainWindow->height());
}

void Help::hideEvent(QHideEvent *event)
{
    // The main window may look different at the next opening, so the picture is dropped here and
    // taken afresh then.
    backdrop = QPixmap();
    QMainWindow::hideEvent(event);
}

void Help::paintEvent(QPaintEvent *event)
{
    if (!backdrop.isNull())
        QPainter(this).drawPixmap(rect(), backdrop);
    QMainWindow::paintEvent(event);
}

void Help::syncGeometry()
{
    central->setFixedSize(mainWindow->size());
    setFixedSize(mainWindow->size());
    const QRect client = mainWindow->rect();
    // The overlay is a window of its own, so it is placed in global coordinates. An unchanged
    // rectangle ends the work here, which makes repeated calls cheap.
    const QRect r(mainWindow->mapToGlobal(client.topLeft()), mainWindow->mapToGlobal(client.bottomRight()));
    if (r == lastParentRect)
        return;
    if (!balloon->isVisible()) {
        // Frees the size an earlier topic fixed.
        panels[Centre]->setMaximumSize(size());
        panels[Centre]->setMinimumSize(0, 0);
    }
    lastParentRect = r;
    setGeometry(QRect(r.topLeft(), mainWindow->size()));
}

bool Help::event(QEvent *event)
{
    if (event->type() == QEvent::HoverMove)
        hover(static_cast<QHoverEvent *>(event)->pos());
    return QMainWindow::event(event);
}

// Compares the pointer with the shown topic's region and then sets the cursor to match: the
// question mark while it is on a framed topic, the normal one over the balloon or when nothing is
// shown. Leaving a topic clears it; the next topic opens on a later pass or move, when the balloon
// is already hidden.
void Help::hover(QPoint pos)
{
    lastHoverPos = pos;
    // Hover events that arrive during the repaints below only leave their position.
    while (hoverLock.tryLock()) {
        const bool inTopic = currentRegion.contains(pos);
        if (balloon->isVisible() && !inTopic) {
            if (hintMode) {
                close_now();
            } else {
                clearTopic();
            }
            repaint();
        } else if (!balloon->isVisible()) {
            if (!dismissed && topicsRegion.contains(pos))
                showTopicAt(pos, false);
            repaint();
        }
        const bool onBalloon = balloonRegion.contains(pos);
        if (balloon->isVisible() && !onBalloon && cursor().shape() != Qt::WhatsThisCursor)
            setCursor(helpCursor);
        else if ((!balloon->isVisible() || onBalloon) && cursor().shape() == Qt::WhatsThisCursor)
            unsetCursor();
        hoverLock.unlock();
        if (lastHoverPos == pos)
            return;
        pos = lastHoverPos;
    }
}

// Finds the topic by its text when helpTopicFirst is set, ignoring pos, and otherwise the
// innermost rectangle under pos. It then fits the panels around it, puts the balloon beside it and
// rebuilds the region in which the topic stays open.
void Help::showTopicAt(const QPoint &pos, bool helpTopicFirst)
{
    QRect best(0, 0, 0, 0);
    bool found = false;
    const QString helpText = helpTopicFirst ? helpModeText() : QString();
    const QStringList texts = topics.uniqueKeys();
    for (const QString &text : texts) {
        const QList<QRect> rects = topics.values(text);
        for (const QRect &rect : rects) {
            const QRect r = grown(rect);
            // A later match has to lie within the best one so far, so nested topics end at the
            // inner one in whatever order their texts are sorted: an outer rectangle met second is
            // not contained in the inner one and is passed over.
            const bool match = helpTopicFirst ? text == helpText : r.contains(pos) && (!found || best.contains(r));
            if (!match)
                continue;
            best = r;
            found = true;
            shown = r;
            // An inner topic replaces one placed before it.
            restorePanels();
            // In an overlay of 1000 by 700, a topic of 100 by 40 at (300, 200) gives 300 to the
            // left, 600 to the right, 200 above and 460 below, which leaves the centre cell
            // exactly over the topic.
            panels[TopMiddle]->setFixedHeight(r.y());
            panels[MiddleLeft]->setFixedWidth(r.x());
            panels[Centre]->setFixedSize(r.size());
            panels[MiddleRight]->setFixedWidth(central->width() - r.x() - r.width());
            panels[BottomMiddle]->setFixedHeight(central->height() - r.y() - r.height());
            panels[Centre]->setStyleSheet(QLatin1String(hintMode ? hintHighlightStyle : highlightStyle));
            balloon->setTopic(r, text);
            grid->removeWidget(balloon);
            if (helpTopicFirst) {
                for (Panel panel : {TopLeft, TopMiddle, TopRight, MiddleLeft, MiddleRight})
                    panels[panel]->show();
            }
            // The maximum is read because setFixedWidth and setFixedHeight have just set it, while
            // a panel's actual size may not change until the grid is laid out.
            const int wR = panels[MiddleRight]->maximumWidth();
            const int wL = panels[MiddleLeft]->maximumWidth();
            const int hB = panels[BottomMiddle]->maximumHeight();
            const int hT = panels[TopMiddle]->maximumHeight();
            std::array<Panel, 3> hidden{};
            switch (balloonSide(r.bottom(), r.top(), central->height(), wL, wR, hT, hB)) {
            case Side::Below:
                grid->addWidget(balloon, 2, 0, 1, 3);
                hidden = {BottomLeft, BottomMiddle, BottomRight};
                break;
            case Side::Above:
                grid->addWidget(balloon, 0, 0, 1, 3);
                hidden = {TopLeft, TopMiddle, TopRight};
                break;
            case Side::Right:
                grid->addWidget(balloon, 0, 2, 3, 1);
                hidden = {TopRight, MiddleRight, BottomRight};
                break;
            case Side::Left:
                grid->addWidget(balloon, 0, 0, 3, 1);
                hidden = {TopLeft, MiddleLeft, BottomLeft};
                break;
            }
            // The panels under the balloon are hidden, or their veil would add to the balloon's
            // own. They are remembered so that restorePanels can bring them back.
            for (Panel panel : hidden) {
                panels[panel]->hide();
                hiddenPanels.append(panels[panel]);
            }
            balloon->show();
            // The grid places the balloon before it is measured.
            grid->activate();
            balloonRegion = balloon->region();
            currentRegion = QRegion(r);
            break;
        }
    }
    if (!helpTopicFirst) {
        // A topic nested in the shown one is cut out: moving onto it shows it.
        for (auto it = topics.cbegin(); it != topics.cend(); ++it) {
            const QRect r2 = grown(it.value());
            if (r2 != best && best.contains(it.value()))
                currentRegion -= r2;
        }
    }
    // Added after the nested topics are cut out, so that one lying under the balloon does not
    // close the balloon when the pointer moves across it.
    currentRegion += balloonRegion;
    if (!found)
        clearTopic();
}

void Help::restorePanels()
{
    for (QWidget *panel : qAsConst(hiddenPanels))
        panel->show();
    hiddenPanels.clear();
}

// Returns the overlay to its plain veil. With both regions empty, hover() no longer counts any
// position as inside a topic. The panels keep their last sizes until another topic or syncGeometry
// changes them.
void Help::clearTopic()
{
    grid->removeWidget(balloon);
    restorePanels();
    panels[Centre]->setStyleSheet(QLatin1String(hintMode ? hintPanelStyle : panelStyle));
    balloon->hide();
    balloonRegion = QRegion();
    currentRegion = QRegion();
}

void Help::close_now()
{
    // Set first, because the events processed below may include pointer moves, which would
    // otherwise open a topic again while the overlay is closing. showEvent resets it.
    dismissed = true;
    clearTopic();
    // Paints the overlay without its balloon before it is hidden.
    repaint();
    QCoreApplication::processEvents();
    hide();
}

void Help::hideHelp()
{
    close_now();
}

void Help::mouseReleaseEvent(QMouseEvent *event)
{
    // Clicks on the panels arrive here too, as the panels are transparent to the mouse, so a click
    // outside the balloon's text leaves help mode.
    QWidget::mouseReleaseEvent(event);
    close_now();
}

} // namespace dj::view
