/*
 * Lets a user edit keyboard shortcuts inside a two-column table, with the key in column 0 and the
 * action string in column 1. The list in app_settings is the shared state: painting reads it
 * directly, and model text is rewritten from it after each edit. For a key, the delegate opens a
 * capture widget that writes each captured key straight into the list, and the end of editing then
 * makes the delegate commit and close. For an action, the typed text must first parse, if need be
 * after one correction in a dialog, before the list changes.
 */
#include "settings/controllers/keyboard_shortcut_editor.h"

#include "midi/keyboard_files.h"

#include <QAbstractItemView>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace dj {

namespace {

// An unmodified S is stored as the two-step sequence S, S. capture() creates this form and
// shownKeyText() turns it back into a single "S", so the two must change together.
const QKeySequence doubleS(Qt::Key_S, Qt::Key_S);

int shortcutCount()
{
    return app_settings::instance().keyboardShortcuts.get()->size();
}

// Gives a default-constructed shortcut for a row outside the list, so callers can read without
// checking first.
KeyboardShortcut shortcutAt(int row)
{
    const auto list = app_settings::instance().keyboardShortcuts.get();
    return row >= 0 && row < list->size() ? list->at(row) : KeyboardShortcut();
}

// Changes one shortcut of the list; rows outside it are left alone.
template<class Change>
void changeShortcut(int row, Change change)
{
    // The row is checked inside the update, against the very list being changed, so an earlier
    // shortcutCount() is not relied on here.
    app_settings::instance().keyboardShortcuts.update([row, &change](QList<KeyboardShortcut> &list) {
        if (row >= 0 && row < list.size())
            change(list[row]);
    });
}

// The action string typed into a cell did not parse: the user corrects it.
// True, with the outputs set, when the corrected text parses.
bool correctActionString(QWidget *parent, const QString &recognised, qint32 &action, qint32 &channel,
                         control_value &value)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QObject::tr("Invalid action string"));
    dialog.setObjectName(QStringLiteral("invalidActionStringDialog"));
    dialog.setStyleSheet(QStringLiteral(
        "QDialog{ font-weight=bold;border-width: 4px; background:#000000;}QAbstractButton{font-weight: bold;"
        "text-align: center;color:#E6E6E6}QLabel{font-weight: bold;color:#E6E6E6}QGroupBox{font-weight: "
        "bold;color:#E6E6E6}"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QObject::tr("chann=<channel> action=<action> value=\"<value>\""), &dialog));
    auto *edit = new QLineEdit(recognised, &dialog);
    edit->setObjectName(QStringLiteral("actionStringEdit"));
    layout->addWidget(edit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The corrected text gets one more parse. If that fails too, the result is the same as Cancel
    // and the caller keeps the stored shortcut.
    return parse_keyboard_action_string(edit->text(), action, channel, value);
}

// Key code 0 is what Qt reports when it cannot name the key, so it is treated like a bare modifier
// and never stored as a shortcut.
bool modifierOrNoKey(int key)
{
    switch (key) {
    case 0:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
        return true;
    default:
        return false;
    }
}

// Keys that neither capture nor end the editing, pressed or released.
bool keptOpen(const QKeyEvent *event)
{
    // Qt reports the main Enter key as Key_Return, so that one can still be captured; only the
    // keypad's Enter is held back here.
    return event->key() == Qt::Key_NumLock
        || (event->key() == Qt::Key_Enter && (event->modifiers() & Qt::KeypadModifier));
}

} // namespace

QString shownKeyText(const QKeySequence &key)
{
    return key == doubleS ? QStringLiteral("S") : key.toString(QKeySequence::NativeText);
}

KeyboardShortcutWidget::KeyboardShortcutWidget(int row, QWidget *parent)
    : QWidget(parent)
    , m_text(tr("Press key"))
    , m_row(row)
{
    // Starts from the parent's font, so that only the slant differs from the surrounding table.
    QFont italic = parent ? parent->font() : font();
    italic.setItalic(true);
    setFont(italic);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
}

KeyboardShortcutWidget::KeyRole KeyboardShortcutWidget::pressRole(const QKeyEvent *event)
{
    return modifierOrNoKey(event->key()) || keptOpen(event) ? KeyRole::Ignored : KeyRole::Captured;
}

// Letting go of a modifier ends the editing without capturing. With Ctrl+A, releasing Ctrl first
// keeps the Ctrl+A taken at the press; releasing A first captures it again with Ctrl still held,
// then ends.
KeyboardShortcutWidget::KeyRole KeyboardShortcutWidget::releaseRole(const QKeyEvent *event)
{
    if (modifierOrNoKey(event->key()))
        return KeyRole::Ends;
    return keptOpen(event) ? KeyRole::Ignored : KeyRole::Captured;
}

bool KeyboardShortcutWidget::event(QEvent *event)
{
    // QWidget::event() would use Tab and Backtab to move the focus. Sending every press directly
    // to keyPressEvent() lets those keys be captured as well.
    if (event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent *>(event));
        return true;
    }
    return QWidget::event(event);
}

void KeyboardShortcutWidget::keyPressEvent(QKeyEvent *event)
{
    qDebug().noquote() << "key press" << event->text() << event->key();
    // Accepted even when the key is ignored below, so that it does not travel on to the parent
    // widget.
    event->accept();
    if (pressRole(event) == KeyRole::Ignored)
        return;
    capture(event);
    update();
}

void KeyboardShortcutWidget::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
    // A held key repeats its release; only the last one ends the editing.
    if (event->isAutoRepeat())
        return;
    switch (releaseRole(event)) {
    case KeyRole::Ignored:
        return;
    case KeyRole::Captured:
        capture(event);
        update();
        break;
    case KeyRole::Ends:
        break;
    }
    emit editingFinished();
}

// Stores the key in the settings at once, before any commit, so closing the editor does not undo
// it. A row outside the list changes neither the settings nor the shown text.
void KeyboardShortcutWidget::capture(const QKeyEvent *event)
{
    if (m_row < 0 || m_row >= shortcutCount())
        return;
    // Other modifier bits, such as the keypad flag, are dropped, so a digit from the keypad is
    // stored like the same digit from the main row. Ctrl+A becomes Key_A combined with
    // ControlModifier, while Ctrl+S is not affected by the special case for a plain S.
    const int modifiers = int(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    const QKeySequence key =
        modifiers == 0 && event->key() == Qt::Key_S ? doubleS : QKeySequence(event->key() | modifiers);
    changeShortcut(m_row, [&key](KeyboardShortcut &shortcut) { shortcut.key = key; });
    m_text = shownKeyText(key);
}

void KeyboardShortcutWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(Qt::darkBlue));
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

KeyboardShortcutItemDelegate::KeyboardShortcutItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

bool KeyboardShortcutItemDelegate::eventFilter(QObject *object, QEvent *event)
{
    qDebug() << "Event Type" << event->type();
    // Tab, Return and Escape are keys to capture, not the end of the editing.
    if (event->type() == QEvent::KeyPress && qobject_cast<KeyboardShortcutWidget *>(object))
        return false;
    return QStyledItemDelegate::eventFilter(object, event);
}

void KeyboardShortcutItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    painter->save();
    const QRect cell = option.rect;
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
        QLinearGradient gradient(cell.topLeft(), cell.topRight());
        gradient.setColorAt(0, QColor(QStringLiteral("#1f1c1e")));
        gradient.setColorAt(1, QColor(QStringLiteral("#b3b3b3")));
        painter->fillRect(cell, gradient);
    }
    if (index.column() == 0) {
        painter->setPen(Qt::black);
        painter->drawLine(cell.topRight(), cell.bottomRight());
    }
    const KeyboardShortcut shortcut = shortcutAt(index.row());
    // A row past the end of the list gets only the background and the column separator.
    if (index.row() < shortcutCount()) {
        const bool conflict = index.data(ConflictRole).toBool();
        QFont font = painter->font();
        font.setFamily(QStringLiteral("roboto"));
        font.setPixelSize(13);
        font.setLetterSpacing(QFont::PercentageSpacing, 125);
        font.setWeight(index.column() == 0 ? 87 : 50);
        painter->setFont(font);
        if (conflict)
            painter->fillRect(QRect(cell.left(), cell.top(), 4, cell.height()), QColor(QStringLiteral("#e04040")));
        if (index.column() == 1) {
            painter->setPen(QColor(conflict ? QStringLiteral("#ff8080") : QStringLiteral("#b3b3b3")));
            painter->drawText(cell.adjusted(50, 0, -5, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              write_keyboard_action_string(shortcut));
        } else {
            // The upper-case text is also the lookup key for the arrows. Only a bare arrow key
            // matches; with a modifier, as in "CTRL+RIGHT", the text is drawn instead.
            const QString text = shownKeyText(shortcut.key).toUpper();
            // The arrow keys show a 7 x 7 arrow head with a six-pixel shaft.
            static const QHash<QString, QPoint> arrows{{QStringLiteral("RIGHT"), QPoint(1, 0)},
                                                      {QStringLiteral("LEFT"), QPoint(-1, 0)},
                                                      {QStringLiteral("DOWN"), QPoint(0, 1)},
                                                      {QStringLiteral("UP"), QPoint(0, -1)}};
            const auto arrow = arrows.constFind(text);
            const QColor colour = conflict ? QColor(QStringLiteral("#ff8080")) : QColor(Qt::white);
            painter->setPen(colour);
            if (arrow == arrows.cend()) {
                painter->drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, text);
            } else {
                const QPoint centre = cell.center();
                const QPoint along = *arrow;
                // Swapping the coordinates gives a perpendicular, which holds because each
                // direction lies along one axis. For RIGHT, along is (1, 0) and across (0, 1), so
                // the head has its tip at (3, 0) and its corners at (-3, 3) and (-3, -3) from the
                // centre.
                const QPoint across(along.y(), along.x());
                const QPoint tip = centre + along * 3;
                painter->drawLine(centre - along * 6, centre);
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setBrush(colour);
                painter->drawPolygon(QPolygon({tip, centre - along * 3 + across * 3, centre - along * 3 - across * 3}));
            }
        }
    }
    painter->restore();
}

QWidget *KeyboardShortcutItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                                    const QModelIndex &index) const
{
    if (index.column() != 0)
        return QStyledItemDelegate::createEditor(parent, option, index);
    // The row is fixed when the editor is created, and captured keys go to that list position.
    auto *editor = new KeyboardShortcutWidget(index.row(), parent);
    connect(editor, &KeyboardShortcutWidget::editingFinished, this,
            &KeyboardShortcutItemDelegate::commitAndCloseKeyEditor);
    return editor;
}

void KeyboardShortcutItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                                const QModelIndex &index) const
{
    const int row = index.row();
    if (row < 0 || row >= shortcutCount())
        return;
    if (index.column() == 0) {
        QStyledItemDelegate::setModelData(editor, model, index);
        // The key is already in the list through capture(). This replaces whatever the base class
        // took from the editor with the display text of the stored key.
        model->setData(index, shownKeyText(shortcutAt(row).key));
        emit shortcutEdited(row);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
    // The base class has just written the editor's text to the model, so it is read back from
    // there, whatever kind of editor was used.
    const QString text = index.data().toString();
    qDebug().noquote() << "action string" << text;
    qint32 action = UI_NOTHING;
    qint32 channel = 0;
    control_value value;
    bool take = parse_keyboard_action_string(text, action, channel, value);
    if (!take) {
        // The dialog opens with the values left in the outputs by the failed parse, written out
        // again as an action string, not with the raw text typed by the user.
        KeyboardShortcut recognised;
        recognised.action = UIActionEnum(action);
        recognised.channel = channel;
        recognised.value = value;
        auto *parentWidget = qobject_cast<QWidget *>(parent());
        take = correctActionString(parentWidget, write_keyboard_action_string(recognised), action, channel, value);
    }
    if (take) {
        changeShortcut(row, [&](KeyboardShortcut &shortcut) {
            shortcut.action = UIActionEnum(action);
            shortcut.channel = channel;
            shortcut.value = value;
        });
    }
    // Runs whether or not the edit was taken: an accepted string is shown in its standard written
    // form, and a rejected one gives way to the stored action. The signal below follows in both
    // cases.
    model->setData(index, write_keyboard_action_string(shortcutAt(row)));
    emit shortcutEdited(row);
}

// Must be reached through the editor's signal, since sender() identifies the editor; otherwise it
// does nothing. The commit comes before the close because the view needs the editor still open to
// pass it to setModelData().
void KeyboardShortcutItemDelegate::commitAndCloseKeyEditor()
{
    auto *editor = qobject_cast<KeyboardShortcutWidget *>(sender());
    if (!editor)
        return;
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

} // namespace dj
