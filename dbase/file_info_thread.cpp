#include "dbase/file_info_thread.h"

namespace dj::dbase {

namespace {
FileInfoThread::TagReader s_tagReader = nullptr;
}

void FileInfoThread::setTagReader(TagReader reader)
{
    s_tagReader = reader;
}

FileInfoThread::FileInfoThread(const QStringList &paths, bool onlyCover) : m_onlyCover(onlyCover)
{
    m_queued = QSet<QString>(paths.begin(), paths.end());
    m_order = paths;
}

FileInfoThread::~FileInfoThread()
{
    stopAndWait();
}

void FileInfoThread::addTracks(const QStringList &, bool) {}

void FileInfoThread::stopAndWait()
{
    m_stop = true;
    wait();
}

void FileInfoThread::stop_thread_recieved()
{
    m_stop = true;
}

void FileInfoThread::run() {}

TrackPtr FileInfoThread::readTrack(const QString &) const
{
    return {};
}

} // namespace dj::dbase
