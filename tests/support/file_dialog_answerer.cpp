#include "tests/support/file_dialog_answerer.h"

#include <QApplication>
#include <QFileDialog>

namespace dj::test {

FileDialogAnswerer::FileDialogAnswerer(QObject *parent)
    : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &FileDialogAnswerer::poll);
    m_timer.start(10);
}

void FileDialogAnswerer::answer(const QString &path)
{
    m_answers.append(path);
}

void FileDialogAnswerer::poll()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QFileDialog *>(window);
        if (!dialog || !dialog->isVisible())
            continue;
        m_captions.append(dialog->windowTitle());
        const QString path = m_answers.isEmpty() ? QString() : m_answers.takeFirst();
        if (path.isEmpty()) {
            dialog->reject();
        } else {
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        }
        return;
    }
}

} // namespace dj::test
