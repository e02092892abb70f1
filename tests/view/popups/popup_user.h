#pragma once

// Works a box's popup list as a DJ does with a touchpad tap or a quick click:
// the press and the release arrive as events with no poll of the pointer
// between them. The poll reads a pointer the test places.

#include "view/popups/super_box.h"

#include <QApplication>
#include <QListWidget>
#include <QTest>

#include <functional>

namespace dj::test {

class PopupUser
{
public:
    // tick: one display tick of the window the box is in.
    PopupUser(view::SuperBox *box, std::function<void()> tick)
        : m_box(box)
        , m_tick(std::move(tick))
    {
        m_box->popup()->setPointerReader([this] { return pointer; });
    }

    // Opens the list and lets the poll see the opening click released.
    void open()
    {
        m_box->showPopup();
        m_tick();
        pointer = view::PointerState{list()->mapToGlobal(QPoint(-40, -40)), Qt::NoButton};
        poll();
    }
    bool isOpen() const { return m_box->popup()->isVisible(); }
    view::SuperPopup *list() const { return m_box->popup(); }

    // Where a row is, in the list's viewport; the row's left end is its check box.
    QPoint rowAt(int row, bool leftEnd = false) const
    {
        const QRect place = list()->visualItemRect(list()->item(row));
        return leftEnd ? QPoint(place.left() + 4, place.center().y()) : place.center();
    }
    void press(int row, Qt::MouseButton button = Qt::LeftButton, bool leftEnd = false)
    {
        QTest::mousePress(list()->viewport(), button, {}, rowAt(row, leftEnd), 0);
    }
    void release(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseRelease(list()->viewport(), button, {}, at, 0);
    }
    void quickClick(int row, Qt::MouseButton button = Qt::LeftButton, bool leftEnd = false)
    {
        press(row, button, leftEnd);
        release(rowAt(row, leftEnd), button);
    }
    // The poll finds the pointer at the given place of the list's viewport.
    void poll(QPoint at, Qt::MouseButtons buttons)
    {
        pointer = view::PointerState{list()->viewport()->mapToGlobal(at), buttons};
        poll();
    }
    void poll() { list()->pollPointer(); }

    void escape(QWidget *focus) { QTest::keyClick(focus, Qt::Key_Escape); }
    void quickClickOn(QWidget *widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(), 0); }
    void clickHeader() { quickClickOn(m_box); }

    // The rows the list shows ticked.
    QList<int> tickedRows() const
    {
        QList<int> ticked;
        for (int row = 0; row < list()->count(); ++row) {
            if (list()->item(row)->checkState() == Qt::Checked)
                ticked << row;
        }
        return ticked;
    }

    view::PointerState pointer{QPoint(), Qt::NoButton};

private:
    view::SuperBox *m_box;
    std::function<void()> m_tick;
};

} // namespace dj::test
