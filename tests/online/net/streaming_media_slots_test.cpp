// The deck slots of the SoundCloud and TIDAL clients, where the threads that
// open tracks find the downloaded media.

#include "online/soundcloud/soundcloud_streaming.h"
#include "online/tidal/tidal_streaming.h"

#include <gtest/gtest.h>

namespace {

// Checks how the SoundCloud and TIDAL clients answer for a track out of the media held in their
// deck slots, and how a failed download leaves its reason behind. Both clients are shared
// instances, so what one test stores is still there for the next. The teardown therefore empties
// the slots of both clients and turns media reuse back on. It does not touch failure reasons, so
// the failure test needs its first track to have had no failure reported before.
class StreamingMediaSlots : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (int slot = 0; slot < MediaStreamingClient::kDeckSlots; ++slot) {
            SoundcloudStreaming::instance()->setSlotMedia(slot, QString(), QByteArray());
            TidalStreaming::instance()->setSlotMedia(slot, QString(), QByteArray());
        }
        // The reuse switch lives in the shared client, and the SoundCloud test expects it on at
        // its start.
        SoundcloudStreaming::instance()->enableMediaReuse();
    }
};

// A slot answers only if its track matches exactly and its bytes are not empty. Slot 0 has no
// bytes and slot 1 differs in case, so slot 2 answers before slot 3. Once slot 2 takes another
// track, slot 3 answers.
TEST_F(StreamingMediaSlots, TheFirstSlotHoldingTheTracksMediaAnswers)
{
    const QString track = QStringLiteral("TIDAL://tracks/1");
    const auto tidal = TidalStreaming::instance();
    EXPECT_TRUE(tidal->cachedMedia(track).isEmpty());
    tidal->setSlotMedia(0, track, QByteArray());             // media still coming
    tidal->setSlotMedia(1, QStringLiteral("tidal://tracks/1"), "other case");
    tidal->setSlotMedia(2, track, "deck 3");
    tidal->setSlotMedia(3, track, "deck 4");
    EXPECT_EQ(tidal->cachedMedia(track), QByteArray("deck 3"));
    tidal->setSlotMedia(2, QStringLiteral("TIDAL://tracks/2"), "next track");
    EXPECT_EQ(tidal->cachedMedia(track), QByteArray("deck 4"));
    // The same track asked of the other client finds nothing, as each client has its own slots.
    EXPECT_TRUE(SoundcloudStreaming::instance()->cachedMedia(track).isEmpty());
}

TEST_F(StreamingMediaSlots, SoundcloudAnswersOnlyWhileMediaReuseIsOn)
{
    const QString track = QStringLiteral("SOUNDCLOUD://free/7");
    const auto soundcloud = SoundcloudStreaming::instance();
    EXPECT_TRUE(soundcloud->isMediaReuseEnabled()); // on from the start
    soundcloud->setSlotMedia(1, track, "media");
    EXPECT_EQ(soundcloud->cachedMedia(track), QByteArray("media"));
    // Switching reuse off hides the stored media without dropping it: the same bytes answer again
    // after switching on, with no new setSlotMedia.
    soundcloud->disableMediaReuse();
    EXPECT_TRUE(soundcloud->cachedMedia(track).isEmpty());
    soundcloud->enableMediaReuse();
    EXPECT_EQ(soundcloud->cachedMedia(track), QByteArray("media"));
}

} // namespace

namespace {

// A failed download tells its track's deck why: the reason of the last
// failure of each of as many tracks as there are decks is kept.
TEST_F(StreamingMediaSlots, AFailureKeepsItsReasonForTheDeck)
{
    const auto tidal = TidalStreaming::instance();
    QStringList failed;
    QObject context;
    // The context object ends the connection when the test returns. It is declared after the list,
    // so it goes first and the lambda cannot write to a dead list.
    QObject::connect(tidal.get(), &MediaStreamingClient::downloadFailed, &context,
                     [&failed](const QString &id) { failed << id; });
    EXPECT_TRUE(tidal->downloadFailureText(QStringLiteral("TIDAL://tracks/1")).isEmpty());
    tidal->reportDownloadFailure(QStringLiteral("TIDAL://tracks/1"), QStringLiteral("Not in your country"));
    // A second failure of the same track signals again but replaces the text, so the track still
    // takes one place.
    tidal->reportDownloadFailure(QStringLiteral("TIDAL://tracks/1"), QStringLiteral("Offline"));
    EXPECT_EQ(failed, (QStringList{QStringLiteral("TIDAL://tracks/1"), QStringLiteral("TIDAL://tracks/1")}));
    EXPECT_EQ(tidal->downloadFailureText(QStringLiteral("TIDAL://tracks/1")), QStringLiteral("Offline"));
    // Fills the remaining places: with four slots, tracks 2 to 4 join track 1 and nothing is
    // pushed out yet.
    for (int n = 2; n <= MediaStreamingClient::kDeckSlots; ++n)
        tidal->reportDownloadFailure(QStringLiteral("TIDAL://tracks/%1").arg(n), QStringLiteral("Gone %1").arg(n));
    EXPECT_EQ(tidal->downloadFailureText(QStringLiteral("TIDAL://tracks/1")), QStringLiteral("Offline"));
    // One track too many pushes out the oldest, track 1, and leaves track 2. The number 9 must
    // stay above kDeckSlots, or the loop would have reported it already.
    tidal->reportDownloadFailure(QStringLiteral("TIDAL://tracks/9"), QStringLiteral("Gone 9"));
    EXPECT_TRUE(tidal->downloadFailureText(QStringLiteral("TIDAL://tracks/1")).isEmpty());
    EXPECT_EQ(tidal->downloadFailureText(QStringLiteral("TIDAL://tracks/2")), QStringLiteral("Gone 2"));
}

} // namespace
