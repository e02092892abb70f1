#pragma once

#include <QApplication>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

namespace dj::test {

// Reads the next menu that opens while it lives: its shown entries ("-" for
// a separator) and the disabled ones; then closes it and triggers the entry
// of the given text, when one was asked for.
class MenuCatcher : public QObject
{
public:
    explicit MenuCatcher(QString choose = QString())
        : chosen(std::move(choose))
    {
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, &MenuCatcher::poll);
        timer.start();
    }

    bool seen = false;
    QStringList entries;
    QStringList disabled;
    // A picture of the menu as it showed.
    QImage picture;

private:
    void poll()
    {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        timer.stop();
        seen = true;
        QAction *pick = nullptr;
        for (QAction *action : menu->actions()) {
            if (!action->isVisible())
                continue;
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
            if (!action->isEnabled())
                disabled << action->text();
            if (!chosen.isEmpty() && action->text() == chosen)
                pick = action;
        }
        picture = menu->grab().toImage();
        menu->close();
        if (pick)
            pick->trigger();
    }

    QString chosen;
    QTimer timer;
};

} // namespace dj::test
