#pragma once

#include "common/app_settings.h"
#include "common/settings_category.h"
#include "common/settings_panel.h"

#include <QList>

class QLabel;
class QPushButton;
class QTableWidget;

namespace dj {

class KeyboardShortcutItemDelegate;

// The keyboard shortcut settings page. Its construction loads the program's
// shortcuts (the keyboard file, or the factory shortcuts); the table edits the
// shortcut list itself, Apply saves it and has the main window rebuild its
// shortcuts, Cancel restores the list as it was when the window was opened.
class settings_keyboard_control : public settings_panel
{
    Q_OBJECT
public:
    explicit settings_keyboard_control(QWidget *parent = nullptr);

    void load_settings() override;
    bool check_settings() override;
    void revert_settings() override;

    QTableWidget *table() const { return m_table; }
    // The page's message line: bad keyboard files, failed saves, shared keys.
    QString message() const;
    const QList<KeyboardShortcut> &savedShortcuts() const { return m_saved; }

public slots:
    void on__addKeyboardMapPushButton_clicked();
    void on__delKeyboardMapPushButton_clicked();
    void on__factoryKeyboardMapPushButton_clicked();
    void on__learnKeyboardMapPushButton_clicked();
    void on__ImportKeyboardMapPushButton_clicked();
    void on__ExportKeyboardMapPushButton_clicked();
    void receive_keyboard_learn(dj::UIActionEnum action, int channel, dj::control_value value);

private:
    void buildForm();
    void fillTable();
    // Marks the rows whose key another action shares on the same channel;
    // after an edit of row, the message line names row's conflict.
    void markConflicts(int editedRow = -1);
    void setMessage(const QString &text);
    // Shows text while the mouse is over widget.
    void helpFor(QWidget *widget, const char *text);

    QTableWidget *m_table = nullptr;
    KeyboardShortcutItemDelegate *m_delegate = nullptr;
    QLabel *m_message = nullptr;
    QList<KeyboardShortcut> m_saved;
    QMetaObject::Connection m_learning;
};

} // namespace dj
