#pragma once

#include "common/app_settings.h"

#include <QStyledItemDelegate>
#include <QWidget>

namespace dj {

// The key column's editor: the next key pressed (with Shift, Control and Alt)
// becomes the key of its row's shortcut at once. Modifier keys alone end the
// editing without a capture; the keypad's Enter and NumLock are ignored.
class KeyboardShortcutWidget : public QWidget
{
    Q_OBJECT
public:
    KeyboardShortcutWidget(int row, QWidget *parent);

    int row() const { return m_row; }
    QString text() const { return m_text; }

signals:
    void editingFinished();

protected:
    // Tab and Backtab are keys to capture rather than moves of the focus.
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    enum class KeyRole { Ignored, Ends, Captured };
    static KeyRole pressRole(const QKeyEvent *event);
    static KeyRole releaseRole(const QKeyEvent *event);
    void capture(const QKeyEvent *event);

    QString m_text;
    int m_row;
};

// The shortcut table's delegate: key capture in the key column, typed action
// strings in the action column (an unparsable one opens the editor titled
// "Invalid action string"), edited cells written back into the shortcut list,
// and the cells painted.
class KeyboardShortcutItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit KeyboardShortcutItemDelegate(QObject *parent);

    bool eventFilter(QObject *object, QEvent *event) override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    // Items of rows whose key another action on the same channel shares carry
    // true under this role.
    static constexpr int ConflictRole = Qt::UserRole + 1;

signals:
    void sendKeyboardLearn();
    // A shortcut of the list changed through a cell.
    void shortcutEdited(int row) const;

public slots:
    void commitAndCloseKeyEditor();
};

// The native text of a key as the page shows it: the two strokes "S, S" are "S".
QString shownKeyText(const QKeySequence &key);

} // namespace dj
