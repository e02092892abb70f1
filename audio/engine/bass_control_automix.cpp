// The automix: its start (plain, continued or smart) and the choice of its
// decks, the loading of its tracks, its actions in the dispatcher, and the
// energy reports of the master deck's track. The track list, its order and
// the smart choice belong to the track library's automix queue.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "common/text_utils.h"
#include "dbase/vplaylist_database.h"
#include "online/usage/tracking_manager.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>

namespace dj::audio {

namespace {

constexpr int kAutomixUsageEvent = 10;
constexpr int kAutomixErrorPriority = 90;
// About 30 steps a second. The position is worked out from the clock and not by counting ticks, so
// late ticks do not lengthen the fade.
constexpr int kCrossfadeTickMs = 33;

dbase::VPlaylistDatabase *library()
{
    return dbase::VPlaylistDatabase::instance();
}

// The library is asked for a track it has not analysed yet: the answer is not used.
void requestAnalysis(const AUDIOTrackInfo &info, const BassStream *deck)
{
    if (!info.analysed)
        library()->getTrackInfo(info.media.path, true, deck->deckNumber(), 1, {0, 1, 2, 3, 4, 5});
}

} // namespace

// The library counts its tracks from 0 and the report from 1, hence the + 1. While automix is off
// the record is empty.
AutomixData BassControl::automixData() const
{
    if (!m_automixRunning)
        return AutomixData();
    dbase::VPlaylistDatabase *db = library();
    return AutomixData{db->automixCurrentIndex() + 1, m_smartMix, db->automixQueueSize(), db->automixPlayedCount()};
}

void BassControl::sendAutomixError(int channel, const QString &text)
{
    emit send_error(DJ_ERROR_AUTOMIX, channel,
                    QVariant::fromValue(UIDJError{DJ_ERROR_AUTOMIX, text, kAutomixErrorPriority, 0}));
}

// First looks for a deck in track mode that is not playing. If there is none, it gives up a
// playing deck, but not the master: with decks 1 and 2 playing and deck 1 as master the answer is
// 1, the index of deck 2. Without a master the answer is -1, and runAutomixSwitch then asks the
// user.
int BassControl::findFreeDeck() const
{
    const int count = isFourDeckLayout() ? kDeckCount : 2;
    for (int i = 0; i < count; ++i) {
        if (!m_decks[size_t(i)]->isPlaying() && m_decks[size_t(i)]->getDeckMode() == 0)
            return i;
    }
    if (m_masterDeckIndex == -1)
        return -1;
    for (int j = 0; j < count; ++j) {
        if (j != m_masterDeckIndex && m_decks[size_t(j)]->getDeckMode() == 0)
            return j;
    }
    return -1;
}

// Automix starts and next-track choices share this one worker, which keeps slow library work out
// of the engine's own calls.
common::ErrandThread &BassControl::automixWorker()
{
    // Never destroyed: an engine deleted during static destruction still cancels its errands.
    static common::ErrandThread *const worker = new common::ErrandThread;
    return *worker;
}

void BassControl::startAutomix(int viewId, bool continued)
{
    emit logAction(QStringLiteral("automix"));
    TrackingManager::instance()->logEvent(kAutomixUsageEvent, 0, 0, QString(), QStringLiteral("automix"));
    dbase::VPlaylistDatabase *db = library();
    // Checked before the order, so an empty view neither touches the queue nor counts as a pending
    // start.
    if (db->getCurrentTracks(viewId).isEmpty()) {
        sendAutomixError(viewId, tr("There are no tracks in the playlist."));
        return;
    }
    // The library's start runs on the worker, and the second function gets its result. An empty
    // queue and a missing first track are told apart so that the user sees the fitting message.
    orderAutomixStart([db, viewId, continued] { return db->startAutomixFromView(viewId, continued); },
                      [this, viewId](const AutomixStart &start) {
                          if (start.queueSize <= 0)
                              sendAutomixError(viewId, tr("Playlist items are not found!"));
                          else if (!start.first.media.path.isEmpty())
                              startAutomixWithTrack(start);
                          else
                              sendAutomixError(viewId, tr("Please select a playlist first!"));
                      });
}

// Unlike startAutomix it shows no error: if the library returns no first track, nothing happens.
void BassControl::startSmartMix(int viewId, const QString &startTrack)
{
    orderAutomixStart([viewId, startTrack] { return library()->startSmartAutomix(viewId, startTrack); },
                      [this](const AutomixStart &start) {
                          if (!start.first.media.path.isEmpty())
                              startAutomixWithTrack(start);
                      });
}

// Runs libraryStart on the worker and hands the result to then. The engine's state is read into
// locals before the order, so the worker's part uses no engine members; these are touched again
// only in the returned answer.
void BassControl::orderAutomixStart(std::function<AUDIOTrackInfo()> libraryStart,
                                    std::function<void(const AutomixStart &)> then)
{
    // Numbers the starts so that only the newest takes effect. If start 5 is under way and
    // stopAutomix raises the counter to 6, the answer of start 5 finds 5 != 6 and does nothing.
    const quint64 serial = ++m_automixStarts;
    // Lets a second press of the automix switch cancel a start whose answer has not arrived yet.
    m_automixStartPending = true;
    const bool choose = automixStartChoosesNext();
    const bool smart = m_smartMix;
    automixWorker().order(this, [this, serial, choose, smart, libraryStart = std::move(libraryStart),
                                 then = std::move(then)]() -> common::ErrandThread::Answer {
        dbase::VPlaylistDatabase *db = library();
        AutomixStart start;
        start.first = libraryStart();
        start.queueSize = db->automixQueueSize();
        // Filled in by hand because automixData() returns an empty record until automix runs. It
        // is taken before the next track is chosen, so that the choice can't change the figures.
        start.beforeChoice = AutomixData{db->automixCurrentIndex() + 1, smart, start.queueSize, db->automixPlayedCount()};
        // The choice the start makes after it, in the same order on the library.
        if (choose && start.queueSize > 0 && !start.first.media.path.isEmpty()) {
            start.next = db->automixNextTrackInfo();
            // Set even if the chosen track is empty: that means the list has ended, while false
            // means nobody asked yet.
            start.chose = true;
        }
        return [this, serial, then, start] {
            if (serial != m_automixStarts)
                return;
            m_automixStartPending = false;
            then(start);
        };
    });
}

// Foretells whether startAutomixWithTrack will need a track for the partner deck. It has to pick
// the deck by the same rule as that method, including the fall back to deck 1.
bool BassControl::automixStartChoosesNext() const
{
    const int free = findFreeDeck();
    return !partnerDeck(m_decks[size_t(free < 0 ? 0 : free)])->isPlaying();
}

// The library is asked on the worker, and then gets the track with the answer. Decks and settings
// may have changed in between, so callers should not rely on what they saw before the order.
void BassControl::chooseAutomixNext(std::function<void(const AUDIOTrackInfo &)> then)
{
    automixWorker().order(this, [then = std::move(then)]() -> common::ErrandThread::Answer {
        const AUDIOTrackInfo next = library()->automixNextTrackInfo();
        return [then, next] { then(next); };
    });
}

// With the partner deck silent, the first track starts on the chosen deck and the next one waits
// on the partner. With the partner playing, the first track is only loaded and waits for the
// transition, or is put back as the next track if the chosen deck is busy too.
void BassControl::startAutomixWithTrack(const AutomixStart &start)
{
    const AUDIOTrackInfo &first = start.first;
    const int free = findFreeDeck();
    BassStream *deck = m_decks[size_t(free < 0 ? 0 : free)];
    BassStream *partner = partnerDeck(deck);
    const bool partnerPlaying = partner->isPlaying();
    if (partnerPlaying) {
        for (BassStream *each : m_decks)
            each->setSyncMaster(true);
    } else {
        deck->setSyncMaster(false);
    }
    // A request left over from a manual mix would make the crossfade timer treat a later fade as
    // that mix once automix is off.
    m_mixRequested = false;
    // Reported as the start left it: the choice made with it is the next track's.
    if (start.chose)
        setAutomixRunning(true, start.beforeChoice);
    else
        setAutomixRunning(true);

    // Only possible when findFreeDeck found no idle deck and gave up a playing one, or fell back
    // to deck 1.
    if (deck->isPlaying()) {
        if (partnerPlaying) {
            library()->automixSetNextTrack(first.media.path);
            m_mixRequested = true;
            m_automixDeck = partner;
            // 60 / BPM gives the seconds per beat: 120 BPM makes 0.5.
            startAutomixCrossfade(60.0 / partner->currentBPM());
        } else {
            deck->close();
            deck->sendAllProperties();
        }
    }
    // Tested again instead of an else, because the close above may just have freed the deck.
    if (!deck->isPlaying()) {
        requestAnalysis(first, deck);
        loadAutomixTrack(first, deck, !partnerPlaying);
        applyHeadphonesMix();
    }
    // The alert uses the length of the automix fade in beats, so that the end of a song is
    // announced with room for the whole fade.
    for (BassStream *each : m_decks)
        each->setSongEndAlertBeats(m_mixerValues.automix_fader_duration);

    if (partnerPlaying) {
        m_automixDeck = partner;
    } else {
        setCrossfaderOnDeck(deck);
        m_automixDeck = deck;
        // Chosen with the start, unless the partner stopped playing since it was asked.
        const AUDIOTrackInfo next = start.chose ? start.next : library()->automixNextTrackInfo();
        if (next.media.path.isEmpty()) {
            // A list of one track: nothing waits on the other deck.
            partner->close();
            partner->sendAllProperties();
            return;
        }
        requestAnalysis(next, partner);
        partner->setSyncMaster(true);
        // Loaded but not started: it waits for automixTransitionPoint.
        loadAutomixTrack(next, partner, false);
        applyHeadphonesMix();
    }
    for (BassStream *each : m_decks)
        each->setSyncMaster(true);
}

// The callback keeps its own copy of the track, because the caller's may be gone when the open
// ends. start says whether the deck plays as soon as it is loaded.
void BassControl::loadAutomixTrack(const AUDIOTrackInfo &track, BassStream *deck, bool start)
{
    deck->OpenStream(
        track.media.path, [this, track, deck, start](bool success) { onAutomixTrackLoaded(track, deck, start, success); },
        false, false, true);
}

void BassControl::armAutomixAlert(BassStream *deck)
{
    deck->setSongEndAlertBeats(m_mixerValues.automix_fader_duration);
}

// A failed track is not the end of automix: the method reports it to skipAutomixTrack, which
// removes it and tries another on the same deck with the same start flag.
void BassControl::onAutomixTrackLoaded(const AUDIOTrackInfo &track, BassStream *deck, bool start, bool success)
{
    if (success) {
        armAutomixAlert(deck);
        if (start) {
            // Nothing plays: the track sets the tempo. Its sync flag was already
            // set when it opened and took the idle clock's tempo.
            deck->setBPM(deck->getBPM());
            deck->playWhenAudioBufferGetsFilled(1.0f);
        }
        return;
    }
    qDebug().noquote() << "automix: skipped a track that does not open:" << track.media.path;
    // The next track opens once the deck is done with the failed one.
    QMetaObject::invokeMethod(this, [this, track, deck, start] { skipAutomixTrack(track, deck, start); },
                              Qt::QueuedConnection);
}

void BassControl::skipAutomixTrack(const AUDIOTrackInfo &track, BassStream *deck, bool start)
{
    // The call was queued, so automix may have been stopped in the meantime.
    if (!m_automixRunning)
        return;
    dbase::VPlaylistDatabase *db = library();
    // Removed before the next choice, so that the same track is not picked again. A list in which
    // nothing opens runs empty this way, and automix stops with a message.
    db->automixRemoveTrack(track.media.path);
    const auto openNext = [this, deck, start](const AUDIOTrackInfo &next) {
        if (next.media.path.isEmpty()) {
            stopAutomix();
            sendAutomixError(0, tr("Playlist items are not found!"));
            return;
        }
        requestAnalysis(next, deck);
        loadAutomixTrack(next, deck, start);
    };
    // An empty queue needs no trip to the worker: a blank track leads straight to the stop.
    if (db->automixQueueSize() > 0)
        chooseAutomixNext(openNext);
    else
        openNext(AUDIOTrackInfo());
}

// Fades from wherever the crossfader stands, and only for the share that is left. With a fade of
// 16 beats at 0.5 seconds and the crossfader at 25, going to the second deck takes 16 * 0.5 * 1000
// * 0.75 = 6000 ms, to the first 2000 ms. The direction comes from m_automixDeck or
// m_mixTargetIndex, so callers set these first.
void BassControl::startAutomixCrossfade(double secondsPerBeat)
{
    // Removes the timer of an earlier fade, so that two timers never move the crossfader at once.
    finishAutomixStop();
    const double position = getCrossfader() / 100.0;
    const bool towardsSecond = crossfadesTowardsSecondDeck();
    m_crossfadeStartFraction = towardsSecond ? position : 1.0 - position;
    m_crossfadeDurationMs =
        m_mixerValues.automix_fader_duration * secondsPerBeat * 1000.0 * (1.0 - m_crossfadeStartFraction);
    m_crossfadeStartMs = m_crossfadeClock();
    m_automixCrossfadeTimer = new QTimer(this);
    connect(m_automixCrossfadeTimer, &QTimer::timeout, this, &BassControl::onAutomixCrossfadeTimer);
    m_automixCrossfadeTimer->start(kCrossfadeTickMs);
    m_automixCrossfadeRunning = 1;
}

// One step of the fade. It works out the position from the elapsed time, and at the end it stops
// the outgoing deck; under automix it also has the next track loaded there.
void BassControl::onAutomixCrossfadeTimer()
{
    if (!m_automixRunning && !m_mixRequested)
        finishAutomixStop();
    const bool towardsSecond = crossfadesTowardsSecondDeck();
    const bool requestedMix = m_mixRequested && !m_automixRunning;
    // A fade of 0 beats counts as finished on the first tick, which also avoids a division by
    // zero.
    const double progress = m_mixerValues.automix_fader_duration != 0
                                ? double(m_crossfadeClock() - m_crossfadeStartMs) / m_crossfadeDurationMs
                                : 1.0;
    // Starting at 0.25 with half the time gone, 0.5 * 0.75 + 0.25 = 0.625 is done and 0.375
    // remains. Towards the second deck the crossfader then stands at 62.5, towards the first at
    // 37.5.
    const double remaining =
        1.0 - (std::clamp(progress, 0.0, 1.0) * (1.0 - m_crossfadeStartFraction) + m_crossfadeStartFraction);
    const double position = towardsSecond ? 1.0 - remaining : remaining;
    // The clamp holds progress at exactly 1.0 once the time is up, so a late tick also arrives at
    // 0 here.
    if (remaining == 0.0) {
        finishAutomixStop();
        // A manual mix names its deck by index, automix by m_automixDeck, which already points to
        // the incoming deck during the fade.
        BassStream *incoming = requestedMix ? (m_mixTargetIndex >= 0 ? m_decks[size_t(m_mixTargetIndex)] : nullptr)
                                            : m_automixDeck;
        if (m_mixerValues.magic_fade_pitch_reset && incoming)
            incoming->startPitchReset(BassStream::PitchResetPace::Gentle);
        if (m_automixRunning && m_automixDeck) {
            setCrossfaderOnDeck(m_automixDeck);
            BassStream *outgoing = partnerDeck(m_automixDeck);
            if (outgoing->isPlaying())
                outgoing->stop();
            // The deck just faded out becomes the waiting deck. The new track is loaded there
            // without playing.
            chooseAutomixNext([this, outgoing](const AUDIOTrackInfo &next) {
                // At the end of the list there is nothing to open: the deck is emptied at once.
                if (next.media.path.isEmpty()) {
                    // The blank track with false leads to the branch that closes the deck.
                    onAutomixNextLoaded(next, outgoing, false);
                } else {
                    outgoing->OpenStream(
                        next.media.path,
                        [this, next, outgoing](bool success) { onAutomixNextLoaded(next, outgoing, success); },
                        false, false, true);
                }
            });
        }
        // After a manual mix the outgoing deck is only stopped; no further track is chosen for it.
        if (requestedMix && incoming) {
            BassStream *outgoing = partnerDeck(incoming);
            if (outgoing->isPlaying())
                outgoing->stop();
        }
        // Cleared last, since the code above tells the two kinds of fade apart by it.
        m_mixRequested = false;
    }
    // Also runs on the last tick, which puts the crossfader at exactly 0 or 100.
    setCrossfader(float(position * 100.0));
}

bool BassControl::crossfadesTowardsSecondDeck() const
{
    if (m_mixRequested && !m_automixRunning)
        return m_mixTargetIndex == 1;
    return m_automixDeck == m_decks[1];
}

// Without automix the track goes to a deck picked for loading and fades in once open. With automix
// it takes the partner deck and the fade starts at once or after loading. A fade already under way
// refuses the request.
void BassControl::runMix(const ActionCall &call)
{
    m_mixRequested = true;
    const QString path = call.value.text;
    const AUDIOTrackInfo info = library()->getTrackInfo(path, false, -1, 0, {0, 1, 2, 3, 4, 5});
    const auto refuse = [&] {
        emit send_error(DJ_ERROR_AUTOMIX, call.channel,
                        QVariant::fromValue(UIDJError{DJ_ERROR_AUTOMIX, tr("Mix already in progress."),
                                                      kAutomixErrorPriority, call.channel}));
    };
    if (!m_automixRunning) {
        // When no deck has been loaded yet, the second one stands in as the last, so the array
        // index is valid.
        if (m_lastLoadedDeckIndex == -1)
            m_lastLoadedDeckIndex = 1;
        BassStream *deck = pickLoadDeck(m_decks[size_t(m_lastLoadedDeckIndex)], 0);
        if (!deck) {
            refuse();
            return;
        }
        deck->OpenStream(path, [this, deck](bool success) { onMixTrackLoaded(deck, success); }, false, false, true);
        return;
    }
    // A second fade can't be started on top of this one, but the analysis is still asked for.
    if (m_automixCrossfadeRunning) {
        if (!info.analysed)
            library()->getTrackInfo(path, true, -1, 1, {0, 1, 2, 3, 4, 5});
        refuse();
        return;
    }
    BassStream *next = partnerDeck(m_automixDeck);
    // Moved on before the fade or the open starts: the fade takes its direction from this member,
    // and onAutomixMixLoaded plays the deck it names.
    m_automixDeck = next;
    if (next) {
        // The waiting deck already holds this track, so it plays at once instead of being opened
        // again.
        if (!next->getTrackPath().isEmpty() && next->getTrackPath() == path) {
            next->play(true, false);
            startAutomixCrossfade(60.0 / next->currentBPM());
        } else {
            // Copied because call is a reference that may be gone when the callback runs.
            const UIActionEnum action = call.action;
            next->OpenStream(path, [this, action](bool success) { onAutomixMixLoaded(action, success); }, false, false,
                             true);
        }
    }
    reportProperty(AUDIO_AUTOMIX_DATA, 0, QVariant::fromValue(automixData()));
}

void BassControl::onMixTrackLoaded(BassStream *deck, bool success)
{
    if (!success)
        return;
    m_lastLoadedDeckIndex = deck->deckNumber() - 1;
    applyHeadphonesMix();
    BassStream *partner = partnerDeck(deck);
    // The crossfader goes to the playing deck first, so that the fade starts from there.
    // m_mixTargetIndex has to be set before startAutomixCrossfade reads the direction from it.
    if (partner->isPlaying()) {
        setCrossfaderOnDeck(partner);
        deck->play(false, false);
        m_mixTargetIndex = deck->deckNumber() - 1;
        startAutomixCrossfade(60.0 / deck->currentBPM());
    } else {
        setCrossfaderOnDeck(deck);
        deck->play(false, false);
    }
}

void BassControl::onAutomixMixLoaded(UIActionEnum action, bool success)
{
    applyHeadphonesMix();
    // m_automixDeck is tested again because stopAutomix may have cleared it while the track was
    // loading.
    if (success && action == UI_MIX && m_automixDeck) {
        armAutomixAlert(m_automixDeck);
        m_automixDeck->play(true, false);
        startAutomixCrossfade(60.0 / m_automixDeck->currentBPM());
    }
}

// If the prepared track doesn't open, the deck is emptied and automix is switched off; no other
// track is tried, unlike in skipAutomixTrack.
void BassControl::onAutomixPrepareLoaded(BassStream *deck, bool success)
{
    if (success) {
        armAutomixAlert(deck);
        applyHeadphonesMix();
        return;
    }
    deck->close();
    deck->sendAllProperties();
    setAutomixRunning(false);
}

// A track that fails here gets a second try through loadAutomixTrack. If it fails again,
// onAutomixTrackLoaded has it removed and another one chosen. An empty path means that the list
// has ended.
void BassControl::onAutomixNextLoaded(const AUDIOTrackInfo &track, BassStream *deck, bool success)
{
    if (success) {
        armAutomixAlert(deck);
        applyHeadphonesMix();
    } else if (track.media.path.isEmpty()) {
        deck->close();
        deck->sendAllProperties();
    } else {
        // Once the deck is done with the failed open, as a skipped track's next one.
        QMetaObject::invokeMethod(this, [this, track, deck] { loadAutomixTrack(track, deck, false); },
                                  Qt::QueuedConnection);
    }
}

void BassControl::automixTransitionPoint()
{
    if (!m_automixRunning)
        return;
    BassStream *next = m_automixDeck ? partnerDeck(m_automixDeck) : nullptr;
    m_automixDeck = next;
    // A transition that arrives during a fade switches automix off. The fade's timer sees that on
    // its next tick and removes itself, unless a mix was requested.
    if (m_automixCrossfadeRunning) {
        setAutomixRunning(false);
        return;
    }
    if (!next || !next->isTrackLoaded())
        return;
    // The deck must be playing before the fade brings it in.
    playDeck(next);
    startAutomixCrossfade(60.0 / next->currentBPM());
    reportProperty(AUDIO_AUTOMIX_DATA, 0, QVariant::fromValue(automixData()));
}

// Ends automix and a running fade, but closes or stops no deck: what plays goes on playing.
void BassControl::stopAutomix()
{
    ++m_automixStarts; // a start on its way is dropped
    m_automixStartPending = false;
    setAutomixRunning(false);
    m_automixDeck = nullptr;
    finishAutomixStop();
}

// Can be called at any time, also with no fade running, since deleting a null pointer does
// nothing. Clearing the pointer prevents a second delete.
void BassControl::finishAutomixStop()
{
    delete m_automixCrossfadeTimer;
    m_automixCrossfadeTimer = nullptr;
    m_automixCrossfadeRunning = 0;
}

void BassControl::sendMasterTrackEnergy()
{
    // A refresh may come before the program made its library: no target is set then.
    dbase::VPlaylistDatabase *db = dbase::VPlaylistDatabase::existingInstance();
    // An energy of 0 or more is a target that has been set; the master track's own energy is
    // reported only without one.
    if (db && db->automixEnergy() >= 0)
        return;
    int energy = 0;
    BassStream *master = m_masterDeckIndex >= 0 ? m_decks[size_t(m_masterDeckIndex)] : nullptr;
    if (db && master) {
        const dbase::TrackPtr track = db->getTrack(common::normalizePath(master->getTrackPath()));
        energy = track ? track->energy() : 0;
    }
    // Without a master deck the index is -1, so the report goes out on channel 0 with energy 0.
    reportProperty(AUDIO_MASTER_ENERGY, m_masterDeckIndex + 1, energy);
}

// Goes on with the start that the question interrupted, from what was stored before asking.
// m_continueAutomix is good for one start only.
void BassControl::continueAutomixAfterQuestion(int channel)
{
    if (m_smartMix) {
        startSmartMix(channel, m_smartMixText);
    } else {
        startAutomix(channel, m_continueAutomix);
        m_continueAutomix = false;
    }
}

void BassControl::runAutomixSwitch(const ActionCall &call)
{
    if (m_decks[0]->getDeckMode() != 0 || m_decks[1]->getDeckMode() != 0) {
        emit send_error(DJ_ERROR_AUTOMIX, call.channel,
                        QVariant::fromValue(UIDJError{
                            DJ_ERROR_AUTOMIX, tr("Smartmix only works with decks 1 and 2 in track mode"), 10, 0}));
        return;
    }
    // The same action switches automix on and off, and a start still on its way counts as on.
    if (m_automixRunning || m_automixStartPending) {
        stopAutomix();
        return;
    }
    m_smartMix = call.action == UI_SMART_MIX;
    if (m_smartMix && call.value.text.isEmpty())
        return;
    // Stored before the question is asked, because continueAutomixAfterQuestion starts the smart
    // mix from this text.
    m_smartMixText = call.value.text;
    if (findFreeDeck() == -1) {
        askToUnloadPlayingDecks(tr("Starting automix will unload the playing decks. Do you want to continue?"),
                                call.channel);
        return;
    }
    if (m_smartMix)
        startSmartMix(call.channel, m_smartMixText);
    else
        startAutomix(call.channel, false);
}

void BassControl::runContinueAutomix(const ActionCall &call)
{
    m_smartMix = false;
    if (m_automixRunning || m_automixStartPending)
        return;
    m_continueAutomix = true;
    // Stricter than runAutomixSwitch: one playing deck is enough for the question here, even if
    // another deck is free.
    if (std::any_of(m_decks.cbegin(), m_decks.cend(), [](const BassStream *deck) { return deck->isPlaying(); })) {
        askToUnloadPlayingDecks(tr("Continue automix will unload the playing decks. Do you want to continue?"),
                                call.channel);
        return;
    }
    startAutomix(call.channel, true);
    m_continueAutomix = false;
}

// Loads the given track on the waiting deck without playing it; an empty text empties that deck.
// Without an automix deck there is no partner, and nothing happens.
void BassControl::runPrepareNext(const ActionCall &call)
{
    m_mixRequested = false;
    BassStream *next = partnerDeck(m_automixDeck);
    if (!next)
        return;
    if (call.value.text.isEmpty()) {
        next->close();
        next->sendAllProperties();
        return;
    }
    next->OpenStream(call.value.text, [this, next](bool success) { onAutomixPrepareLoaded(next, success); }, false,
                     false, true);
}

// Returns true for an action that belongs here, even if it was refused with an error, and false
// for one that does not.
bool BassControl::runAutomixAction(const ActionCall &call)
{
    switch (call.action) {
    case UI_AUTOMIX:
    case UI_SMART_MIX:
        runAutomixSwitch(call);
        return true;
    case UI_AUTOMIX_CONTINUE:
        runContinueAutomix(call);
        return true;
    case UI_AUTOMIX_PREPARE_NEXT:
        runPrepareNext(call);
        return true;
    case UI_MIX:
        runMix(call);
        return true;
    case UI_MIX_LOAD: {
        BassStream *deck = call.deck;
        // On channel 0 the deck is picked from the last loaded one, in place of the default deck
        // that resolveChannel found.
        if (call.channel == 0) {
            if (m_lastLoadedDeckIndex == -1)
                m_lastLoadedDeckIndex = 1;
            deck = pickLoadDeck(m_decks[size_t(m_lastLoadedDeckIndex)], 0);
        }
        if (!deck) {
            emit send_error(DJ_ERROR_AUTOMIX, call.channel,
                            QVariant::fromValue(UIDJError{DJ_ERROR_AUTOMIX, tr("Mix already in progress."),
                                                          kAutomixErrorPriority, call.channel}));
            return true;
        }
        // Passed on as a plain UI_LOAD, so this action only loads and starts no fade.
        runLoad(ActionCall{UI_LOAD, call.channel, deck, call.value});
        return true;
    }
    case UI_MIX_BEST_SONG:
        reportProperty(AUDIO_MIX_BEST_SONG, 0, 0);
        return true;
    case UI_LOAD_BEST_SONG:
        reportProperty(AUDIO_LOAD_BEST_SONG, call.channel, 0);
        return true;
    case UI_SHOW_ASSISTANT:
        reportProperty(AUDIO_ASSISTANT, call.channel, QVariant::fromValue(call.value));
        return true;
    case UI_SET_ENERGY_TARGET:
        // Only steps up or down are reported, as 1 or -1; other kinds of value are accepted
        // without a report.
        if (call.value.kind == CV_INCREMENT || call.value.kind == CV_DECREMENT)
            reportProperty(AUDIO_ENERGY_STEP, call.channel, call.value.kind == CV_INCREMENT ? 1 : -1);
        return true;
    case UI_SEND_ENERGY:
        sendMasterTrackEnergy();
        return true;
    case UI_SEND_ENERGY_TARGET: {
        const dbase::VPlaylistDatabase *db = dbase::VPlaylistDatabase::existingInstance();
        // A negative energy means that no target is set, so nothing is sent.
        if (db && db->automixEnergy() >= 0)
            reportProperty(AUDIO_ENERGY_TARGET, 0, db->automixEnergy());
        return true;
    }
    default:
        return false;
    }
}

} // namespace dj::audio
