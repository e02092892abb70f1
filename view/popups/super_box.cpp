/*
 * Implements a drop-down box that paints itself and opens its own list window in place of Qt's
 * popup. Asking for the popup only sets a flag; the next display tick builds, fills, sizes and
 * shows the list. While shown, the list learns of clicks in three ways, its own mouse events, a
 * poll timer and an application event filter, which share m_pressedInside so that one click is
 * taken once. Choosing a row hides the list first and then sets the box's index. The rows of box
 * and list must stay in step, because a list row number is used directly as a box index.
 */
#include "view/popups/super_box.h"

#include "common/text_utils.h"
#include "view/buttons/svg_button.h"
#include "view/popups/popup_style_sheets.h"
#include "view/skin/skin_images.h"

#include <algorithm>

#include <QCursor>
#include <QFile>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace dj::view {

namespace {

const char kOpenArrow[] = ":/settings/res/settings/arrow_open.svg";
const char kCloseArrow[] = ":/settings/res/settings/arrow_close.svg";

// A popup row's flags, kept with the box's item so that a list made later has them.
constexpr int kPopupFlagsRole = Qt::UserRole + 1;

PointerState systemPointer()
{
    return PointerState{QCursor::pos(), QGuiApplication::mouseButtons()};
}

} // namespace

SuperPopup::SuperPopup(QComboBox *box, int action)
    : QListWidget(box)
    , m_box(box)
    , m_styleSheet(popupListStyleSheet(action))
    , m_pointer(systemPointer)
{
    // The list window refuses the focus, so key presses go to other widgets. That is why Escape
    // has to be caught by the application filter.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    m_poll.setInterval(1);
    connect(&m_poll, &QTimer::timeout, this, &SuperPopup::pollPointer);
    hide();
}

void SuperPopup::setPointerReader(PointerReader reader)
{
    // An empty reader brings the system pointer back, so pollPointer() can call m_pointer without
    // testing it.
    m_pointer = reader ? std::move(reader) : PointerReader(systemPointer);
}

void SuperPopup::showEvent(QShowEvent *event)
{
    // take() hides the list without undoing the pressed look, so each showing starts again from
    // the plain sheet.
    setStyleSheet(m_styleSheet);
    m_poll.start();
    m_armed = false;
    m_pressedInside = false;
    qApp->installEventFilter(this);
    QListWidget::showEvent(event);
}

void SuperPopup::hideEvent(QHideEvent *event)
{
    qApp->removeEventFilter(this);
    m_poll.stop();
    m_armed = false;
    m_pressedInside = false;
    QListWidget::hideEvent(event);
    // Emitted last, when the filter, the timer and the press state are already reset, so a slot
    // may open the list again.
    emit hidePopup();
}

void SuperPopup::showPressedLook(bool pressed)
{
    setStyleSheet(pressed ? m_styleSheet + pressedItemRule() : m_styleSheet);
}

void SuperPopup::take(QListWidgetItem *item)
{
    // A null, disabled or unselectable item is no choice, and neither is the current row: with row
    // 2 current, a release on row 2 gives -1 and the list just closes.
    const bool choice = item && item->flags().testFlag(Qt::ItemIsEnabled)
                        && item->flags().testFlag(Qt::ItemIsSelectable) && row(item) != m_box->currentIndex();
    // The row number is read before hide(), which emits hidePopup and so runs other code while the
    // item is still needed.
    const int chosen = choice ? row(item) : -1;
    // Closed first: whatever the change sets off finds no press left to take again.
    hide();
    if (chosen >= 0)
        m_box->setCurrentIndex(chosen);
}

void SuperPopup::forgetPress()
{
    m_pressedInside = false;
    showPressedLook(false);
}

// The list's own mouse events stand in for the view's, which would tick a row's
// check box rather than choose it.
void SuperPopup::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // Any other button closes the list without choosing.
    if (event->button() != Qt::LeftButton) {
        hide();
        return;
    }
    if (QListWidgetItem *row = itemAt(event->pos()))
        setCurrentItem(row, QItemSelectionModel::ClearAndSelect);
    m_pressedInside = true;
    showPressedLook(true);
}

void SuperPopup::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt reports the second press of a fast double click as this event instead of a press, so
    // without this call its release could go unanswered.
    mousePressEvent(event);
}

void SuperPopup::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // The poll may have dealt with this release already; hiding the list or forgetting the press
    // cleared m_pressedInside, so the same click is not taken twice.
    if (event->button() != Qt::LeftButton || !m_pressedInside)
        return;
    // Mouse events of a list arrive in viewport coordinates. They are mapped to the list for the
    // test against its rect, frame included, while itemAt() wants them unmapped.
    if (rect().contains(viewport()->mapToParent(event->pos())))
        take(itemAt(event->pos()));
    else
        forgetPress();
}

bool SuperPopup::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // A press reaches the QWindow first, then the widget under the pointer, which decides.
        if (!watched->isWidgetType())
            break;
        auto *widget = static_cast<QWidget *>(watched);
        // The list and its children, such as the viewport and scroll bars, handle their own
        // presses.
        if (widget == this || isAncestorOf(widget))
            break;
        hide();
        // A press on the box itself only closes the list: it would open it again.
        return widget == m_box || m_box->isAncestorOf(widget);
    }
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape)
            break;
        // Escape is the list's: no shortcut and no other widget acts on it.
        event->accept();
        // Escape comes first as ShortcutOverride and then as KeyPress. Hiding at the first would
        // remove this filter, and the key press would reach another widget.
        if (event->type() == QEvent::KeyPress)
            hide();
        return true;
    default:
        break;
    }
    return QListWidget::eventFilter(watched, event);
}

void SuperPopup::pollPointer()
{
    if (!isVisible())
        return;
    const PointerState pointer = m_pointer();
    const QPoint at = mapFromGlobal(pointer.globalPos);
    // Both rectangles start at the origin, so comparing sizes is enough to notice a resize.
    if (m_hit.size() != size())
        m_hit = rect();
    const bool inside = m_hit.contains(at);
    if (inside) {
        // Over the frame there is no item, and the last selected row stays selected.
        if (QListWidgetItem *row = itemAt(viewport()->mapFromGlobal(pointer.globalPos)))
            setCurrentItem(row, QItemSelectionModel::ClearAndSelect);
    }

    const bool left = pointer.buttons.testFlag(Qt::LeftButton);
    // A button already down when the pointer enters also counts as a press. This lets the user
    // press on the box, drag into the list and release on a row.
    if (!m_pressedInside && left && inside) {
        m_pressedInside = true;
        showPressedLook(true);
    }
    if (m_pressedInside && !left) {
        if (inside) {
            // With nothing selected value(0) is null, and take() then only closes the list. The
            // return is needed because the list is now hidden and its press state reset.
            take(selectedItems().value(0));
            return;
        }
        // Released outside: the press is forgotten and the list stays open.
        forgetPress();
    }
    const Qt::MouseButtons any = Qt::LeftButton | Qt::RightButton | Qt::MiddleButton;
    // A list opened by a held left button starts unarmed. The poll that sees the button up arms
    // it, and a later press outside closes it here.
    if (m_armed && (pointer.buttons & any) && !m_pressedInside) {
        hide();
        return;
    }
    // The click that opened the list must be released before a click can close it.
    if (!m_armed && !left)
        m_armed = true;
}

SuperBox::SuperBox(QWidget *parent, int action, qint64 offsets, bool checkMarks)
    : QComboBox(parent)
    , m_action(action)
    , m_checkMarks(checkMarks)
    , m_openArrow(sharedArrow(QLatin1String(kOpenArrow)))
    , m_closeArrow(sharedArrow(QLatin1String(kCloseArrow)))
    , m_textOffset(qint32(quint32(quint64(offsets) & 0xffffffffu)))
    , m_arrowOffset(qint32(quint32(quint64(offsets) >> 32)))
{
    // The box and its list never take the keyboard focus.
    setFocusPolicy(Qt::NoFocus);
    // The focus policy is not inherited by child widgets, so each existing one is set separately.
    for (QWidget *child : findChildren<QWidget *>())
        child->setFocusPolicy(Qt::NoFocus);
}

qint64 SuperBox::packOffsets(int textOffset, int arrowOffset)
{
    // Going through quint32 keeps a negative text offset from spreading its sign into the high
    // half. Offsets 8 and -4 pack to 0xFFFFFFFC00000008, and the constructor reads 8 from the low
    // half and -4 from the high half.
    return qint64((quint64(quint32(arrowOffset)) << 32) | quint32(textOffset));
}

SuperBox::Arrow SuperBox::sharedArrow(const QString &path) const
{
    const qreal ratio = devicePixelRatioF();
    // The pixel ratio is part of the key, so boxes on screens of different scaling do not share an
    // image of the wrong resolution.
    return sharedLook<Arrow>(lookKey(path, QString(), ratio), [&] {
        Arrow arrow;
        QSvgRenderer renderer;
        // A missing or unreadable file leaves the image null; valid() is then false and
        // paintEvent() draws no arrow.
        if (QFile::exists(path) && renderer.load(path) && renderer.isValid()) {
            arrow.viewBox = renderer.viewBoxF();
            arrow.image = SvgButton::renderElement(QString(), arrow.viewBox, ratio, renderer);
        }
        return arrow;
    });
}

void SuperBox::showCloseArrow(bool close)
{
    // Without a usable close arrow the flag stays false, and the open arrow goes on being drawn.
    m_showsCloseArrow = close && m_closeArrow.valid();
}

void SuperBox::addItemWithData(const QString &text, const QVariant &data)
{
    // A list that exists already gets the same row as the box. One made later copies all rows in
    // popup().
    if (m_popup)
        m_popup->addItem(text);
    QComboBox::addItem(QIcon(), text, data);
}

void SuperBox::insertItemWithData(int index, const QString &text, const QVariant &data)
{
    if (m_popup)
        m_popup->insertItem(index, text);
    QComboBox::insertItem(index, QIcon(), text, data);
}

void SuperBox::removeItemAt(int index)
{
    if (m_popup)
        delete m_popup->takeItem(index);
    QComboBox::removeItem(index);
}

void SuperBox::setItemFlag(Qt::ItemFlags flags, bool on, const QVariant &data)
{
    // Only the first row with equal data is changed, and without a match nothing happens.
    const int row = findData(data, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (row < 0)
        return;
    const Qt::ItemFlags now = popupFlags(row);
    const Qt::ItemFlags changed = on ? now | flags : now & ~flags;
    // Stored with the box even when there is no list yet. Clearing Qt::ItemIsEnabled (32) from the
    // default flags 49 stores 17.
    setItemData(row, int(changed), kPopupFlagsRole);
    if (QListWidgetItem *item = m_popup ? m_popup->item(row) : nullptr)
        item->setFlags(changed);
}

Qt::ItemFlags SuperBox::popupFlags(int row) const
{
    const QVariant stored = itemData(row, kPopupFlagsRole);
    // A list row's own flags until one is changed.
    return stored.isValid() ? Qt::ItemFlags(stored.toInt())
                            : Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
}

void SuperBox::setCompactText(bool compact)
{
    m_compactText = compact;
    update();
}

SuperPopup *SuperBox::popup()
{
    if (m_popup)
        return m_popup;
    // The list is a child of the box, which deletes it.
    m_popup = new SuperPopup(this, m_action);
    m_popup->setFocusPolicy(Qt::NoFocus);
    for (QWidget *child : m_popup->findChildren<QWidget *>())
        child->setFocusPolicy(Qt::NoFocus);
    for (int row = 0; row < count(); ++row) {
        m_popup->addItem(itemText(row));
        m_popup->item(row)->setFlags(popupFlags(row));
    }
    // The lambda calls the virtual popupClosed(), so an override in a derived box runs.
    connect(m_popup, &SuperPopup::hidePopup, this, [this] { popupClosed(); });
    return m_popup;
}

bool SuperBox::popupRequested() const
{
    return m_popupRequested.isSet();
}

void SuperBox::connectDisplayTick(QObject *hub)
{
    // The signal is named by string, so any QObject with a vsyncUpdate() signal can be the hub.
    // UniqueConnection keeps a repeated call from running the slot twice per tick.
    connect(hub, SIGNAL(vsyncUpdate()), this, SLOT(showPopupIfNeeded()), Qt::UniqueConnection);
    m_popupRequested.attach(hub);
    m_repaintRequested.attach(hub);
}

void SuperBox::clear()
{
    if (m_popup)
        m_popup->clear();
    QComboBox::clear();
}

void SuperBox::setCurrentText(const QString &text)
{
    QComboBox::setCurrentText(text);
    // QComboBox emits these signals only for a user's choice, so they are sent by hand here, even
    // when the text was current already or matches no row.
    emit textActivated(text);
    emit activated(currentIndex());
}

void SuperBox::showPopup()
{
    // A visible list or an empty box leaves no request behind, and the arrow does not change.
    if ((m_popup && m_popup->isVisible()) || count() == 0)
        return;
    m_popupRequested.set();
    showCloseArrow(true);
    update();
}

void SuperBox::hidePopup()
{
    if (m_popup)
        m_popup->hide();
}

void SuperBox::showPopupIfNeeded()
{
    if (m_popupRequested.take()) {
        // Each opening leaves exactly one arrow rule, the open list's.
        QString sheet = styleSheet();
        // Without these removals the sheet would grow by one rule at each opening.
        sheet.remove(openArrowRule());
        sheet.remove(closeArrowRule());
        setStyleSheet(sheet + closeArrowRule());
        if (count() > 0) {
            popup();
            if (m_checkMarks) {
                // Marked afresh at every opening, since the current row may have changed since the
                // last one.
                for (int row = 0; row < m_popup->count(); ++row)
                    m_popup->item(row)->setData(Qt::CheckStateRole,
                                                row == currentIndex() ? Qt::Checked : Qt::Unchecked);
            }
            // Shown before it is sized: showEvent() applies the style sheet, and the size hints
            // depend on its row height and padding.
            m_popup->show();
            m_popup->setCurrentRow(currentIndex());
            sizePopup();
            // A derived box that clears m_popupBelow places the list itself. Otherwise it opens
            // one pixel below the box.
            if (m_popupBelow)
                m_popup->move(mapToGlobal(QPoint(0, height() + 1)));
        }
    }
    if (m_repaintRequested.take())
        update();
}

void SuperBox::sizePopup()
{
    int width = 0;
    for (int column = 0; column < m_popup->count(); ++column)
        width = qMax(width, m_popup->sizeHintForColumn(column));
    const int frame = 2 * m_popup->frameWidth();
    // Assumes that all rows are as high as row 0. With a frame width of 1, a row hint of 20 and 5
    // rows the height is 2 + 100 = 102. The caller has made sure there is at least one row.
    m_popup->setFixedSize(width + frame, frame + m_popup->sizeHintForRow(0) * m_popup->count());
}

void SuperBox::popupClosed()
{
    showCloseArrow(false);
    m_repaintRequested.set();
}

void SuperBox::changeEvent(QEvent *event)
{
    // A style or font change would make Qt's own list, which the box never
    // shows, only to pass the change on to it. It is let through once the list
    // exists, and for a box that a layout sizes by its hints, since Qt drops
    // the hints it keeps there.
    const bool ignored = sizePolicy().horizontalPolicy() == QSizePolicy::Ignored
                         && sizePolicy().verticalPolicy() == QSizePolicy::Ignored;
    const QObjectList &children = this->children();
    const bool listMade = std::any_of(children.cbegin(), children.cend(), [](const QObject *child) {
        return child->inherits("QComboBoxPrivateContainer");
    });
    if ((event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) && ignored && !listMade) {
        // Skips only the combo box's handling; the plain widget part still runs.
        QWidget::changeEvent(event);
        return;
    }
    QComboBox::changeEvent(event);
}

void SuperBox::enterEvent(QEvent *event)
{
    m_hovered = true;
    // No refill is asked for while the list is open, as it would change rows under the pointer.
    if (!m_popup || !m_popup->isVisible())
        emit addItems();
    update();
    QComboBox::enterEvent(event);
}

void SuperBox::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QComboBox::leaveEvent(event);
}

void SuperBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const bool lit = m_hovered && !m_showsCloseArrow;
    // Leaves one pixel of the black fill on each side as the border.
    painter.fillRect(rect().adjusted(1, 1, -1, -1), QColor(QRgb(lit ? 0x2b2b2b : 0x191919)));
    painter.setPen(lit ? QColor(Qt::white) : QColor(QRgb(0xb3b3b3)));
    QString text = currentText();
    if (m_compactText)
        text = common::dropVowels(text, 4);
    painter.drawText(rect().translated(m_textOffset, 0), Qt::AlignLeft | Qt::AlignVCenter, text);

    const Arrow &arrow = m_showsCloseArrow ? m_closeArrow : m_openArrow;
    if (!arrow.valid())
        return;
    // Places the arrow at the right edge, centred in height. A box of 100 by 24 with an 18 by 18
    // view box at the origin and an offset of -4 puts it at x 78, y 3.
    const QRectF place = arrow.viewBox.translated(width() - arrow.viewBox.width() + m_arrowOffset,
                                                  (height() - arrow.viewBox.height()) * 0.5);
    painter.drawImage(place, arrow.image);
}

} // namespace dj::view
