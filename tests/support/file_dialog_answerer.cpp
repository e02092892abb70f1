#include "tests/support/file_dialog_answerer.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace dj::test {

FileDialogAnswerer::FileDialogAnswerer(QObject *parent)
    : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &FileDialogAnswerer::poll);
    m_timer.start(10);
}

void FileDialogAnswerer::answer(const QString &path)
{
    m_answers.enqueue(path);
}

void FileDialogAnswerer::poll()
{
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible())
        return;
    // A dialog still open after its answer (its accept may wait for the
    // folder it was sent to) is answered the same again.
    if (dialog == m_answered) {
        // Chosen anew only when the dialog lost the choice: choosing again
        // restarts its folder listing, which under load then never settles.
        // One that stays open for good is cancelled, so its test fails instead of hanging.
        if (++m_retries > 300)
            dialog->reject();
        else if (!dialog->selectedFiles().contains(QFileInfo(m_answeredPath).absoluteFilePath()))
            choose(dialog, m_answeredPath);
        else
            static_cast<QDialog *>(dialog)->accept();
        return;
    }
    m_seen.append({dialog->windowTitle(), dialog->directory().absolutePath()});
    const QString path = m_answers.isEmpty() ? QString() : m_answers.dequeue();
    if (path.isEmpty()) {
        dialog->reject();
        return;
    }
    m_answered = dialog;
    m_answeredPath = path;
    m_retries = 0;
    choose(dialog, path);
}

void FileDialogAnswerer::choose(QFileDialog *dialog, const QString &path)
{
    // A folder is chosen by opening it with nothing selected in it.
    if (QFileInfo(path).isDir()) {
        dialog->setDirectory(path);
    } else {
        // The dialog leaves its file name box alone while the box has the focus.
        if (QWidget *focused = dialog->focusWidget())
            focused->clearFocus();
        dialog->selectFile(path);
    }
    // As the dialog's Open or Choose button does: its own accept checks the choice.
    static_cast<QDialog *>(dialog)->accept();
}

} // namespace dj::test
