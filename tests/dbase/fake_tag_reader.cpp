/*
 * Routes the static read callback of the tag-reading thread to the living FakeTagReader through an
 * atomic pointer. A read notes path and thread and picks its answer under the mutex; a held read
 * then signals m_held and waits on m_released, which the test feeds through release().
 */
#include "tests/dbase/fake_tag_reader.h"

#include "dbase/file_info_thread.h"
#include "tests/support/wait_for.h"

#include <QThread>

#include <atomic>

namespace dj::test {

namespace {
std::atomic<FakeTagReader *> s_current{nullptr};
}

FakeTagReader::FakeTagReader()
{
    s_current = this;
    dbase::FileInfoThread::setTagReader(&FakeTagReader::read);
}

FakeTagReader::~FakeTagReader()
{
    dbase::FileInfoThread::setTagReader(nullptr);
    s_current = nullptr;
}

void FakeTagReader::set(const QString &path, const AudioMediaInfo &info)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_table.insert(path, info);
}

QStringList FakeTagReader::opened() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_opened;
}

QThread *FakeTagReader::readingThread() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_readingThread;
}

void FakeTagReader::holdAt(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_holdAt = path;
}

bool FakeTagReader::waitUntilHeld()
{
    return m_held.tryAcquire(1, test::patienceMs());
}

void FakeTagReader::release()
{
    m_released.release();
}

bool FakeTagReader::read(const QString &path, AudioMediaInfo &info, bool)
{
    FakeTagReader *self = s_current;
    if (!self)
        return true;
    bool hold = false;
    {
        std::lock_guard<std::mutex> lock(self->m_lock);
        self->m_opened.append(path);
        self->m_readingThread = QThread::currentThread();
        // A path without an entry leaves info as the caller passed it in.
        info = self->m_table.value(path, info);
        hold = path == self->m_holdAt;
        if (hold)
            self->m_holdAt.clear();
    }
    // Waits outside the lock, so that the test can still call opened() or holdAt() meanwhile;
    // under the lock those calls would block until release().
    if (hold) {
        self->m_held.release();
        self->m_released.acquire();
    }
    return true;
}

} // namespace dj::test
