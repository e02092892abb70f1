/*
 * Checks that errands run one after another away from the asking thread, and that the answer each
 * returns runs later in the receiver's thread. The second test follows what an answer holds
 * through cancelling and deletion, using a count that rises when an answer's last copy goes.
 */
#include "common/errand_thread.h"

#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using dj::common::ErrandThread;

// Counts itself out when the last answer holding it goes.
struct Held
{
    explicit Held(std::atomic<int> &gone) : m_gone(gone) {}
    ~Held() { m_gone.fetch_add(1); }
    std::atomic<int> &m_gone;
};

TEST(ErrandThread, ErrandsRunInOrderAwayAndAnswerInTheReceiversThread)
{
    ErrandThread errands;
    QObject receiver;
    std::vector<int> answers;
    std::atomic<bool> ranAway{true};
    const std::thread::id asker = std::this_thread::get_id();
    for (int n = 0; n < 3; ++n) {
        // n is copied because the loop has moved on by the time the errand runs, and copied again
        // because the answer runs after the errand has returned.
        errands.order(&receiver, [&, n]() -> ErrandThread::Answer {
            if (std::this_thread::get_id() == asker)
                ranAway.store(false);
            return [&answers, n, asker] {
                EXPECT_EQ(std::this_thread::get_id(), asker);
                answers.push_back(n);
            };
        });
    }
    EXPECT_TRUE(answers.empty()) << "answers wait for the receiver's events";
    ASSERT_TRUE(dj::test::waitFor([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(ranAway.load());
}

TEST(ErrandThread, ACancelledOrDeletedReceiverGetsNoAnswerAndWhatItHeldLetsGo)
{
    ErrandThread errands;
    std::atomic<int> gone{0};
    std::atomic<bool> release{false};
    std::atomic<bool> running{false};
    int answered = 0;
    const auto errand = [&](bool blocks) {
        return [&, blocks]() -> ErrandThread::Answer {
            running.store(true);
            while (blocks && !release.load())
                std::this_thread::yield();
            // Copies of one answer share a single Held, so gone rises once per errand that ran,
            // however often its answer was copied.
            auto held = std::make_shared<Held>(gone);
            return [held, &answered] { ++answered; };
        };
    };
    QObject cancelled;
    // One running while cancelled, one still queued.
    errands.order(&cancelled, errand(true));
    errands.order(&cancelled, errand(false));
    // Without this wait both errands could still be queued at cancel(), and gone would stay 0.
    ASSERT_TRUE(dj::test::waitFor([&] { return running.load(); }));
    // Let go while cancel() waits for it.
    std::thread releaser([&] {
        QThread::msleep(200);
        release.store(true);
    });
    errands.cancel(&cancelled);
    releaser.join();
    EXPECT_EQ(gone.load(), 1) << "the running errand's answer was dropped";

    // A receiver deleted after its answer was posted: the next errand runs once it is.
    auto deleted = std::make_unique<QObject>();
    QObject witness;
    std::atomic<bool> witnessRuns{false};
    errands.order(deleted.get(), errand(false));
    errands.order(&witness, [&]() -> ErrandThread::Answer {
        witnessRuns.store(true);
        return [&answered] { ++answered; };
    });
    // Spins without handling events, so the first answer is still undelivered when its receiver is
    // deleted. Errands run in order, so the witness running proves the first one finished.
    while (!witnessRuns.load())
        std::this_thread::yield();
    deleted.reset();
    ASSERT_TRUE(dj::test::waitFor([&] { return answered == 1; }));
    EXPECT_EQ(answered, 1) << "only the living receiver answered";
    // One from the cancelled errand that was running, one from the deleted receiver; the queued
    // errand never ran and made no Held.
    EXPECT_EQ(gone.load(), 2) << "the deleted receiver's answer let go";
}

} // namespace
