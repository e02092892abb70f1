#pragma once

#include "view/skin/repaint_flag.h"

#include <QComboBox>
#include <QImage>
#include <QListWidget>
#include <QRectF>
#include <QSvgRenderer>
#include <QTimer>

#include <functional>

namespace dj::view {

// Where the pointer is and which of its buttons are down.
struct PointerState
{
    QPoint globalPos;
    Qt::MouseButtons buttons;
};

// The list a SuperBox shows instead of the combo box's own popup: a frameless
// tool window that follows the pointer by polling it while shown, picks the
// row under the pointer on release and closes on a click elsewhere or on
// Escape. A click too quick for the poll reaches it as the list's own mouse
// events, or as an application event while the list is shown.
class SuperPopup : public QListWidget
{
    Q_OBJECT
public:
    using PointerReader = std::function<PointerState()>;

    SuperPopup(QComboBox *box, int action);

    // Replaces the system pointer (tests stand in for the mouse).
    void setPointerReader(PointerReader reader);

signals:
    void hidePopup();

public slots:
    // One look at the pointer; the poll timer runs it every millisecond while shown.
    void pollPointer();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Watches the whole application while shown: presses elsewhere and Escape close the list.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showPressedLook(bool pressed);
    // Closes the list; item, when it is a choice other than the box's current row, becomes it.
    void take(QListWidgetItem *item);
    void forgetPress();

    QComboBox *m_box;
    bool m_armed = false;
    bool m_pressedInside = false;
    QRect m_hit;
    QTimer m_poll;
    QString m_styleSheet;
    PointerReader m_pointer;
};

// The program's drop-down box: a combo box painted flat and dark with an SVG
// arrow, whose choices open in a SuperPopup on the display tick after they
// were asked for.
class SuperBox : public QComboBox
{
    Q_OBJECT
public:
    // offsets: the text offset in the low 32 bits, the arrow offset in the high 32 bits.
    SuperBox(QWidget *parent, int action, qint64 offsets, bool checkMarks);

    static qint64 packOffsets(int textOffset, int arrowOffset);

    void addItemWithData(const QString &text, const QVariant &data);
    void insertItemWithData(int index, const QString &text, const QVariant &data);
    void removeItemAt(int index);
    // Sets or clears flags on the popup row whose data equals data.
    void setItemFlag(Qt::ItemFlags flags, bool on, const QVariant &data);
    // Shows the current text shortened to 4 letters.
    void setCompactText(bool compact);

    // The list, made on first use: a window shows many boxes and opens few.
    SuperPopup *popup();
    bool popupRequested() const;
    // Connects the window's display tick to showPopupIfNeeded and lets a
    // popup request wake the tick.
    void connectDisplayTick(QObject *hub);

    void showPopup() override;
    void hidePopup() override;

signals:
    // The pointer entered the box while its popup was hidden: the owner may refill it.
    void addItems();

public slots:
    void clear();
    void setCurrentText(const QString &text);
    void showPopupIfNeeded();

protected:
    // The popup list hid itself.
    virtual void popupClosed();
    void changeEvent(QEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    bool m_popupBelow = true;

private:
    // An arrow document rendered whole at its view box size.
    struct Arrow
    {
        QRectF viewBox;
        QImage image;
        bool valid() const { return !image.isNull(); }
    };
    // The arrow at path, rendered once for every box of the program.
    Arrow sharedArrow(const QString &path) const;
    void showCloseArrow(bool close);
    void sizePopup();
    Qt::ItemFlags popupFlags(int row) const;

    // Null until popup() makes it.
    SuperPopup *m_popup = nullptr;
    int m_action;
    bool m_checkMarks;
    bool m_compactText = false;
    RepaintFlag m_popupRequested;
    RepaintFlag m_repaintRequested;
    bool m_hovered = false;
    Arrow m_openArrow;
    Arrow m_closeArrow;
    bool m_showsCloseArrow = false;
    int m_textOffset;
    int m_arrowOffset;
};

} // namespace dj::view
