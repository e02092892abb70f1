#pragma once

#include <QMessageBox>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>
#include <QVector>

namespace dj::test {

// Answers modal message boxes in tests: while alive it watches for an open
// QMessageBox, records what it showed and presses the next scripted button
// (or the default answer when none is scripted). Lives on the GUI thread.
class MessageBoxAnswerer : public QObject
{
    Q_OBJECT
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton defaultAnswer = QMessageBox::Ok,
                                QObject *parent = nullptr);

    // Queues the button to press on the next box.
    void answer(QMessageBox::StandardButton button);

    struct Seen
    {
        QString title, text;
        QMessageBox::Icon icon;
    };
    // The boxes answered so far, in the order they were answered.
    QVector<Seen> seen() const;

private:
    void poll();

    QTimer m_timer;
    QMessageBox::StandardButton m_defaultAnswer;
    QQueue<QMessageBox::StandardButton> m_answers;
    QVector<Seen> m_seen;
};

// The visible message boxes: the active modal one first, then those found
// among the top-level widgets and their children.
QList<QMessageBox *> openMessageBoxes();

} // namespace dj::test
