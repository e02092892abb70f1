/*
 * Checks the worker thread that computes matches for a reference track. A request goes in through
 * setRequest, the worker answers it with the function given to the constructor or, without one,
 * with the library's matcher, and the answer comes out of resultsReady as a map from score to
 * path. While one computation runs, a newer request replaces the one that is waiting.
 */
#include "browser/match_thread.h"
#include "dbase/vplaylist_database.h"
#include "tests/dbase/library_fixture.h"
#include "tests/support/wait_for.h"

#include <QSemaphore>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <mutex>

namespace dj::test {
namespace {

using Results = QMap<int, QString>;

class MatchThreadTest : public LibraryTest
{
};

// The worker's answers, taken through Qt's queue on the test's thread: a
// QSignalSpy would fill its list on the worker while the test reads it.
class Answers : public QObject
{
public:
    explicit Answers(const MatchThread &thread)
    {
        // With this as the context and a queued connection, the lambda runs on the thread of the
        // Answers object, so received needs no lock.
        connect(&thread, &MatchThread::resultsReady, this, [this](const Results &results) { received.append(results); },
                Qt::QueuedConnection);
    }
    bool wait(int count = 1)
    {
        return waitFor([this, count] { return received.size() >= count; });
    }

    QVector<Results> received;
};

// A storm of reference changes while one computation runs costs exactly one
// more computation, for the newest reference.
TEST_F(MatchThreadTest, AStormOfRequestsComputesTheFirstAndTheLatestOnly)
{
    std::mutex guard; // a standard mutex, which the thread checker follows
    QStringList computed;
    QSemaphore entered;
    QSemaphore release;
    // The first computation reports through entered that it has begun, then blocks on release, so
    // the 99 later requests arrive while it runs. The lock is given up before it blocks.
    MatchThread thread(nullptr, [&](const MatchThread::Request &request) {
        bool first = false;
        {
            const std::lock_guard<std::mutex> lock(guard);
            computed.append(request.path);
            first = computed.size() == 1;
        }
        if (first) {
            entered.release();
            release.acquire();
        }
        return Results{{10, request.path}};
    });
    Answers answers(thread);
    thread.start();
    thread.setRequest(QStringLiteral("/ref-0.mp3"), -1, 5, 0, true, false);
    // Without this wait a later request could replace /ref-0.mp3 before the worker took it up.
    ASSERT_TRUE(entered.tryAcquire(1, patienceMs()));
    for (int i = 1; i < 100; ++i)
        thread.setRequest(QStringLiteral("/ref-%1.mp3").arg(i), -1, 5, 0, true, false);
    release.release();
    ASSERT_TRUE(answers.wait(2));
    // The function uses local variables of this test, so the thread must end before they go. Its
    // end also makes the list of computed paths final.
    thread.stop();
    thread.wait();
    {
        const std::lock_guard<std::mutex> lock(guard);
        EXPECT_EQ(computed, (QStringList{"/ref-0.mp3", "/ref-99.mp3"}));
    }
    ASSERT_EQ(answers.received.size(), 2);
    EXPECT_EQ(answers.received.at(1).value(10), QStringLiteral("/ref-99.mp3"));
}

TEST_F(MatchThreadTest, TheLibrarysMatcherAnswersOnTheWorker)
{
    const auto cache = [this](const char *path, const char *bpm) {
        const dbase::TrackPtr track = dbase::TrackPtr::create(true);
        track->setValue(dbase::TrackField::absolutepath, QLatin1String(path));
        track->setValue(dbase::TrackField::bpm, QLatin1String(bpm));
        track->setValue(dbase::TrackField::key, QStringLiteral("5"));
        track->setValue(dbase::TrackField::energy, QStringLiteral("3"));
        track->setBeatGrid({0.5});
        track->setWaveform(QByteArray(4, 'w'));
        library()->addTrackToCache(track->absolutePath(), track);
    };
    // At the same key, 129 is close enough to 128 to score 10, while 200 shares only the key and
    // scores 7.
    cache("/ref.mp3", "128");
    cache("/near.mp3", "129");
    cache("/far.mp3", "200");
    MatchThread thread(nullptr);
    Answers answers(thread);
    thread.start();
    thread.setRequest(QStringLiteral("/ref.mp3"), -1, 5, 0, true, false);
    ASSERT_TRUE(answers.wait());
    const Results results = answers.received.at(0);
    EXPECT_EQ(results.values(10), QStringList{"/near.mp3"});
    EXPECT_EQ(results.values(7), QStringList{"/far.mp3"});
    EXPECT_EQ(thread.latestRequest().path, QStringLiteral("/ref.mp3"));
}

TEST_F(MatchThreadTest, RelatedTracksScoredLaterTakeTheRoadOfTheAnswers)
{
    MatchThread thread(nullptr);
    QSignalSpy answers(&thread, &MatchThread::resultsReady);
    // The thread is not started here: the library's signal is passed on during the emit, on this
    // thread, so a spy will do and no wait is needed.
    emit library()->setRelatedMatchList(Results{{9, QStringLiteral("SOUNDCLOUD://8")}});
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.at(0).at(0).value<Results>().value(9), QStringLiteral("SOUNDCLOUD://8"));
}

} // namespace
} // namespace dj::test
