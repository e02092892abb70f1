#pragma once

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

namespace dj::test {

// Answers modal file dialogs in tests: while alive it watches for an open
// QFileDialog, records its title and folder, and chooses the next scripted
// path (an empty path, or none scripted, cancels). Lives on the GUI thread.
class FileDialogAnswerer : public QObject
{
    Q_OBJECT
public:
    explicit FileDialogAnswerer(QObject *parent = nullptr);

    // Queues the file or folder to choose in the next dialog.
    void answer(const QString &path);

    struct Seen
    {
        QString title, folder;
    };
    // The dialogs answered so far, in the order they were answered.
    QVector<Seen> seen() const { return m_seen; }
    // Their titles alone.
    QStringList captions() const
    {
        QStringList titles;
        for (const Seen &dialog : m_seen)
            titles.append(dialog.title);
        return titles;
    }

private:
    void poll();
    void choose(QFileDialog *dialog, const QString &path);

    QTimer m_timer;
    QQueue<QString> m_answers;
    QVector<Seen> m_seen;
    // The dialog last answered with a path, while it has not closed yet.
    QPointer<QFileDialog> m_answered;
    QString m_answeredPath;
    int m_retries = 0;
};

} // namespace dj::test
