#pragma once

// Answers for the menus and modal dialogs the effects page opens: each helper
// acts once on the next one that shows, from inside its event loop.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>

namespace dj::test {

// Picks the entry `pick` of the next popup menu by keyboard, as a user would;
// an empty pick dismisses it. The entries seen (sections included) go to *entries.
inline void chooseInNextMenu(const QString &pick, QStringList *entries = nullptr)
{
    QTimer::singleShot(0, qApp, [pick, entries] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *entry : menu->actions()) {
            if (entries)
                entries->append(entry->text());
            if (!pick.isEmpty() && entry->text() == pick)
                menu->setActiveAction(entry);
        }
        if (pick.isEmpty() || !menu->activeAction())
            menu->close();
        else
            QTest::keyClick(menu, Qt::Key_Return);
    });
}

// Runs `answer` on the next modal dialog of type T once it shows; the answer
// ends the dialog (for one that does not, the dialog is rejected).
template <typename T>
void answerNextDialog(std::function<void(T *)> answer)
{
    QTimer::singleShot(0, qApp, [answer] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answer(dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
}

} // namespace dj::test
