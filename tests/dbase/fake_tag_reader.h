#pragma once

#include "common/engine_types.h"

#include <QHash>
#include <QSemaphore>
#include <QString>
#include <QStringList>

#include <mutex>

class QThread;

namespace dj::test {

// Stands in for the tag manager's reader of the tag-reading thread while it
// lives: answers from a table per path (a default record for any other path)
// and notes the paths it was asked for. One at a time.
class FakeTagReader
{
public:
    FakeTagReader();
    ~FakeTagReader();
    FakeTagReader(const FakeTagReader &) = delete;
    FakeTagReader &operator=(const FakeTagReader &) = delete;

    void set(const QString &path, const AudioMediaInfo &info);
    QStringList opened() const;
    // The thread object of the worker that read last (null before any read).
    QThread *readingThread() const;
    // The read of path waits, once, until release(); waitUntilHeld says
    // whether it got there within ten seconds.
    void holdAt(const QString &path);
    bool waitUntilHeld();
    void release();

private:
    static bool read(const QString &path, AudioMediaInfo &info, bool coverOnly);

    mutable std::mutex m_lock;
    QHash<QString, AudioMediaInfo> m_table;
    QStringList m_opened;
    QThread *m_readingThread = nullptr;
    QString m_holdAt;
    QSemaphore m_held;
    QSemaphore m_released;
};

} // namespace dj::test
