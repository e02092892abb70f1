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
}

void MatchThread::setRequest(const QString &path, int energyTarget, int count, int scope, bool useEnergy,
                             bool showPlayed)
{
    QMutexLocker lock(&mutex);
    request = {path, energyTarget, count, scope, useEnergy, showPlayed};
    pending = true;
    wake.wakeAll();
}

MatchThread::Request MatchThread::latestRequest() const
{
    QMutexLocker lock(&mutex);
    return request;
}

void MatchThread::stop()
{
    QMutexLocker lock(&mutex);
    stopping = true;
    wake.wakeAll();
}

void MatchThread::run()
{
    for (;;) {
        Request taken;
        {
            QMutexLocker lock(&mutex);
            // Woken by a request or the stop: an idle worker costs nothing.
            if (!pending && !stopping)
                wake.wait(&mutex);
            if (stopping)
                return;
            if (!pending)
                continue;
            taken = request;
            pending = false;
        }
        emit resultsReady(matcher(taken));
    }
}

} // namespace dj
