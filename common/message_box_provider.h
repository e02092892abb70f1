#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace dj {

// Shows message boxes on the GUI thread for code running elsewhere. Requesters
// connect a signal of show_message_box's argument list to it and take the
// answer from message_box_closed, matched by their own tag.
class MessageBoxProvider : public QObject
{
    Q_OBJECT
public:
    // The provider, created on first use and living on the application's thread.
    static MessageBoxProvider *instance();

    void setParentWindow(QWidget *window);
    // The standard button that closed the last box; 0 before the first one.
    int lastResult() const;

public slots:
    void show_message_box(QMessageBox::Icon icon, QString title, QString text,
                          QMessageBox::StandardButtons buttons, int tag);

signals:
    void message_box_closed(int result, int tag);

private:
    MessageBoxProvider() = default;

    int m_lastResult = 0;
    QPointer<QWidget> m_parentWindow;
};

} // namespace dj
