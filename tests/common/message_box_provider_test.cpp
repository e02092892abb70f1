/*
 * Checks that questions asked on a worker thread are shown as message boxes on the test's thread
 * and that the answers return with the right tag. Requester emits a signal, the provider opens the
 * box, MessageBoxAnswerer presses a button, and the provider's closing signal brings the result
 * back to the worker. Nothing moves unless the test thread runs an event loop, which qWaitFor() or
 * the open box provides. The provider is a single instance shared by all tests, so connections and
 * the parent window have to be undone after use.
 */
#include "common/message_box_provider.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/wait_for.h"

#include <mutex>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using dj::MessageBoxProvider;
using dj::test::MessageBoxAnswerer;

namespace {

// Asks from its own thread, the way the engine does, and keeps the answers.
class Requester : public QObject
{
    Q_OBJECT
public:
    // The result is the value of the pressed QMessageBox button, and onOwnThread records whether
    // the answer arrived on the thread the requester lives in.
    struct Answer
    {
        int result, tag;
        bool onOwnThread;
    };

    // The questions to ask, one request each with tags 1, 2, ..., as soon as
    // the worker thread starts.
    void prepare(const QStringList &texts, QMessageBox::StandardButtons buttons)
    {
        // Stored without the lock, so this must be called before the worker starts; ask() reads
        // both values on that thread.
        m_texts = texts;
        m_buttons = buttons;
    }

    void ask()
    {
        // Emitting does not wait for an answer, since the provider lives in another thread. All
        // questions are therefore under way before the first is answered.
        for (int i = 0; i < m_texts.size(); ++i)
            emit show_messageBox(QMessageBox::Question, QStringLiteral("Question"), m_texts[i], m_buttons, i + 1);
    }

    QVector<Answer> answers() const
    {
        // The test thread polls this while the worker may be appending, so the list is copied
        // under the lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_answers;
    }

signals:
    void show_messageBox(QMessageBox::Icon icon, QString title, QString text,
                         QMessageBox::StandardButtons buttons, int tag);

public slots:
    void receive_messageBox_res(int result, int tag)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // After moveToThread(), thread() is the worker, so the comparison fails if the slot is run
        // directly on the provider's thread.
        m_answers.append({result, tag, QThread::currentThread() == thread()});
    }

private:
    QStringList m_texts;
    QMessageBox::StandardButtons m_buttons;
    mutable std::mutex m_mutex;
    QVector<Answer> m_answers;
};

// Calls `then` once `count` message boxes are open at the same time.
void whenBoxesOpen(QObject *context, int count, std::function<void(const QList<QMessageBox *> &)> then)
{
    // Owned by the context, so if the boxes never open, the timer goes with it and the callback
    // does not run late.
    auto *timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, [timer, count, then] {
        const QList<QMessageBox *> boxes = dj::test::openMessageBoxes();
        // Open boxes run their own event loops, which keep this timer firing, so the count can be
        // polled while they are up.
        if (boxes.size() < count)
            return;
        timer->stop();
        // The timer is still emitting the signal handled here, so it may only be deleted later.
        // That also keeps the captured callback alive for the call below.
        timer->deleteLater();
        then(boxes);
    });
    timer->start(10);
}

class MessageBoxProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        provider->setParentWindow(nullptr);
        // Decides how the connections below behave: signals between requester and provider cross
        // threads and are queued, while started() calls ask() on the worker itself.
        requester.moveToThread(&worker);
        QObject::connect(&requester, &Requester::show_messageBox, provider,
                         &MessageBoxProvider::show_message_box);
        QObject::connect(provider, &MessageBoxProvider::message_box_closed, &requester,
                         &Requester::receive_messageBox_res);
        QObject::connect(&worker, &QThread::started, &requester, &Requester::ask);
    }
    void TearDown() override
    {
        // The provider outlives this fixture, so its link to the requester has to be cut before
        // the requester is destroyed.
        QObject::disconnect(provider, nullptr, &requester, nullptr);
        worker.quit();
        // A QThread must not be destroyed while running. If the test never started the worker,
        // this returns at once.
        worker.wait();
    }

    void askFromWorker(const QStringList &texts)
    {
        requester.prepare(texts, QMessageBox::Yes | QMessageBox::No);
        worker.start();
    }

    bool waitForAnswers(int count)
    {
        // Processes events while waiting, which lets the provider show its boxes on this thread.
        // More answers than expected also end the wait, so the tests check the exact number
        // afterwards.
        return QTest::qWaitFor([&] { return requester.answers().size() >= count; }, dj::test::patienceMs());
    }

    MessageBoxProvider *provider = MessageBoxProvider::instance();
    QThread worker;
    Requester requester;
};

TEST_F(MessageBoxProviderTest, AnswersAWorkerThreadWithItsTag)
{
    MessageBoxAnswerer answerer;
    answerer.answer(QMessageBox::No);
    askFromWorker({QStringLiteral("Keep the recording?")});

    ASSERT_TRUE(waitForAnswers(1));
    const auto answers = requester.answers();
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].result, QMessageBox::No);
    EXPECT_EQ(answers[0].tag, 1);
    EXPECT_TRUE(answers[0].onOwnThread);
    EXPECT_EQ(provider->lastResult(), QMessageBox::No);

    const auto seen = answerer.seen();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].title, QStringLiteral("Question"));
    EXPECT_EQ(seen[0].text, QStringLiteral("Keep the recording?"));
    EXPECT_EQ(seen[0].icon, QMessageBox::Question);
}

TEST_F(MessageBoxProviderTest, EachAnswerCarriesTheTagOfItsOwnRequest)
{
    // Created only once both boxes are open; an answerer present from the start could close the
    // first box before the second appeared.
    std::unique_ptr<MessageBoxAnswerer> answerer;
    QObject context;
    // Both boxes are open before any is answered: the second came while the first was up.
    whenBoxesOpen(&context, 2, [&](const QList<QMessageBox *> &) {
        answerer = std::make_unique<MessageBoxAnswerer>();
        answerer->answer(QMessageBox::Yes);
        answerer->answer(QMessageBox::No);
    });
    askFromWorker({QStringLiteral("first"), QStringLiteral("second")});

    ASSERT_TRUE(waitForAnswers(2));
    // Still null if the two boxes were never open together, so this proves that the requests
    // overlapped.
    ASSERT_TRUE(answerer);
    const auto seen = answerer->seen();
    ASSERT_EQ(seen.size(), 2);
    const auto answers = requester.answers();
    ASSERT_EQ(answers.size(), 2);
    // The boxes were answered Yes then No, in the order the answerer met them.
    for (int i = 0; i < 2; ++i) {
        // Does not assume which box was met first. If it was "second", tag 2 must carry Yes and
        // tag 1 No.
        const int tag = seen[i].text == QLatin1String("first") ? 1 : 2;
        const int expected = i == 0 ? QMessageBox::Yes : QMessageBox::No;
        const auto it = std::find_if(answers.begin(), answers.end(),
                                     [tag](const Requester::Answer &a) { return a.tag == tag; });
        ASSERT_NE(it, answers.end()) << "tag " << tag;
        EXPECT_EQ(it->result, expected) << "tag " << tag;
    }
}

TEST_F(MessageBoxProviderTest, OpensAStyledFixedSizeDialogOverTheParentWindowOrOnItsOwn)
{
    // Compared as a whole string, so even a changed space in the provider's style sheet makes the
    // test fail.
    const QString style = QStringLiteral(
        "QDialog{background:#000000; }QAbstractButton{font-weight: bold;text-align: center;color:white;}"
        "QLabel{font-weight: bold;color:white;}QPushButton {border-image:url(:/closeDialog/res/btn_normal.png);}"
        "QPushButton:normal {border-image:url(:/closeDialog/res/btn_normal.png);}"
        "QPushButton:disabled {border-image:url(:/closeDialog/res/btn_disabled.png);}"
        "QPushButton:hover {border-image:url(:/closeDialog/res/btn_hover.png);}"
        "QPushButton:pressed {border-image:url(:/closeDialog/res/btn_pressed.png);}"
        "QPushButton::menu-indicator{background: transparent;}QPushButton { height:23; width: 75;}");

    for (const bool withParent : {false, true}) {
        SCOPED_TRACE(withParent ? "with parent window" : "without parent window");
        QWidget window;
        provider->setParentWindow(withParent ? &window : nullptr);
        QSignalSpy closed(provider, &MessageBoxProvider::message_box_closed);

        // Filled in while the box is open, because its properties are to be checked after the call
        // has returned.
        struct
        {
            QWidget *parent = nullptr;
            bool isWindow = false;
            Qt::WindowFlags flags;
            QString styleSheet;
        } shown;
        std::unique_ptr<MessageBoxAnswerer> answerer;
        QObject context;
        // Has to be set up before the call below, which does not return until the box is closed.
        whenBoxesOpen(&context, 1, [&](const QList<QMessageBox *> &boxes) {
            shown = {boxes[0]->parentWidget(), boxes[0]->isWindow(), boxes[0]->windowFlags(),
                     boxes[0]->styleSheet()};
            answerer = std::make_unique<MessageBoxAnswerer>(QMessageBox::Cancel);
        });
        provider->show_message_box(QMessageBox::Warning, QStringLiteral("Warning"),
                                   QStringLiteral("Disk full"), QMessageBox::Ok | QMessageBox::Cancel, 42);

        // Checked without waiting: the closing signal has to be emitted before show_message_box()
        // returns.
        ASSERT_EQ(closed.size(), 1);
        EXPECT_EQ(closed[0][0].toInt(), QMessageBox::Cancel);
        EXPECT_EQ(closed[0][1].toInt(), 42);
        EXPECT_EQ(provider->lastResult(), QMessageBox::Cancel);
        EXPECT_EQ(shown.parent, withParent ? &window : nullptr);
        EXPECT_TRUE(shown.isWindow);
        EXPECT_TRUE(shown.flags.testFlag(Qt::Dialog));
        EXPECT_TRUE(shown.flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
        EXPECT_EQ(shown.styleSheet, style);
        // With a parent, the closed box is still expected among the window's children; without
        // one, the window must have gained none.
        EXPECT_EQ(window.findChildren<QMessageBox *>().size(), withParent ? 1 : 0);
    }
    // The last window is already destroyed, and the shared provider must not keep pointing to it.
    provider->setParentWindow(nullptr);
}

} // namespace

#include "message_box_provider_test.moc"
