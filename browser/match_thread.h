#pragma once

#include <QMap>
#include <QString>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace dj {

// The assistant's worker: computes the suggestions of the latest request off
// the interface thread. Requests share one slot, so a burst of them while a
// computation runs costs one more computation, for the newest.
class MatchThread : public QThread
{
    Q_OBJECT
public:
    struct Request
    {
        QString path;
        int energyTarget = -1; // 1 to 6, or -1 for the source track's own energy
        int count = 0;
        int scope = 0;         // candidates: collection, current list, automix queue, related tracks
        bool useEnergy = true;
        bool showPlayed = false;
    };
    // What computes one request; the library database's matcher unless given.
    using Matcher = std::function<QMap<int, QString>(const Request &)>;

    explicit MatchThread(QObject *parent, Matcher matcher = nullptr);
    ~MatchThread() override;

    void setRequest(const QString &path, int energyTarget, int count, int scope, bool useEnergy, bool showPlayed);
    // The request set last, whether computed already or not.
    Request latestRequest() const;
    void stop();

signals:
    void resultsReady(QMap<int, QString> results);

protected:
    void run() override;

private:
    Matcher matcher;
    // The standard library's lock and wake, which the thread checker follows
    // (Qt's wait hands the lock over inside Qt, where it sees nothing).
    mutable std::mutex mutex; // guards the request, pending and stopping
    std::condition_variable wake;
    Request request;
    bool pending = false;
    bool stopping = false;
};

} // namespace dj
