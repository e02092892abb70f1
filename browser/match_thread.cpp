#include "browser/match_thread.h"

#include "dbase/vplaylist_database.h"

namespace dj {

namespace {

QMap<int, QString> libraryMatches(const MatchThread::Request &request)
{
    return dbase::VPlaylistDatabase::instance()->getMatchingTracks(request.path, request.energyTarget, request.count,
                                                                   request.scope, request.useEnergy,
                                                                   request.showPlayed, {});
}

} // namespace

MatchThread::MatchThread(QObject *parent, Matcher matcher)
    : QThread(parent), matcher(matcher ? std::move(matcher) : Matcher(libraryMatches))
{
    qRegisterMetaType<QMap<int, QString>>("QMap<int,QString>");
    // Related tracks come later, scored on the library's thread: they take the road of the others.
    connect(dbase::VPlaylistDatabase::instance(), &dbase::VPlaylistDatabase::setRelatedMatchList, this,
            &MatchThread::resultsReady);
}

MatchThread::~MatchThread()
{
    stop();
    wait();
    // The thread's last act let this lock go: taking it shows ThreadSanitizer
    // that the thread's reads of the members happened before they go.
    const std::lock_guard<std::mutex> lock(mutex);
}

void MatchThread::setRequest(const QString &path, int energyTarget, int count, int scope, bool useEnergy,
                             bool showPlayed)
{
    const std::lock_guard<std::mutex> lock(mutex);
    request = {path, energyTarget, count, scope, useEnergy, showPlayed};
    pending = true;
    wake.notify_all();
}

MatchThread::Request MatchThread::latestRequest() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return request;
}

void MatchThread::stop()
{
    const std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
    wake.notify_all();
}

void MatchThread::run()
{
    for (;;) {
        Request taken;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Woken by a request or the stop: an idle worker costs nothing.
            wake.wait(lock, [this] { return pending || stopping; });
            if (stopping)
                return;
            taken = request;
            pending = false;
        }
        emit resultsReady(matcher(taken));
    }
}

} // namespace dj
