#pragma once

// Counts a signal that another thread emits, delivered to the thread that
// made the count through Qt's queue. A QSignalSpy takes such a signal on the
// emitting thread and fills its list there while the test reads it.

#include "tests/support/wait_for.h"

#include <QObject>

namespace dj::test {

class QueuedSignalCount : public QObject
{
public:
    template <typename Sender, typename Signal>
    QueuedSignalCount(const Sender *sender, Signal signal)
    {
        connect(sender, signal, this, [this] { ++m_count; }, Qt::QueuedConnection);
    }

    int count() const { return m_count; }
    // Delivers the thread's events until `count` signals came, within the patience.
    bool wait(int count = 1)
    {
        return waitFor([this, count] { return m_count >= count; });
    }

private:
    int m_count = 0;
};

} // namespace dj::test
