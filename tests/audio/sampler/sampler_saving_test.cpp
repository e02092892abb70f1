// What a DJ put into the sampler slots is kept: each sampler deck writes its
// slots to its samples file at exit and reads them back at the next start,
// the pack goes to the window on request, and a slot's sample can be moved to
// a new file in the samples folders, never over another file.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "audio/sampler/bass_sample3.h"
#include "common/app_folders.h"
#include "common/text_utils.h"
#include "tests/audio/support/engine_actions_support.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace dj::audio {
namespace {

using test::dispatch;
using test::onEngine;

// Drives a real engine on temporary WAV files and reads the results back through the slots, the
// files on disk and the recorder. Decks, slots and cells count from 1 in the helpers' arguments,
// while the lists read back count from 0.
class SamplerSaving : public test::EngineWithTracks
{
protected:
    QString sample(const QString &name)
    {
        // The path is normalized here because the tests compare it as a string with what the
        // slot's cells report.
        const QString path = common::normalizePath(home.dataFolder() + QLatin1Char('/') + name);
        // EXPECT rather than ASSERT, since a failing ASSERT returns without a value and does not
        // compile in a function returning QString.
        EXPECT_TRUE(dj::test::writeWav(path, dj::test::makeClicks(120.0, 0.0, 1.0)));
        return path;
    }

    QStringList cells(int deck, int slot)
    {
        return ask(deck, [slot](BassStream &d) { return d.samplerSlot(slot)->cellPaths(); });
    }

    // Puts the file into the slot's cell (1-4) and waits until the slot holds it.
    bool load(int deck, int slot, int cell, const QString &path)
    {
        control_value value = test::buttonValue(true, cell);
        value.extra = path;
        // A slot's channel is the deck times 1000 plus the slot, so slot 1 of deck 3 is 3001.
        dispatch(engine, UI_SAMPLE_LOAD, deck * 1000 + slot, value);
        return dj::test::waitFor([&] {
            // currentCell counts from 0: after loading cell 3 this waits for 2, and the path is
            // read at index 2. The path is checked too, because the same cell may already be
            // current from an earlier load.
            return ask(deck, [slot](BassStream &d) { return d.samplerSlot(slot)->info().currentCell; }) == cell - 1
                   && cells(deck, slot).value(cell - 1) == path;
        });
    }

    // The program closes and starts again on the same data folder.
    void restart()
    {
        // GoogleTest calls TearDown once more after the test body, so this has to end with a
        // SetUp.
        TearDown();
        SetUp();
    }

    // For deck 3 this is samples3.xml in the data folder.
    QString samplesFile(int deck) const { return deckFile("samples", deck); }

    QVariant lastPackReport(int channel) const
    {
        // The loop runs to the end so that the latest report wins; without one the QVariant stays
        // invalid, which the callers test for.
        QVariant found;
        for (const test::EngineReport &report : recorder->of(AUDIO_PACK_INFO))
            if (report.channel == channel)
                found = report.value;
        return found;
    }

    int errorsOn(int channel) const
    {
        // Errors add up over a test, so callers compare the count before and after an action.
        int count = 0;
        for (const test::EngineError &error : recorder->errors())
            count += error.channel == channel ? 1 : 0;
        return count;
    }
};

TEST_F(SamplerSaving, TheSlotsOfASamplerDeckComeBackAfterARestart)
{
    const QString kick = sample(QStringLiteral("kick.wav"));
    const QString snare = sample(QStringLiteral("snare.wav"));
    ASSERT_TRUE(load(3, 1, 1, kick));
    ASSERT_TRUE(load(3, 2, 3, snare));
    ASSERT_TRUE(load(4, 4, 2, kick));
    const QStringList before31 = cells(3, 1);
    const QStringList before32 = cells(3, 2);
    const QStringList before44 = cells(4, 4);

    restart();

    EXPECT_TRUE(QFile::exists(samplesFile(3)));
    EXPECT_EQ(cells(3, 1), before31);
    EXPECT_EQ(cells(3, 2), before32);
    EXPECT_EQ(cells(4, 4), before44);
    // Cell 3 is index 2. Without this, two equally empty lists would pass the comparisons above.
    EXPECT_EQ(cells(3, 2).value(2), snare);
    // A track deck keeps its track, not samples.
    EXPECT_FALSE(QFile::exists(samplesFile(1)));

    // Read and written again, the file says the same.
    const QByteArray written = dj::test::readFile(samplesFile(3));
    restart();
    EXPECT_EQ(dj::test::readFile(samplesFile(3)), written);
}

TEST_F(SamplerSaving, AFailedWriteKeepsTheSamplesFileAsItWas)
{
    ASSERT_TRUE(load(3, 1, 1, sample(QStringLiteral("kick.wav"))));
    // Called directly, -1 makes the deck write its samples file. Sent through UI_SAVE_SAMPLE_PACK,
    // the same number is reported as mode 2.
    onEngine(engine, [&] { engine->getDeck(3)->saveSamplePack(-1); });
    const QByteArray kept = dj::test::readFile(samplesFile(3));
    ASSERT_FALSE(kept.isEmpty());

    // A second slot is filled so that a write that did go through would change the file.
    ASSERT_TRUE(load(3, 2, 1, sample(QStringLiteral("snare.wav"))));
    {
        // The limit lives only inside these braces, so it covers this one write.
        const dj::test::FileSizeLimit full(16);
        onEngine(engine, [&] { engine->getDeck(3)->saveSamplePack(-1); });
    }

    EXPECT_EQ(dj::test::readFile(samplesFile(3)), kept);
    // The pattern also matches a partial file left beside the real one under a longer name.
    EXPECT_EQ(QDir(home.dataFolder()).entryList({QStringLiteral("samples3*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("samples3.xml")});
}

TEST_F(SamplerSaving, SaveSamplePackHandsThePackToTheWindowWithItsMode)
{
    const QString kick = sample(QStringLiteral("kick.wav"));
    ASSERT_TRUE(load(3, 2, 4, kick));
    // 0, 1 and 2 arrive as they are; 7 and -1 both arrive as 2.
    const struct
    {
        double number;
        int mode;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {-1, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        // Cleared for each case, or the wait below would accept the previous case's report.
        recorder->clear();
        dispatch(engine, UI_SAVE_SAMPLE_PACK, 3, test::buttonValue(true, c.number));
        ASSERT_TRUE(dj::test::waitFor([&] { return lastPackReport(3).isValid(); }));
        const AUDIOPackInfo pack = lastPackReport(3).value<AUDIOPackInfo>();
        EXPECT_EQ(pack.mode, c.mode);
        ASSERT_EQ(pack.samples.size(), 4);
        // Slot 2 is index 1 and cell 4 is index 3.
        EXPECT_EQ(pack.samples.at(1).value(3).file, kick);
        EXPECT_EQ(pack.samples.at(1).value(3).title, QStringLiteral("kick"));
        EXPECT_TRUE(pack.samples.at(0).value(0).title.isEmpty());
        EXPECT_FALSE(pack.media.title.isEmpty());
    }
    // Only decks 1-4 have packs.
    recorder->clear();
    dispatch(engine, UI_SAVE_SAMPLE_PACK, 5, test::buttonValue(true, 1));
    // No report is expected, so there is nothing to wait for. This empty call goes through the
    // engine after the action, which has then been handled.
    onEngine(engine, [] {});
    EXPECT_FALSE(lastPackReport(5).isValid());
}

TEST_F(SamplerSaving, SampleSaveMovesTheSampleOnlyToANewFileInTheSamplesFolders)
{
    ASSERT_TRUE(QDir().mkpath(common::getSamplesPath()));
    // canonicalPath returns an empty string for a folder that does not exist, hence the mkpath
    // first.
    const QString samples = common::normalizePath(QDir(common::getSamplesPath()).canonicalPath());
    const QString taken = sample(QStringLiteral("taken.wav"));
    const QString elsewhere = QDir(home.home()).filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, samples + QStringLiteral("/link")));

    // The targets with /../ and /link/ begin with the samples folder's path yet lead outside it,
    // so comparing the beginning of the text would not refuse them.
    const struct
    {
        const char *name;
        QString target;
        bool saved;
    } cases[] = {
        {"a new file in the samples folder", samples + QStringLiteral("/kept.wav"), true},
        {"a new file next to the sample", home.dataFolder() + QStringLiteral("/renamed.wav"), true},
        {"a new file in the recorded samples", common::getRecordedSamplesPath() + QStringLiteral("/rec.wav"), true},
        {"an existing file", taken, false},
        {"a folder outside", elsewhere + QStringLiteral("/out.wav"), false},
        {"a way out of the samples folder", samples + QStringLiteral("/../../elsewhere/up.wav"), false},
        {"a link out of the samples folder", samples + QStringLiteral("/link/out.wav"), false},
        {"a relative path", QStringLiteral("kept.wav"), false},
        {"another file type", samples + QStringLiteral("/kept.mp3"), false},
        {"a missing folder", samples + QStringLiteral("/none/kept.wav"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, because a successful save moves the file away.
        const QString source = sample(QStringLiteral("cell.wav"));
        ASSERT_TRUE(load(3, 1, 2, source));
        const QByteArray takenBytes = dj::test::readFile(taken);
        const int errors = errorsOn(3001);
        control_value value = test::buttonValue(true);
        value.extra = c.target;
        dispatch(engine, UI_SAMPLE_SAVE, 3001, value);
        onEngine(engine, [] {});

        EXPECT_EQ(cells(3, 1).value(1), c.saved ? c.target : source);
        // A save moves the file, so the source is gone afterwards; a refusal leaves it in place.
        EXPECT_EQ(QFile::exists(source), !c.saved);
        // A refusal is told by a new error on the slot's channel, as the taken target exists
        // either way.
        EXPECT_EQ(c.saved ? QFile::exists(c.target) : errorsOn(3001) > errors, true);
        EXPECT_EQ(dj::test::readFile(taken), takenBytes);
        if (c.saved)
            QFile::remove(c.target);
    }
}

} // namespace
} // namespace dj::audio
