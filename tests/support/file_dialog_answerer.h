#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace dj::test {

// Answers the next open file dialogs in tests: while alive it watches for a
// visible QFileDialog and chooses the next scripted path, or cancels the
// dialog for an empty one (also when nothing is scripted). Records the
// captions it saw. Lives on the GUI thread.
class FileDialogAnswerer : public QObject
{
    Q_OBJECT
public:
    explicit FileDialogAnswerer(QObject *parent = nullptr);

    void answer(const QString &path);
    QStringList captions() const { return m_captions; }

private:
    void poll();

    QTimer m_timer;
    QStringList m_answers;
    QStringList m_captions;
};

} // namespace dj::test
