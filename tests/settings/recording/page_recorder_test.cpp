// What the recording page chooses is what the mix recorder does: a mix
// recorded on the no-sound device, its clock stepped by the test, lands in
// the folder, the format and the split size applied on the page.

#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "settings/recording/settings_record_ui.h"
#include "tests/audio/support/master_recorder_support.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>

namespace dj::audio {
namespace {

class PageRecorder : public test::MasterRecorder
{
protected:
    void SetUp() override
    {
        test::MasterRecorder::SetUp();
        m_saved = app_settings::instance().recordSettings.value();
    }

    void TearDown() override
    {
        test::MasterRecorder::TearDown();
        app_settings::instance().recordSettings.set(m_saved);
        settings_manager::save_and_close();
    }

    void recordSeconds(double seconds)
    {
        test::GeneratedSource source(test::GeneratedSource::Sine, 0.5f);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m_master->stream(), source.stream(), BASS_MIXER_CHAN_NORAMPIN));
        ASSERT_TRUE(m_recorder.startRecording());
        for (int done = 0; done < int(seconds * 44100); done += 1024)
            pullDevice(1024);
        m_recorder.stopRecording();
        // The end of the capture raises the save question, answered with Save.
        ASSERT_TRUE(dj::test::waitFor([this] { return m_recorder.awaitingDecision(); }));
        m_recorder.decisionTaken();
        BASS_Mixer_ChannelRemove(source.stream());
    }

private:
    RecordSettings m_saved;
};

TEST_F(PageRecorder, TheMixGoesWhereThePageSays)
{
    const struct
    {
        const char *radio;
        const char *split;
        const char *extension;
        double splitKib;
        // How the file begins: a RIFF header, or the frame sync of the
        // first MP3 frame written by the default encoder program, lame.
        QByteArray start;
    } cases[] = {
        {"radioMp3", "650 MB", ".mp3", 665600, QByteArray("\xff\xfb", 2)},
        {"radioWav", "2 GB", ".wav", 2097152, QByteArray("RIFF")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.radio);
        const QString folder = m_home.path(QStringLiteral("sets/") + QLatin1String(c.radio));
        settings_record_ui page;
        page.findChild<QLineEdit *>(QStringLiteral("directoryEdit"))->setText(folder);
        page.findChild<QRadioButton *>(QString::fromLatin1(c.radio))->setChecked(true);
        auto *split = page.findChild<QComboBox *>(QStringLiteral("splitCombo"));
        split->setCurrentIndex(split->findText(QString::fromLatin1(c.split)));
        ASSERT_TRUE(page.check_settings());
        page.save_settings();
        EXPECT_EQ(app_settings::instance().recordSettings.get()->fileSize, c.splitKib);

        recordSeconds(1.0);
        // Each recording has its track-events file beside it.
        QStringList files = QDir(folder).entryList(QDir::Files);
        files = files.filter(QRegularExpression(QStringLiteral("^My Mix - .*(?<!\\.xml)$")));
        ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(files.first().endsWith(QLatin1String(c.extension))) << files.first().toStdString();
        QFile file(QDir(folder).filePath(files.first()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.read(c.start.size()), c.start);
        EXPECT_GT(file.size(), 4000);
    }
}

} // namespace
} // namespace dj::audio
