#pragma once

#include "browser/track_sorting.h"

#include <QHeaderView>
#include <QPixmap>

namespace dj::dbase {

// The track table's horizontal header: it keeps the header's copy of the sort
// keys, turns a click on a section into the new keys, and draws one arrow per
// key (a single arrow for the first key, a double one for later keys) while
// several keys may be chosen.
class TrackHeaderView : public QHeaderView
{
    Q_OBJECT
public:
    explicit TrackHeaderView(QWidget *parent = nullptr);

    // A click on the column's section: a new key flips the order of that
    // column's key, or makes the column the only key; with add (Ctrl held
    // while several keys are allowed) it is added or flipped in place.
    void setSortIndicator(int column, bool add);
    // Replaces the keys; the sort's model reset repaints.
    void setSortIndicators(const SortKeys &keys);
    SortKeys sortIndicators() const { return indicators; }
    // The width a section needs to show its whole title in the header's font and style.
    int titleWidth(int logicalIndex) const;
    // True while the pointer on the header resizes a section (dragging its
    // edge, double-clicking it); the program's own resizes come at other times.
    bool resizingByPointer() const { return pointerEvent; }
    bool multiSortEnabled() const { return multiSort; }
    void setMultiSortEnabled(bool enabled) { multiSort = enabled; }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    template<typename Handler>
    void byPointer(Handler handler);

    bool multiSort = false;
    bool pointerEvent = false;
    QPixmap upArrow;
    QPixmap downArrow;
    QPixmap doubleUpArrow;
    QPixmap doubleDownArrow;
    SortKeys indicators;
};

} // namespace dj::dbase
