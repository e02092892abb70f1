/*
 * Edits the header's list of sort keys and paints each section's separator line and sort arrow.
 * Changing the keys neither sorts nor repaints by itself; the next paintSection reads whatever the
 * list then holds. The arrow pictures are rendered once, in the constructor, and reused at each
 * paint. The mouse handlers leave the work to QHeaderView and only mark the time it takes.
 */
#include "browser/track_header_view.h"

#include "dbase/vplaylist_database.h"

#include <QGuiApplication>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QSvgRenderer>

namespace dj::dbase {
namespace {

// The whole picture of an SVG resource at the screen's pixel ratio; null when
// the resource does not load.
QPixmap arrowImage(const QString &path)
{
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // A 16 by 16 view box at a ratio of 2 gives a picture of 32 by 32 pixels; paintSection scales
    // it to the font.
    const QSize size = (QSizeF(renderer.viewBox().size()) * ratio).toSize();
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return QPixmap::fromImage(image);
}

} // namespace

TrackHeaderView::TrackHeaderView(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
    , upArrow(arrowImage(QStringLiteral(":/browser/arrow_browser_up.svg")))
    , downArrow(arrowImage(QStringLiteral(":/browser/arrow_browser_down.svg")))
    , doubleUpArrow(arrowImage(QStringLiteral(":/browser/double_arrow_up.svg")))
    , doubleDownArrow(arrowImage(QStringLiteral(":/browser/double_arrow_down.svg")))
{
}

void TrackHeaderView::setSortIndicator(int column, bool add)
{
    // With keys 3 ascending and 7 descending, a click on 7 leaves 7 ascending alone; with add, 3
    // stays first and 7 turns ascending in its place. Replacing the list ends the life of the
    // loop's references, so the return has to follow at once.
    for (auto &key : indicators) {
        if (key.first != column)
            continue;
        const Qt::SortOrder flipped = key.second == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        if (add)
            key.second = flipped;
        else
            indicators = {{column, flipped}};
        return;
    }
    // A column without a key starts ascending; with add it goes behind the present keys and so
    // gets the double arrow.
    if (!add)
        indicators.clear();
    indicators.append({column, Qt::AscendingOrder});
}

void TrackHeaderView::setSortIndicators(const SortKeys &keys)
{
    indicators = keys;
}

int TrackHeaderView::titleWidth(int logicalIndex) const
{
    // The title and the style's padding; the sort arrows are drawn over the title's end.
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.section = logicalIndex;
    option.text = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    option.fontMetrics = fontMetrics();
    option.sortIndicator = QStyleOptionHeader::None;
    return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this).width();
}

// QHeaderView emits its resize signals from inside the handler, so the flag has to be set around
// that call. The former value is put back instead of false, so an event handled within another
// does not clear the flag early.
template<typename Handler>
void TrackHeaderView::byPointer(Handler handler)
{
    const bool outer = pointerEvent;
    pointerEvent = true;
    handler();
    pointerEvent = outer;
}

void TrackHeaderView::mousePressEvent(QMouseEvent *event)
{
    byPointer([&] { QHeaderView::mousePressEvent(event); });
}

void TrackHeaderView::mouseMoveEvent(QMouseEvent *event)
{
    byPointer([&] { QHeaderView::mouseMoveEvent(event); });
}

void TrackHeaderView::mouseReleaseEvent(QMouseEvent *event)
{
    byPointer([&] { QHeaderView::mouseReleaseEvent(event); });
}

void TrackHeaderView::mouseDoubleClickEvent(QMouseEvent *event)
{
    byPointer([&] { QHeaderView::mouseDoubleClickEvent(event); });
}

void TrackHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    VPlaylistDatabase *library = VPlaylistDatabase::instance();
    const QList<int> shown = library->visibleColumnList();
    int rightmost = -1;
    if (!shown.isEmpty())
        rightmost = library->columnOrder().indexOf(shown.last());
    if (!shown.isEmpty() && logicalIndex != rightmost) {
        const QPen kept = painter->pen();
        painter->setPen(QPen(QColor(QStringLiteral("#698198")), 1));
        painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->setPen(kept);
    }
    // The style may change the painter while it draws the section; the arrow below takes its size
    // from the painter's font, so the state is restored first.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();

    if (!multiSort)
        return;
    for (int i = 0; i < indicators.size(); ++i) {
        if (indicators.at(i).first != logicalIndex)
            continue;
        const bool ascending = indicators.at(i).second == Qt::AscendingOrder;
        const QPixmap &arrow = i == 0 ? (ascending ? upArrow : downArrow) : (ascending ? doubleUpArrow : doubleDownArrow);
        // The arrow's side in pixels is the font's point size, 9 for a 9-point font. moveCenter
        // sets the height within the section, then moveRight shifts the square to 5 pixels from
        // the right edge.
        const int side = int(painter->font().pointSizeF());
        QRect square(0, 0, side, side);
        square.moveCenter(rect.center());
        square.moveRight(rect.right() - 5);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        if (!arrow.isNull())
            painter->drawPixmap(square, arrow);
        return;
    }
}

} // namespace dj::dbase
