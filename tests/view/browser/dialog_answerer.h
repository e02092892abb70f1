#pragma once

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace dj::test {

// Answers the modal dialogs of one class (the name dialogs, the smart
// playlist editor ...) while it lives: each new one gets the next scripted
// answer (none left: it is rejected). A dialog still open after its answer
// refused it; it is then rejected and counted.
template <typename Dialog>
class DialogAnswerer : public QObject
{
public:
    using Answer = std::function<void(Dialog &)>;

    DialogAnswerer()
    {
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, [this] { poll(); });
        timer.start();
    }
    void answer(Answer next) { answers.enqueue(std::move(next)); }
    // Types the name into the dialog's line and accepts; an empty name cancels.
    void answerName(const QString &name)
    {
        answer([name](Dialog &dialog) {
            if (name.isEmpty()) {
                dialog.reject();
                return;
            }
            dialog.template findChild<QLineEdit *>()->setText(name);
            dialog.accept();
        });
    }

    int shown = 0;
    int refused = 0;

private:
    void poll()
    {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        if (dialog == current) {
            ++refused;
            dialog->reject();
            return;
        }
        current = dialog;
        ++shown;
        if (answers.isEmpty()) {
            dialog->reject();
            return;
        }
        answers.dequeue()(*dialog);
    }

    QTimer timer;
    QQueue<Answer> answers;
    QPointer<Dialog> current;
};

} // namespace dj::test
