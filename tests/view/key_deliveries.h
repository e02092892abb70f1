#pragma once

// Counts key presses object by object, and the keys a keyboard sends.

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QObject>
#include <QPair>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

namespace dj::test {

// While alive, counts how often each object is handed a press of each key (a
// click with Control presses Control too). An object handed one more than
// `runaway` times swallows it, so a key that circles between widgets ends in
// a count the test can see instead of a stack overflow.
class KeyDeliveries : public QObject
{
public:
    static constexpr int runaway = 50;

    KeyDeliveries() { QCoreApplication::instance()->installEventFilter(this); }
    ~KeyDeliveries() override { QCoreApplication::instance()->removeEventFilter(this); }

    void clear() { counts.clear(); }
    int of(const QObject *receiver, Qt::Key key) const { return counts.value({receiver, key}); }
    // The most presses of one key any one object was handed since the last clear.
    int most() const
    {
        int highest = 0;
        for (int count : counts)
            highest = std::max(highest, count);
        return highest;
    }
    // The objects handed a press of one key more than `times` times, by class and name.
    QStringList handedMoreThan(int times) const
    {
        QStringList names;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > times)
                names << QStringLiteral("%1 \"%2\" %3x key %4")
                             .arg(QLatin1String(it.key().first->metaObject()->className()), it.key().first->objectName())
                             .arg(it.value())
                             .arg(it.key().second, 0, 16);
        return names;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return event->type() == QEvent::KeyPress
               && ++counts[{watched, static_cast<QKeyEvent *>(event)->key()}] > runaway;
    }

private:
    QHash<QPair<const QObject *, int>, int> counts;
};

using KeyStroke = std::pair<Qt::Key, Qt::KeyboardModifiers>;

// Editing and moving keys, the function keys, digits, and the letters alone
// and with Control.
inline std::vector<KeyStroke> everyKey()
{
    std::vector<KeyStroke> keys;
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Tab, Qt::Key_Backtab,
                        Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Insert, Qt::Key_Space, Qt::Key_Home,
                        Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Left, Qt::Key_Right,
                        Qt::Key_Up, Qt::Key_Down, Qt::Key_Plus, Qt::Key_Minus})
        keys.emplace_back(key, Qt::NoModifier);
    for (int key = Qt::Key_F1; key <= Qt::Key_F12; ++key)
        keys.emplace_back(Qt::Key(key), Qt::NoModifier);
    for (int key = Qt::Key_0; key <= Qt::Key_9; ++key)
        keys.emplace_back(Qt::Key(key), Qt::NoModifier);
    for (int key = Qt::Key_A; key <= Qt::Key_Z; ++key) {
        keys.emplace_back(Qt::Key(key), Qt::NoModifier);
        keys.emplace_back(Qt::Key(key), Qt::ControlModifier);
    }
    return keys;
}

} // namespace dj::test
