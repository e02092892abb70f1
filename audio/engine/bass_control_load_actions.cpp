// Loading a track into a deck: the load action, the choice of the deck for
// the default channel and the completion that runs once the deck has opened
// the track.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "common/app_settings.h"
#include "dbase/supported_suffixes.h"

#include <QDebug>
#include <QFileInfo>

#include <array>

namespace dj::audio {

namespace {

// Whether each deck layout (index 0 to 6) shows four decks.
constexpr std::array<bool, 7> kFourDeckLayouts{{false, false, true, true, true, false, false}};
// The single-deck preparation layout.
constexpr int kSingleDeckLayout = 6;

// Video and CD-audio files are not loaded into a deck.
bool isRefusedSuffix(const QString &suffix)
{
    // The comparison is case-sensitive and the list is lower case, so the caller must lower the
    // suffix first, as runLoad does.
    static const QStringList refused{QStringLiteral("mpg"), QStringLiteral("mp4"), QStringLiteral("m4v"),
                                     QStringLiteral("asf"), QStringLiteral("wmv"), QStringLiteral("mov"),
                                     QStringLiteral("cda")};
    return refused.contains(suffix);
}

// Tells locations that name a streaming service's track, which have no file on disk to check. The
// prefixes match only in upper case.
bool isStreamedLocation(const QString &location)
{
    for (const char *scheme : {"SOUNDCLOUD://", "TIDAL://", "BEATPORT://", "BEATSOURCE://"}) {
        if (location.startsWith(QLatin1String(scheme)))
            return true;
    }
    return false;
}

} // namespace

bool BassControl::isFourDeckLayout() const
{
    // The range test guards the table, so an index outside 0 to 6 counts as not four-deck. Layouts
    // 2, 3 and 4 give true.
    return m_layoutIndex >= 0 && m_layoutIndex < int(kFourDeckLayouts.size())
           && kFourDeckLayouts[size_t(m_layoutIndex)];
}

// Outside the four-deck layouts this is simply the partner of the given deck, playing or not. With
// four decks it takes the next stopped deck in the wanted mode, or null when there is none.
BassStream *BassControl::pickLoadDeck(BassStream *deck, int deckMode) const
{
    if (!isFourDeckLayout())
        return partnerDeck(deck);
    // The search starts after the last loaded deck and wraps round, so that deck is tried last.
    // With four decks and index 1 loaded last, the order is 2, 3, 0, 1.
    const int first = m_lastLoadedDeckIndex == kDeckCount - 1 ? 0 : m_lastLoadedDeckIndex + 1;
    for (int step = 0; step < kDeckCount; ++step) {
        BassStream *candidate = m_decks[size_t((first + step) % kDeckCount)];
        if (!candidate->isPlaying() && candidate->getDeckMode() == deckMode)
            return candidate;
    }
    return nullptr;
}

// Settles the deck first, then sorts the location into sample pack, Qobuz catalogue row, cached
// Qobuz track or ordinary track. The last two finish in a callback that receives whether the open
// succeeded.
void BassControl::runLoad(const ActionCall &call)
{
    qDebug().noquote() << QString::number(m_elapsed.elapsed() / 1000.0, 'g', 6) + QStringLiteral(" load started");
    const QString location = call.value.text;
    const QFileInfo file(location);
    const QString suffix = file.suffix().toLower();
    const bool lockPlayingDeck = app_settings::instance().current_deck_settings.get()->lock_playing_deck;
    BassStream *deck = call.deck;
    int channel = call.channel;
    if (channel == 0) {
        const bool pack = suffix == dbase::supportedSuffixes().at(9);
        // Before the first load there is no last deck, and -1 cannot index m_decks. Starting from
        // 1 makes the four-deck search begin at index 2.
        if (m_lastLoadedDeckIndex == -1)
            m_lastLoadedDeckIndex = 1;
        BassStream *picked = pickLoadDeck(m_decks[size_t(m_lastLoadedDeckIndex)], pack ? 1 : 0);
        if (!picked)
            return;
        // A playing pick is taken only in the single-deck layout, or when the lock is off and the
        // call names no deck. Otherwise the call's own deck stays, and if that is null the load
        // ends below.
        if (!picked->isPlaying() || m_layoutIndex == kSingleDeckLayout || (!lockPlayingDeck && !deck))
            deck = picked;
    }
    if (!deck)
        return;
    // Errors and completion reports then go to channel 1, whatever channel asked.
    if (m_layoutIndex == kSingleDeckLayout)
        channel = 1;
    // Tested after the deck is chosen, so the lock covers picked decks as well as named ones.
    if (deck->isPlaying() && lockPlayingDeck) {
        emit send_error(DJ_ERROR_TRACK_OPEN, channel,
                        QVariant::fromValue(UIDJError{
                            DJ_ERROR_TRACK_OPEN, tr("Playing Deck %1, Stop deck to load a new Track!").arg(channel), 95,
                            channel}));
        return;
    }
    // A sample pack fills the deck's sampler slots.
    if (suffix == dbase::supportedSuffixes().at(9)) {
        if (deck->getDeckMode() != 1)
            deck->setDeckMode(1);
        if (deck->loadSamplePack(location)) {
            if (deck->isRunning())
                SyncDeck(deck, true);
            m_lastLoadedDeckIndex = deck->deckIndex();
        }
        return;
    }
    // A Qobuz catalogue row: the deck's downloader fetches the file, which comes back as a load of its cache name.
    if (location == QLatin1String("UNIQUE_QOBUZ_TRACK_LOAD")) {
        // This text is a marker and not a path, so it has to be handled before the file checks,
        // which would reject it.
        if (deck->loadQobuzTrack(call.value.extra.toByteArray()))
            m_lastLoadedDeckIndex = deck->deckIndex();
        return;
    }
    // A downloaded Qobuz track lives in the Qobuz cache under its base name.
    const bool qobuzCacheTrack = file.baseName().startsWith(QLatin1String("QOBUZ~"));
    // Cached Qobuz tracks and streamed locations need no file at the given path; any other
    // location must exist.
    if (!qobuzCacheTrack && !isStreamedLocation(location) && !file.exists())
        return;
    if (isRefusedSuffix(suffix))
        return;

    // Kept for the callback, which syncs the deck again if the open fails and the old track is
    // still loaded.
    const bool syncOff = deck->isRunning() && app_settings::instance().current_deck_settings.get()->deactivate_sync_on_load;
    if (syncOff) {
        deck->setSyncMaster(false);
        deck->setBPM(deck->getBPM());
    }
    // A sample pack leaves the deck in mode 1, so a track has to switch it back to 0.
    if (deck->getDeckMode() != 0)
        deck->setDeckMode(0);
    if (qobuzCacheTrack) {
        BassStream *partner = partnerDeck(deck);
        // The base name ends at the first dot, so QOBUZ~123.flac becomes QOBUZ~123, the form
        // compared with the partner's track id below.
        const QString path = file.baseName();
        // The download's sample flag and format; the partner's when it holds this track.
        const QVariantList download = call.value.extra.toList();
        bool sample = false;
        int format = 0;
        // Both entries are needed. A value that is no list converts to an empty one, and then the
        // partner or the defaults decide.
        if (download.size() >= 2) {
            sample = download.at(0).toBool();
            format = download.at(1).toInt();
        } else if (partner && QStringLiteral("QOBUZ~") + partner->qobuzTrack().id() == path) {
            sample = partner->qobuzTrack().isSample();
            format = partner->qobuzTrack().formatId();
        }
        deck->loadTrack(
            path, [this, deck, partner, channel](bool success) { onQobuzTrackLoaded(deck, partner, channel, success); },
            sample, format);
        return;
    }
    deck->OpenStream(
        location,
        [this, deck, channel, syncOff](bool success) {
            // A track that did not open leaves the deck the one it held, synced as it was.
            if (!success && syncOff && deck->isTrackLoaded())
                SyncDeck(deck, true);
            onDeckTrackLoaded(deck, channel, success);
        },
        false, false, true);
}

// Runs once the open has ended. A failure is reported and changes nothing else here, so the last
// loaded deck moves on only after a success.
void BassControl::onDeckTrackLoaded(BassStream *deck, int channel, bool success)
{
    if (!success) {
        recieved_error(DJ_ERROR_TRACK_OPEN, channel,
                       QVariant::fromValue(UIDJError{DJ_ERROR_TRACK_OPEN, tr("Unsupported file format."), 95, channel}));
        return;
    }
    deck->setSavedLoopActive(-1, true);
    deck->sendLoopInfo(UI_TOGGLE_SAVED_LOOP);
    joinPlayingPartner(deck, partnerDeck(deck));
    // Deck numbers count from 1, the stored index from 0.
    m_lastLoadedDeckIndex = deck->deckNumber() - 1;
    reportLoadFinished(channel);
}

// The counterpart for cached Qobuz tracks: a failure goes only to the debug log, and there are no
// saved loop steps.
void BassControl::onQobuzTrackLoaded(BassStream *deck, BassStream *partner, int channel, bool success)
{
    if (!success) {
        qDebug() << "Open QOBUZ Stream error !";
        return;
    }
    joinPlayingPartner(deck, partner);
    reportLoadFinished(channel);
}

// Acts only when the partner is playing the very track just loaded. The deck then takes over its
// key shift, gain and tempo before the aligned start is armed, so it is already matched when it
// comes in.
void BassControl::joinPlayingPartner(BassStream *deck, BassStream *partner)
{
    if (partner->getTrackPath() != deck->getTrackPath() || !partner->isPlaying())
        return;
    deck->setKey(float(partner->parameter(DeckParameter::KeyShift).current));
    deck->setGain(partner->getGain());
    deck->setPitchPercent(partner->getTempoPercent(), false);
    armAlignedStart(partner, deck);
    reportProperty(AUDIO_PLAY_STATE, deck->deckNumber(), 0);
}

void BassControl::reportLoadFinished(int channel)
{
    applyHeadphonesMix();
    // Channel 0 stands for no particular deck, and its flag index would be -1.
    if (channel > 0) {
        if (channel <= kDeckCount)
            m_songEndAlerted[size_t(channel - 1)] = false;
        // Clears the alert of the previous track before the load is announced as done.
        reportProperty(AUDIO_SONG_END_ALERT, channel, false);
        reportProperty(AUDIO_LOAD_DONE, channel, true);
    }
    qDebug().noquote() << QString::number(m_elapsed.elapsed() / 1000.0, 'g', 6) + QStringLiteral(" load finished");
}

} // namespace dj::audio
