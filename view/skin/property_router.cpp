#include "view/skin/property_router.h"

#include "common/engine_types.h"
#include "view/window/gui_view.h"

#include <algorithm>
#include <bitset>

namespace dj::view {

namespace {

// The states kept for views made later. The engine reports a state whenever
// it changes, so its last value on a channel is the state itself; within a
// display tick the engine already sends only that last value. Track changes
// (opening, opened, closed, cues cleared) are kept as markers: handed over in
// arrival order, they reset a late view just where they reset the others, and
// a cue set or removed is kept per cue number. Not kept: one-off events
// (track ended, cue jump, controller activity, loop shifts, browser requests,
// recording confirmations, status messages and encoding progress, "played
// 30 s" and the like), whose replay would do again what they did once;
// results about a named track rather than a deck (analysis progress, key
// results), whose state a deck reports again in its media information; and
// effect limits, one per bank, bound and slot on a channel.
constexpr AUDIOEnum kKeptCodes[] = {
    AUDIO_LENGTH, AUDIO_CUE, AUDIO_CUE_REMOVED, AUDIO_CUES_CLEARED, AUDIO_CUE_HELD, AUDIO_TRACK_OPENED,
    AUDIO_TRACK_OPENING, AUDIO_PLAY_STATE, AUDIO_MASTER_VOLUME, AUDIO_DECK_VOLUME, AUDIO_CROSSFADER,
    AUDIO_BASS_FADER, AUDIO_MEDIUM_FADER, AUDIO_HIGH_FADER, AUDIO_MASTER_DECK, AUDIO_MEDIA_INFO, AUDIO_KEY,
    AUDIO_KEY_LOCK, AUDIO_PITCH, AUDIO_PITCH_RESET_STARTED, AUDIO_PITCH_RESET_STOPPED, AUDIO_GAIN, AUDIO_EQ_BASS,
    AUDIO_EQ_MID, AUDIO_EQ_TREBLE, AUDIO_KILL_BASS, AUDIO_KILL_MID, AUDIO_KILL_TREBLE, AUDIO_BPM_RESULTS,
    AUDIO_EFFECTS, AUDIO_FILTER_EFFECTS, AUDIO_DECK_SAMPLERS, AUDIO_RECORD, AUDIO_LOOP, AUDIO_PITCH_RANGE,
    AUDIO_REVERSE, AUDIO_DECK_CLOSED, AUDIO_HEADPHONE_VOLUME, AUDIO_HEADPHONE_MIX, AUDIO_MIC_VOLUME,
    AUDIO_MIC_ACTIVE, AUDIO_AUTOMIX_STATE, AUDIO_PFL, AUDIO_XFADER_LEFT, AUDIO_XFADER_RIGHT, AUDIO_SCRATCH_MODE,
    AUDIO_SNAP, AUDIO_IN_SYNC, AUDIO_SYNC, AUDIO_PITCH_BEND, AUDIO_WAVEFORM_ZOOM, AUDIO_EFFECT_BANK_ASSIGN,
    AUDIO_EFFECT_BANK_WETNESS, AUDIO_RECORDING_VOLUME, AUDIO_MACRO_PANEL, AUDIO_MACRO_AMOUNT, AUDIO_FILTER,
    AUDIO_FILTER_ON, AUDIO_DECK_MODE, AUDIO_LOOP_LENGTH, AUDIO_KEY_MATCH, AUDIO_AUTO_GAIN, AUDIO_TAP_LISTEN,
    AUDIO_TAP_BPM, AUDIO_SLIP, AUDIO_DECK_RECORDING, AUDIO_MAGIC_FADE, AUDIO_SONG_END_ALERT, AUDIO_MASTER_BPM,
    AUDIO_DECK_SAMPLERS_ON, AUDIO_QUANTIZE, AUDIO_SAMPLER_QUANTIZE_SIZE, AUDIO_SAMPLER_QUANTIZE,
    AUDIO_SLICER_LOOP, AUDIO_SLICER, AUDIO_AUTO_MASTER, AUDIO_TRACK_TAB, AUDIO_MACRO_RANGE, AUDIO_FX_PANEL,
    AUDIO_MIXER_PANEL, AUDIO_RECORDING_PANEL, AUDIO_LAYOUT, AUDIO_GRID_EDIT, AUDIO_AUTO_LOOP,
    AUDIO_SAMPLER_PAGES, AUDIO_LINK_PEERS, AUDIO_INPUTS_MASK, AUDIO_SOFT_MASTER_VOLUME,
    AUDIO_SOFT_HEADPHONE_VOLUME, AUDIO_SOFT_HEADPHONE_MIX, AUDIO_XFADER_MODE, AUDIO_XFADER_SLOPE,
    AUDIO_XFADER_ENABLED, AUDIO_MIXER_LINK, AUDIO_LOOP_IN_MOVE, AUDIO_LOOP_OUT_MOVE, AUDIO_ARMED_SAVED_LOOP,
    AUDIO_LOOP_TEMPO,
};

constexpr size_t kCodeRange = 256;

const std::bitset<kCodeRange> &keptCodes()
{
    static const std::bitset<kCodeRange> kept = [] {
        std::bitset<kCodeRange> codes;
        for (const AUDIOEnum code : kKeptCodes)
            codes.set(size_t(code));
        return codes;
    }();
    return kept;
}

} // namespace

PropertyRouter::PropertyRouter(QObject *parent)
    : QObject(parent)
{
}

quint64 PropertyRouter::key(AUDIOEnum code, int channel)
{
    return (quint64(quint32(code)) << 32) | quint32(channel);
}

void PropertyRouter::setInterests(QObject *owner, const QVector<PropertyInterest> &interests,
                                  PropertyReceiver receiver)
{
    drop(owner);
    auto registration = std::make_unique<Registration>();
    registration->receiver = std::move(receiver);
    for (const PropertyInterest &interest : interests) {
        const quint64 k = key(interest.code, interest.channel);
        if (registration->keys.contains(k))
            continue;
        registration->keys.append(k);
        m_listeners[k].append(Listener{owner, &registration->receiver});
    }
    registration->destroyed = connect(owner, &QObject::destroyed, this, [this, owner] { drop(owner); });
    m_owners.emplace(owner, std::move(registration));
}

void PropertyRouter::remove(QObject *owner)
{
    drop(owner);
}

void PropertyRouter::drop(QObject *owner)
{
    const auto found = m_owners.find(owner);
    if (found == m_owners.end())
        return;
    const std::unique_ptr<Registration> registration = std::move(found->second);
    m_owners.erase(found);
    for (quint64 k : registration->keys) {
        auto it = m_listeners.find(k);
        if (it == m_listeners.end())
            continue;
        QVector<Listener> &list = it.value();
        for (int i = list.size() - 1; i >= 0; --i) {
            if (list.at(i).owner == owner)
                list.remove(i);
        }
        if (list.isEmpty())
            m_listeners.erase(it);
    }
    disconnect(registration->destroyed);
}

const PropertyRouter::Registration *PropertyRouter::registrationOf(QObject *owner) const
{
    const auto found = m_owners.find(owner);
    return found == m_owners.end() ? nullptr : found->second.get();
}

void PropertyRouter::route(AUDIOEnum code, int channel, const QVariant &value)
{
    keep(code, channel, value);
    // Copies share the lists; a receiver that changes the routes detaches the
    // original and leaves this walk intact. A listener removed meanwhile is skipped.
    const auto deliver = [&](quint64 k) {
        const QVector<Listener> listeners = m_listeners.value(k);
        for (const Listener &listener : listeners) {
            const Registration *registration = registrationOf(listener.owner);
            if (registration && &registration->receiver == listener.receiver)
                (*listener.receiver)(code, channel, value);
        }
    };
    deliver(key(code, channel));
    if (channel != PropertyInterest::AnyChannel)
        deliver(key(code, PropertyInterest::AnyChannel));
}

bool PropertyRouter::keeps(AUDIOEnum code)
{
    return quint32(code) < kCodeRange && keptCodes().test(size_t(code));
}

void PropertyRouter::keep(AUDIOEnum code, int channel, const QVariant &value)
{
    if (!keeps(code))
        return;
    // A cue's setting and removal share its number's place.
    int cue = 0;
    if (code == AUDIO_CUE)
        cue = value.value<AudioCue>().number;
    else if (code == AUDIO_CUE_REMOVED)
        cue = value.toInt();
    const AUDIOEnum place = code == AUDIO_CUE_REMOVED ? AUDIO_CUE : code;
    m_kept.insert(qMakePair(key(place, channel), cue), Kept{code, channel, value, ++m_reports});
}

void PropertyRouter::catchUp(QObject *owner)
{
    const Registration *registration = registrationOf(owner);
    if (!registration || m_kept.isEmpty())
        return;
    QVector<const Kept *> due;
    for (const Kept &kept : qAsConst(m_kept)) {
        if (registration->keys.contains(key(kept.code, kept.channel))
            || registration->keys.contains(key(kept.code, PropertyInterest::AnyChannel)))
            due.append(&kept);
    }
    std::sort(due.begin(), due.end(), [](const Kept *a, const Kept *b) { return a->order < b->order; });
    // Copies: a receiver may change the routes, or report on (and so change the kept values).
    QVector<Kept> reports;
    reports.reserve(due.size());
    for (const Kept *kept : qAsConst(due))
        reports.append(*kept);
    // A copy, which outlives a registration the view changes or ends on the way.
    const PropertyReceiver receiver = registration->receiver;
    for (const Kept &kept : qAsConst(reports)) {
        // A view that changed its interests, or went, ends its catch-up.
        if (registrationOf(owner) != registration)
            return;
        receiver(kept.code, kept.channel, kept.value);
    }
}

int PropertyRouter::listenerCount(AUDIOEnum code, int channel) const
{
    int count = m_listeners.value(key(code, channel)).size();
    if (channel != PropertyInterest::AnyChannel)
        count += m_listeners.value(key(code, PropertyInterest::AnyChannel)).size();
    return count;
}

PropertyRouter *PropertyRouter::of(QObject *hub)
{
    auto *gui = qobject_cast<GUIView *>(hub);
    return gui ? gui->propertyRouter() : nullptr;
}

PropertyFeed::~PropertyFeed()
{
    if (m_router && m_view)
        m_router->remove(m_view);
}

void PropertyFeed::attach(QObject *hub, QObject *view, PropertyReceiver receiver)
{
    m_view = view;
    m_receiver = std::move(receiver);
    m_attached = true;
    m_router = PropertyRouter::of(hub);
    if (m_router) {
        m_router->setInterests(m_view, m_interests, m_receiver);
        return;
    }
    QObject::connect(hub, SIGNAL(send_audio_property_changed(AUDIOEnum, int, QVariant)), view,
                     SLOT(received_audio_property_changed(AUDIOEnum, int, QVariant)));
}

void PropertyFeed::setInterests(const QVector<PropertyInterest> &interests)
{
    m_interests = interests;
    if (m_router && m_view)
        m_router->setInterests(m_view, m_interests, m_receiver);
}

bool PropertyFeed::attached() const
{
    return m_attached;
}

} // namespace dj::view
