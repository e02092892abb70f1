// The main window base's answers to the mix recorder: the save question
// (property 118) asked in the encoding options dialog and answered with
// encode_start, the compressed mix made for sharing (property 122), and the
// quit question while a recording runs.

#include "view/window/encoding_options.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"
#include "tests/view/hub_actions.h"
#include "tests/view/skin_harness.h"
#include "view/window/gui_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

using dj::audio::Encoding_options;

// The open save question, if any.
Encoding_options *openQuestion()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<Encoding_options *>(widget);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

QPushButton *button(Encoding_options *dialog, const QString &text)
{
    for (QPushButton *each : dialog->findChildren<QPushButton *>()) {
        if (each->text() == text)
            return each;
    }
    return nullptr;
}

// The choices of the encode_start actions the hub sent, with the channel check.
std::vector<int> encodeChoices(const dj::test::HubActions &actions, int channel)
{
    std::vector<int> choices;
    for (const dj::test::HubAction &sent : actions.sent) {
        if (sent.action != dj::UI_ENCODE_START)
            continue;
        EXPECT_EQ(sent.channel, channel);
        EXPECT_EQ(sent.value.kind, dj::CV_AUTO);
        choices.push_back(sent.value.extra.toInt());
    }
    return choices;
}

bool closes(const dj::test::HubActions &actions)
{
    return std::any_of(actions.sent.begin(), actions.sent.end(),
                       [](const dj::test::HubAction &sent) { return sent.action == dj::UI_CLOSE; });
}

struct Question
{
    Question()
        : actions(harness.hub)
    {
    }

    void ask(int channel = 0)
    {
        harness.property(dj::AUDIO_RECORD_CONFIRM, channel, dj::RecordConfirmRequest{++id});
        QCoreApplication::processEvents();
    }

    dj::test::TempHome home;
    dj::test::SkinHarness harness;
    dj::test::HubActions actions;
    int id = 0;
};

} // namespace

// Every button offered answers once with its choice, Cancel included; the
// choice is taken on the press, before the mouse is released.
TEST(GuiViewRecordQuestion, EachButtonSendsItsChoiceOnce)
{
    const struct
    {
        const char *button;
        int choice;
    } cases[] = {{"Cancel", 0}, {"Save", 1}, {"Save Compressed", 2}};
    for (const auto &c : cases) {
        Question question;
        question.ask(0);
        Encoding_options *dialog = openQuestion();
        ASSERT_NE(dialog, nullptr) << c.button;
        EXPECT_TRUE(dialog->isModal());
        QTest::mousePress(button(dialog, QString::fromLatin1(c.button)), Qt::LeftButton);
        EXPECT_TRUE(dj::test::waitFor([] { return openQuestion() == nullptr; })) << c.button;
        EXPECT_EQ(encodeChoices(question.actions, 0), std::vector<int>{c.choice}) << c.button;
    }
}

// Only Cancel discards: Escape and the close button keep the recording.
TEST(GuiViewRecordQuestion, EscapeAndCloseKeepTheRecording)
{
    const std::function<void(Encoding_options *)> ways[] = {
        [](Encoding_options *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); },
        [](Encoding_options *dialog) { dialog->close(); },
    };
    for (const auto &closeIt : ways) {
        Question question;
        question.ask(2);
        ASSERT_NE(openQuestion(), nullptr);
        closeIt(openQuestion());
        EXPECT_TRUE(dj::test::waitFor([] { return openQuestion() == nullptr; }));
        EXPECT_EQ(encodeChoices(question.actions, 2), std::vector<int>{1});
    }
}

// The recorder asks again when a recording is asked for while its question
// is open: the open question is saved, and the second one sends nothing of
// its own and opens no dialog.
TEST(GuiViewRecordQuestion, ASecondQuestionPressesSave)
{
    Question question;
    question.ask(0);
    ASSERT_NE(openQuestion(), nullptr);
    question.ask(0);
    EXPECT_TRUE(dj::test::waitFor([] { return openQuestion() == nullptr; }));
    EXPECT_EQ(encodeChoices(question.actions, 0), std::vector<int>{1});

    // The next question is a new one.
    question.ask(0);
    ASSERT_NE(openQuestion(), nullptr);
    QTest::mousePress(button(openQuestion(), QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_TRUE(dj::test::waitFor([] { return openQuestion() == nullptr; }));
    EXPECT_EQ(encodeChoices(question.actions, 0), (std::vector<int>{1, 0}));
}

TEST(GuiViewRecordQuestion, TheShareNamesTheCompressedFile)
{
    Question question;
    dj::test::MessageBoxAnswerer answerer;
    const QString path = question.home.path(QStringLiteral("Records/Mix/mix.ogg"));
    question.harness.property(dj::AUDIO_ENCODE_DONE, 0, path);
    ASSERT_TRUE(dj::test::waitFor([&] { return !answerer.seen().isEmpty(); }));
    EXPECT_TRUE(answerer.seen().first().text.contains(path));
    EXPECT_TRUE(encodeChoices(question.actions, 0).empty());
}

// Quitting while a mix is recorded asks first and says so; once the
// recording has ended nothing is asked.
TEST(GuiViewRecordQuestion, TheQuitQuestionNamesARunningRecording)
{
    Question question;
    dj::test::MessageBoxAnswerer answerer(QMessageBox::Cancel);
    const QString path = question.home.path(QStringLiteral("Records/Mix/My Mix - 10h00m00s to #.wav"));
    question.harness.property(dj::AUDIO_RECORD, 0, dj::AudioRecord{path, 1});
    question.harness.hub.close();
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_TRUE(answerer.seen().first().text.contains(QStringLiteral("A mix is being recorded")))
        << answerer.seen().first().text.toStdString();
    EXPECT_FALSE(closes(question.actions)) << "cancelled";

    question.harness.property(dj::AUDIO_RECORD, 0, dj::AudioRecord{QString(), 0});
    question.harness.hub.close();
    EXPECT_EQ(answerer.seen().size(), 1);
    EXPECT_TRUE(closes(question.actions));
}
