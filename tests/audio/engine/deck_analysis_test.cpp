// Tracks loaded before the library analysed them: the deck opens them without
// a tempo, the library's analysis workers measure them while they play, and
// the deck takes the measured tempo and key as the library stores them.

#include "audio/analysis/bass_detect_bpm_thread.h"
#include "dbase/vplaylist_database.h"
#include "tests/audio/support/engine_actions_support.h"
#include "tests/support/rhythm_fixtures.h"
#include "tests/support/tonal_fixtures.h"

#include <gtest/gtest.h>

namespace dj::audio {
namespace {

using dbase::TrackField;

class DeckAnalysis : public test::EngineWithTracks
{
protected:
    void SetUp() override
    {
        test::EngineWithTracks::SetUp();
        dbase::VPlaylistDatabase::setAnalysisThreadFactory(&BassDetectBPMThread::create);
        library = dbase::VPlaylistDatabase::instance();
        // As the program wires them: the library's notices reach the engine.
        QObject::connect(library, &dbase::VPlaylistDatabase::send_ui_action, engine,
                         &BassControl::received_ui_action);
    }
    void TearDown() override
    {
        library->stopAnalysisThreads();
        dbase::VPlaylistDatabase::setAnalysisThreadFactory(nullptr);
        test::EngineWithTracks::TearDown();
    }

    // Drums at 124 BPM, with chords in D major over them when `chordLevel` is above 0.
    QString groove(const QString &name, float chordLevel)
    {
        dj::test::DrumPattern drums;
        drums.bpm = 124.0;
        drums.seconds = 24.0;
        dj::test::TonalOptions options;
        options.repeats = 6;
        const dj::test::AudioBuffer mix = dj::test::mixedWith(
            dj::test::makeDrumPattern(drums), dj::test::makeChords(2, dj::test::Scale::Major, {0, 3, 4, 0}, options),
            chordLevel);
        const QString path = home.dataFolder() + QLatin1Char('/') + name;
        EXPECT_TRUE(dj::test::writeWav(path, mix));
        return path;
    }

    int deckKey(int deck)
    {
        return ask(deck, [](BassStream &d) { return d.trackInfo().media.keyResults.key; });
    }

    dbase::VPlaylistDatabase *library = nullptr;
};

// The deck's key display and the browser's KEY column read the deck's record
// and the library's: a groove with harmony ends with its key in both; drums
// alone have no key to find, and both keep showing none.
TEST_F(DeckAnalysis, ATrackLoadedUnanalysedOpensWithoutATempoAndTakesItsMeasuredTempoAndKey)
{
    const struct
    {
        const char *name;
        float chordLevel;
        const char *key; // as the library stores it
    } cases[] = {
        {"groove-in-d.wav", 0.5f, "5"},
        {"drums-only.wav", 0.0f, "-1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        recorder->clear();
        const QString path = groove(QLatin1String(c.name), c.chordLevel);
        ASSERT_TRUE(load(1, path));
        const QVector<test::EngineReport> opened = recorder->of(AUDIO_BPM_RESULTS);
        ASSERT_FALSE(opened.isEmpty());
        EXPECT_DOUBLE_EQ(opened.first().value.value<AUDIOBPMResults>().bpm, 0.0) << "no tempo before one is measured";
        EXPECT_TRUE(opened.first().value.value<AUDIOBPMResults>().beats.isEmpty());

        const dbase::TrackPtr record = library->getTrack(path);
        ASSERT_TRUE(record);
        ASSERT_TRUE(dj::test::waitFor([&] { return !record->value(TrackField::key).isEmpty(); }));
        EXPECT_EQ(record->value(TrackField::key), QLatin1String(c.key));
        EXPECT_NEAR(record->knownBpm(), 124.0f, 0.1f);
        EXPECT_TRUE(dj::test::waitFor([&] { return deckKey(1) == record->key(); })) << deckKey(1);
        EXPECT_NEAR(ask(1, [](BassStream &d) { return d.getBPM(); }), 124.0, 0.1);
    }
}

} // namespace
} // namespace dj::audio
