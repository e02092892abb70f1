// The deck's two effect units: its copies of the configuration's chain
// effects, their banks, wetness and parameters, and the copy and mix stages
// of their wet/dry frame on the deck mixer.

#include "audio/deck/bass_stream.h"

#include "audio/engine/engine_helpers.h"
#include "audio/zpeffects/caudio_double_effect.h"
#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "common/app_settings.h"
#include "platform/audio/bassdsp.h"
#include "platform/runtime_assert.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dj::audio {

namespace {

const QString kSourceFile = QStringLiteral(__FILE__);
const QString kInstallFunction = QStringLiteral("dj::audio::BassStream::installDeckEffects");

// A unit's effects at priority level 0 run here; level 1 at kLevel1PostFader
// (after the deck's volume stage) or kLevel1PreFader. Each unit is 3 higher.
constexpr int kLevel0Priority = 11994;
constexpr int kLevel1PostFader = 94;
constexpr int kLevel1PreFader = 11894;
// BASS runs higher priorities first. A step of 3 leaves each unit room for its copy stage one
// above and its mix stage one below: at level 0, unit 0 spans 11993 to 11995 and unit 1 spans
// 11996 to 11998, so the frames never interleave.
constexpr int kUnitPriorityStep = 3;

// 0.2 s of interleaved stereo at the rate, at least at 44100 Hz.
int dryCapacity(int rate)
{
    // Counts floats, not frames: 44100 gives 17640 floats, which is 8820 stereo frames. 48000
    // gives 19200.
    return 2 * std::max(rate, 44100) / 5;
}

// The output rate the units run at: the deck mixer's once it has one.
int unitRate(int mixerRate)
{
    return std::max(mixerRate, app_settings::instance().outputSampleRate.load());
}

float clampedWetness(float wetness, const char *caller)
{
    // NaN is caught before std::clamp and becomes 0. It also differs from every number, so the
    // test below warns about it as it does for 1.2, which becomes 1.
    const float clamped = std::isnan(wetness) ? 0.0f : std::clamp(wetness, 0.0f, 1.0f);
    if (clamped != wetness)
        qWarning() << caller << "wetness" << wetness << "outside 0..1, taken as" << clamped;
    return clamped;
}

} // namespace

// The one place where unit and index are checked; callers rely on the null result. The pointer
// goes into a vector, so it is good only until an effect is added to or removed from that unit.
BassStream::DeckEffectSlot *BassStream::unitSlot(int unit, int index)
{
    if (!isEffectUnit(unit) || index < 0 || index >= effectCount(unit))
        return nullptr;
    return &m_effectUnits[size_t(unit)][size_t(index)];
}

bool BassStream::isUnitSwitchedOn(int unit) const
{
    // Either switch is enough, the deck's own or the all-decks one. The unit is not checked here,
    // so callers must do that first.
    return m_bankActive[size_t(unit)][0] || m_bankActive[size_t(unit)][1];
}

int BassStream::unitPriority(int unit, int level) const
{
    // Level 1 follows the routing stored by installDeckEffects, not the current setting. For unit
    // 1 it is 97 with the routing applied and 11897 without.
    const int base = level == 0 ? kLevel0Priority : (m_effectsRoutingApplied ? kLevel1PostFader : kLevel1PreFader);
    return base + kUnitPriorityStep * unit;
}

bool BassStream::setEffectEnabled(int n, bool on, int unit)
{
    if (!isEffectUnit(unit))
        return false;
    const QVector<int> &order = m_effectOrder[size_t(unit)];
    // n is a position counted from 1 in the order list, whose value is the index of the effect. A
    // number outside the list, such as 0, means the current effect.
    const bool numbered = n >= 1 && n <= effectCount(unit) && n <= order.size();
    const int index = numbered ? order[n - 1] : m_currentEffectIndex;
    DeckEffectSlot *slot = unitSlot(unit, index);
    if (!slot)
        return false;
    // Kept also when the effect refuses below.
    m_currentEffectIndex = index;
    // While both bank switches are off only the flag changes; a switch on
    // brings it to the effect.
    if (isUnitSwitchedOn(unit) && !slot->effect->SetEnabled(on))
        return false;
    // The result tells whether the flag changed, so enabling an effect that is already enabled
    // returns false, just as a refusal does.
    const bool switched = slot->info.enabled != on;
    slot->info.enabled = on;
    return switched;
}

void BassStream::refreshParamInfo(DeckEffectSlot &slot, int param)
{
    slot.info.params[param] = makeAudioPropVariant(slot.params[size_t(param)], false, false).value<AudioProp>();
    // The text comes from the effect itself, so the effect must have received the new value before
    // this is called.
    slot.info.texts[param] = slot.effect->GetParamText(param);
}

bool BassStream::setEffectParameter(int index, int param, float value, int unit)
{
    DeckEffectSlot *slot = unitSlot(unit, index);
    if (!slot || !EffectParams::isIndex(param) || std::isnan(value)) {
        qWarning() << "dj::audio::BassStream::setEffectParameter refused: unit" << unit << "index" << index
                   << "param" << param << "value" << value;
        return false;
    }
    ControlParameter &range = slot->params[size_t(param)];
    // A parameter's range may run downwards, with the minimum above the maximum. std::clamp needs
    // its bounds in order, so they are sorted first.
    const double low = std::min(range.minimum, range.maximum);
    const double high = std::max(range.minimum, range.maximum);
    const double clamped = std::clamp(double(value), low, high);
    if (clamped != double(value))
        qWarning() << "dj::audio::BassStream::setEffectParameter" << value << "outside" << low << ".." << high;
    // The effect gets the value first, then the deck's record, then the info built from both.
    // range.current is also what a macro snapshot saves.
    slot->effect->SetParam(param, float(clamped));
    range.current = clamped;
    refreshParamInfo(*slot, param);
    return true;
}

bool BassStream::setEffectParamLimits(int index, int param, double limitA, double limitB, int unit)
{
    DeckEffectSlot *slot = unitSlot(unit, index);
    if (!slot || !EffectParams::isIndex(param) || std::isnan(limitA) || std::isnan(limitB))
        return false;
    // The limits apply to the control position, not to the parameter's value, and may come in
    // either order. Position 0.8 with limits 0.6 and 0.2 moves to 0.6; a position already inside
    // returns false and changes nothing. The limits are not stored, so a later setEffectParameter
    // is not bound by them.
    const double position = slot->info.params[param].position;
    const double limited = std::clamp(position, std::min(limitA, limitB), std::max(limitA, limitB));
    if (limited == position)
        return false;
    control_value value;
    value.kind = CV_SET;
    value.value = limited;
    value.hasValue = true;
    // Turns the limited position back into a value within the parameter's range, since
    // setEffectParameter expects a value.
    const double result = ControlParameter::apply(value, slot->params[size_t(param)], -1.0, false);
    return setEffectParameter(index, param, float(result), unit);
}

void BassStream::updateEffectParamText(int index, int param, int unit)
{
    if (DeckEffectSlot *slot = unitSlot(unit, index); slot && EffectParams::isIndex(param))
        slot->info.texts[param] = slot->effect->GetParamText(param);
}

void BassStream::sendEffectsInfo(int unit)
{
    if (!isEffectUnit(unit))
        return;
    AUDIOEffects effects;
    // The infos go out in index order. slotEffects holds indexes into this list, so the two have
    // to be sent together.
    for (const DeckEffectSlot &slot : m_effectUnits[size_t(unit)])
        effects.effects.append(slot.info);
    effects.slotEffects = m_effectOrder[size_t(unit)];
    effects.current = m_currentEffectIndex;
    // The channel names the unit, not the deck.
    emit stream_property_changed(AUDIO_EFFECTS, unit + 1, QVariant::fromValue(effects));
}

void BassStream::setEffectBankActive(int unit, bool on, bool allDecks)
{
    if (!isEffectUnit(unit))
        return;
    // A reference into m_bankActive, so the assignment below changes the stored switch.
    bool &bankSwitch = m_bankActive[size_t(unit)][allDecks ? 1 : 0];
    if (bankSwitch == on)
        return;
    bankSwitch = on;
    const bool switchedOn = isUnitSwitchedOn(unit);
    // The effects' own flags are left as they are and come back when the unit is switched on. If
    // the other switch is still on, turning this one off silences nothing.
    for (DeckEffectSlot &slot : m_effectUnits[size_t(unit)])
        slot.effect->SetEnabled(slot.info.enabled && switchedOn);
    // The engine reports an all-decks change once for every deck.
    if (!allDecks)
        reportBankStatus(AUDIO_EFFECT_BANK_ASSIGN);
}

void BassStream::toggleEffectBank(int unit, bool allDecks)
{
    // Inverts the named switch alone. With the all-decks switch on, toggling the deck's switch
    // does not change whether the unit is on.
    if (isEffectUnit(unit))
        setEffectBankActive(unit, !isEffectBankActive(unit, allDecks), allDecks);
}

bool BassStream::isEffectBankActive(int unit, bool allDecks) const
{
    return isEffectUnit(unit) && m_bankActive[size_t(unit)][allDecks ? 1 : 0];
}

void BassStream::setEffectBankWetness(int unit, float wetness)
{
    if (!isEffectUnit(unit))
        return;
    wetness = clampedWetness(wetness, "dj::audio::BassStream::setEffectBankWetness");
    // The wetness is kept twice: the atomic is read by the copy stage in the audio callback, the
    // plain one by bankStatus for reports. Both are written here so that what is heard and what is
    // shown agree.
    m_unitMixes[size_t(unit)].wetness.store(wetness);
    m_reportedWetness[size_t(unit)] = wetness;
    reportBankStatus(AUDIO_EFFECT_BANK_WETNESS);
}

float BassStream::effectBankWetness(int unit) const
{
    return isEffectUnit(unit) ? m_unitMixes[size_t(unit)].wetness.load() : 0.0f;
}

bool BassStream::setWetnessLimit(int unit, float limitA, float limitB)
{
    if (!isEffectUnit(unit) || std::isnan(limitA) || std::isnan(limitB))
        return false;
    const float wetness = m_unitMixes[size_t(unit)].wetness.load();
    // The limits may come in either order: 0.9 with 0.5 and 0.2 becomes 0.5. A wetness already
    // between them returns false without a report.
    const float limited = std::clamp(wetness, std::min(limitA, limitB), std::max(limitA, limitB));
    if (limited == wetness)
        return false;
    setEffectBankWetness(unit, limited);
    return true;
}

void BassStream::setMacroFxSnapshot(bool save, int unit)
{
    if (!isEffectUnit(unit))
        return;
    std::vector<std::array<double, 6>> &store = m_macroParams[size_t(unit)];
    const std::vector<DeckEffectSlot> &entries = m_effectUnits[size_t(unit)];
    // Saving copies the current values by effect index and overwrites the unit's previous
    // snapshot. Recalling does not use the snapshot up, so it can be repeated.
    if (save) {
        store.resize(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            for (size_t j = 0; j < 6; ++j)
                store[i][j] = entries[i].params[j].current;
        }
        m_macroWetness[size_t(unit)] = m_unitMixes[size_t(unit)].wetness.load();
        m_macroSaved[size_t(unit)] = true;
        return;
    }
    // Effects added or removed since the save: the common ones come back.
    const size_t count = std::min(store.size(), entries.size());
    for (size_t i = 0; i < count; ++i) {
        // Goes through setEffectParameter rather than writing the values back, so that the effect,
        // its info and its text all follow and the present range is respected.
        for (int j = 0; j < 6; ++j)
            setEffectParameter(int(i), j, float(store[i][size_t(j)]), unit);
    }
    // Nothing saved yet: the wetness stays and is reported as it is.
    setEffectBankWetness(unit, m_macroSaved[size_t(unit)] ? m_macroWetness[size_t(unit)]
                                                           : m_unitMixes[size_t(unit)].wetness.load());
}

std::vector<IAudioEffect *> BassStream::cloneEffectCopies(IAudioEffect *effect)
{
    // Makes one copy for each unit, or a single one for a double effect, which belongs to no unit.
    // The copies belong to the caller. An unknown kind gives an empty list, which
    // installEffectCopies ignores.
    int count = kEffectBanks;
    if (qobject_cast<CAudioDoubleEffect *>(effect)) {
        count = 1;
    } else if (!qobject_cast<CAudioEffectZPEffect *>(effect)) {
        qWarning() << "dj::audio::BassStream: an effect of unknown kind was not cloned" << effect;
        return {};
    }
    std::vector<IAudioEffect *> copies;
    for (int i = 0; i < count; ++i)
        copies.push_back(effect->Clone());
    return copies;
}

BassStream::DeckEffectSlot BassStream::adoptEffect(IAudioEffect *copy)
{
    DeckEffectSlot slot;
    slot.effect = copy;
    // The deck owns its copies (a double effect's copy starts as its
    // template's child) and they live in the deck's thread.
    slot.effect->setParent(this);
    // The ranges are reset before they are read below, so that the deck's ControlParameter entries
    // start from the reset limits.
    slot.effect->ResetParamRanges();
    slot.effect->SetBeatSource(this);
    slot.info.enabled = false;
    slot.info.name = slot.effect->getName();
    // An effect may have more parameters than a slot can hold; those from EffectParams::kCount on
    // are left out.
    const int count = std::min(slot.effect->GetParamCount(), EffectParams::kCount);
    for (int i = 0; i < count; ++i) {
        slot.params[size_t(i)] = ControlParameter(slot.effect->GetParamMin(i), slot.effect->GetParamMax(i),
                                                  slot.effect->GetParamDefault(i));
    }
    return slot;
}

void BassStream::addEffectCopies(IAudioEffect *effect, bool report)
{
    // Cloning and installing happen in one call, so it has to run in the deck's thread. Other
    // threads go through handOverEffectCopies.
    installEffectCopies(cloneEffectCopies(effect), report);
}

void BassStream::installEffectCopies(const std::vector<IAudioEffect *> &copies, bool report)
{
    if (copies.empty())
        return;
    // The kind of the first copy decides for the whole list. A double effect goes into
    // m_filterEffects and has no place in the units, their order or their reports.
    if (qobject_cast<CAudioDoubleEffect *>(copies.front())) {
        DeckEffectSlot slot = adoptEffect(copies.front());
        if (m_deckMixer)
            slot.effect->SetChannel(m_deckMixer);
        m_filterEffects.push_back(slot);
        return;
    }
    for (int unit = 0; unit < kEffectBanks; ++unit) {
        DeckEffectSlot slot = adoptEffect(copies[size_t(unit)]);
        std::vector<DeckEffectSlot> &entries = m_effectUnits[size_t(unit)];
        slot.info.id = int(entries.size());
        // Without a mixer the effect is only stored; installDeckEffects attaches it later. With
        // one, the priorities are set before SetChannel so that the effect goes in between the
        // unit's copy and mix stages.
        if (m_deckMixer) {
            // Inside the unit's wet/dry frame at once.
            slot.effect->setPriorityValue(0, unitPriority(unit, 0));
            slot.effect->setPriorityValue(1, unitPriority(unit, 1));
            slot.effect->SetChannel(m_deckMixer);
        }
        entries.push_back(slot);
        for (DeckEffectSlot &entry : entries) {
            for (int param = 0; param < EffectParams::kCount; ++param)
                entry.info.texts[param] = entry.effect->GetParamText(param);
        }
        // Fills the new entry's parameter infos, so that the report below already shows its
        // starting values.
        for (int param = 0; param < EffectParams::kCount; ++param)
            refreshParamInfo(entries.back(), param);
        if (report)
            sendEffectsInfo(unit);
    }
}

void BassStream::handOverEffectCopies(std::vector<IAudioEffect *> copies)
{
    for (IAudioEffect *copy : copies) {
        // Qt refuses to move an object that has a parent, so the parent goes first. The move must
        // be made from the thread the copies live in, which is the one calling here, and
        // adoptEffect can then make the deck their parent.
        copy->setParent(nullptr);
        copy->moveToThread(thread());
    }
    const std::lock_guard<std::mutex> locker(m_handedOverLock);
    // Queued after the move, so that a batch taken from the list already belongs to the deck's
    // thread.
    m_handedOverCopies.push_back(std::move(copies));
}

void BassStream::installHandedOverCopies()
{
    std::vector<IAudioEffect *> copies;
    {
        const std::lock_guard<std::mutex> locker(m_handedOverLock);
        if (m_handedOverCopies.empty()) // released with the deck's effects meanwhile
            return;
        // The batch is taken out under the lock and installed without it, so a thread handing over
        // more copies does not wait for the installation.
        copies = std::move(m_handedOverCopies.front());
        m_handedOverCopies.pop_front();
    }
    installEffectCopies(copies, true);
}

void BassStream::connectEffectConfig(EffectConfig *config)
{
    // One configuration per deck: a second call would connect the handlers again and double every
    // effect.
    if (!QUAVEX_ASSERT(config && !m_effectConfig))
        return;
    m_effectConfig = config;
    // getEffect returns null behind the last effect, which ends the loop. The effects already
    // there are added without a report.
    for (int index = 0; IAudioEffect *effect = config->getEffect(index); ++index)
        addEffectCopies(effect, false);
    // The template may be deleted or renamed again before the deck's thread
    // runs the call: its copies, id and name are made or read here, in the
    // emitter's thread.
    connect(config, &EffectConfig::customEffectListElementAdded, this,
            [this](IAudioEffect *effect) {
                // One batch per call, taken in the order they were handed over.
                handOverEffectCopies(cloneEffectCopies(effect));
                // Runs at once if the emitter is in the deck's thread and is queued otherwise.
                // Calls queued from one thread keep their order, so a removal right after an
                // addition finds the copies installed.
                QMetaObject::invokeMethod(this, [this] { installHandedOverCopies(); });
            }, Qt::DirectConnection);
    connect(config, &EffectConfig::customEffectListElementAboutToBeRemoved, this,
            [this](IAudioEffect *effect) {
                // The id is all the deck needs later, because the copies are found by the same id
                // as their template.
                const int id = effect->getUniqueId();
                QMetaObject::invokeMethod(this, [this, id] { removeEffectCopies(id); });
            }, Qt::DirectConnection);
    connect(config, &EffectConfig::customEffectEdit, this,
            [this](IAudioEffect *effect) {
                const int id = effect->getUniqueId();
                const QString name = effect->getName();
                QMetaObject::invokeMethod(this, [this, id, name] { renameEffectCopies(id, name); });
            }, Qt::DirectConnection);
}

void BassStream::receiveCustomEffectListElementAdded(IAudioEffect *effect)
{
    // Works straight on the template, without the hand-over the connected handlers use, and
    // reports each unit.
    if (QUAVEX_ASSERT(effect))
        addEffectCopies(effect, true);
}

void BassStream::receiveCustomEffectListElementAboutToBeRemoved(IAudioEffect *effect)
{
    if (QUAVEX_ASSERT(effect))
        removeEffectCopies(effect->getUniqueId());
}

void BassStream::receiveCustomEffectListElementEdited(IAudioEffect *effect)
{
    if (QUAVEX_ASSERT(effect))
        renameEffectCopies(effect->getUniqueId(), effect->getName());
}

void BassStream::removeEffectCopies(int id)
{
    auto hasId = [id](const DeckEffectSlot &slot) { return slot.effect->getUniqueId() == id; };
    // The filter effects are in no unit, so they are searched separately and no report follows
    // their removal.
    for (auto it = m_filterEffects.begin(); it != m_filterEffects.end();) {
        if (hasId(*it)) {
            delete it->effect;
            it = m_filterEffects.erase(it);
        } else {
            ++it;
        }
    }
    for (int unit = 0; unit < kEffectBanks; ++unit) {
        std::vector<DeckEffectSlot> &entries = m_effectUnits[size_t(unit)];
        const auto found = std::find_if(entries.begin(), entries.end(), hasId);
        if (found == entries.end())
            continue;
        // The index is taken before the erase, which makes the iterator unusable, and the order
        // list below needs it.
        const int removed = int(found - entries.begin());
        delete found->effect;
        entries.erase(found);
        const int count = int(entries.size());

        // The order list stays a map onto the remaining entries: the removed
        // entry's number goes and the entries behind it move up by one.
        QVector<int> &order = m_effectOrder[size_t(unit)];
        // With the order 2, 0, 1, 3 and entry 1 removed, 2, 0, 3 is left, and the loop turns it
        // into 1, 0, 2. Each remaining number again points at the same effect as before.
        order.removeOne(removed);
        for (int &value : order) {
            if (value > removed)
                --value;
            value = std::clamp(value, 0, std::max(count - 1, 0));
        }
        // An order list longer than the number of entries is cut from the end.
        while (order.size() > count)
            order.removeLast();
        if (m_currentEffectIndex > removed)
            --m_currentEffectIndex;
        else if (m_currentEffectIndex == removed)
            m_currentEffectIndex = order.isEmpty() ? 0 : order.first();
        m_currentEffectIndex = std::clamp(m_currentEffectIndex, 0, std::max(count - 1, 0));
        sendEffectsInfo(unit);
    }
}

void BassStream::renameEffectCopies(int id, const QString &name)
{
    // Filter effects carry no info that is sent out, so renaming the effect itself is enough.
    for (DeckEffectSlot &slot : m_filterEffects) {
        if (slot.effect->getUniqueId() == id)
            slot.effect->setName(name);
    }
    for (int unit = 0; unit < kEffectBanks; ++unit) {
        bool renamed = false;
        for (DeckEffectSlot &slot : m_effectUnits[size_t(unit)]) {
            if (slot.effect->getUniqueId() != id)
                continue;
            slot.effect->setName(name);
            // sendEffectsInfo sends the slot's info and not the effect's own name, so both have to
            // change.
            slot.info.name = name;
            renamed = true;
        }
        if (renamed)
            sendEffectsInfo(unit);
    }
}

void BassStream::allocEffectUnitBuffers()
{
    const int capacity = dryCapacity(unitRate(m_outputSampleRate));
    // Replaces the buffers the stages work on, so no stage may be installed at this time. With
    // captured at 0 a mix stage changes nothing until a copy has run, and each unit starts fully
    // dry.
    for (EffectUnitMix &mix : m_unitMixes) {
        mix.dry = std::make_unique<float[]>(size_t(capacity));
        mix.capacity = capacity;
        mix.captured = 0;
        mix.wetness.store(0.0f);
    }
    m_currentEffectIndex = 0;
}

void BassStream::removeUnitStages()
{
    for (std::array<HDSP, 4> &stages : m_unitStageDsps) {
        for (HDSP &dsp : stages) {
            // The handle is cleared in any case, even if BASS refuses or the mixer is gone, so
            // that installDeckEffects can tell a fresh start by all handles being 0.
            if (dsp && m_deckMixer && !BASS_ChannelRemoveDSP(m_deckMixer, dsp))
                logBassError(kInstallFunction, kSourceFile, __LINE__);
            dsp = 0;
        }
    }
}

void BassStream::installDeckEffects()
{
    if (!QUAVEX_ASSERT(m_deckMixer))
        return;
    // Must be worked out before removeUnitStages, which sets every handle to 0 and would make each
    // call look fresh.
    const bool fresh = std::all_of(m_unitStageDsps.begin(), m_unitStageDsps.end(), [](const auto &stages) {
        return std::all_of(stages.begin(), stages.end(), [](HDSP dsp) { return dsp == 0; });
    });
    removeUnitStages();
    // A new mixer at a higher rate than the buffers were made for; no stage
    // can be inside them yet.
    const int rate = m_outputSampleRate;
    // Buffers only grow: going from 48000 to 96000 raises the capacity from 19200 to 38400 floats,
    // while a lower rate keeps the larger buffer.
    if (fresh && m_unitMixes[0].capacity < dryCapacity(rate)) {
        for (EffectUnitMix &mix : m_unitMixes) {
            mix.dry = std::make_unique<float[]>(size_t(dryCapacity(rate)));
            mix.capacity = dryCapacity(rate);
        }
    }
    // The setting is read once and kept, so that an effect added later gets priorities matching
    // the stages installed now, even if the setting has changed since.
    m_effectsRoutingApplied = app_settings::instance().current_cfg_mixer.get()->effects_routing;

    for (int unit = 0; unit < kEffectBanks; ++unit) {
        // BASS keeps this pointer for the callbacks, so the mix must stay at its address until
        // removeUnitStages has run.
        EffectUnitMix *mix = &m_unitMixes[size_t(unit)];
        std::array<HDSP, 4> &stages = m_unitStageDsps[size_t(unit)];
        // Both levels share one dry buffer. That works because level 0 has the higher priority:
        // its mix is finished before level 1 makes its copy. For unit 0 with the routing applied,
        // the stages run at 11995 and 11993, then at 95 and 93, with the effects at 11994 and 94
        // between them.
        for (int level = 0; level < 2; ++level) {
            const int priority = unitPriority(unit, level);
            // The copy first: a mix stage never runs without its copy.
            stages[size_t(2 * level)] =
                BASS_ChannelSetDSPEx(m_deckMixer, &captureDryDSP, mix, priority + 1, BASS_DSP_READONLY);
            stages[size_t(2 * level + 1)] = BASS_ChannelSetDSP(m_deckMixer, &wetDryMixDSP, mix, priority - 1);
            if (!stages[size_t(2 * level)] || !stages[size_t(2 * level + 1)])
                logBassError(kInstallFunction, kSourceFile, __LINE__);
        }
        const bool switchedOn = isUnitSwitchedOn(unit);
        for (DeckEffectSlot &slot : m_effectUnits[size_t(unit)]) {
            // The effect learns the rate and its priorities before it is put on the mixer, so its
            // first block there already uses them.
            slot.effect->SampleRateChanged(rate);
            slot.effect->setPriorityValue(0, unitPriority(unit, 0));
            slot.effect->setPriorityValue(1, unitPriority(unit, 1));
            slot.effect->SetChannel(m_deckMixer);
            // With both switches off the effects are left alone; setEffectBankActive passes the
            // flags on when one is switched on.
            if (switchedOn)
                slot.effect->SetEnabled(slot.info.enabled);
        }
    }
    for (DeckEffectSlot &slot : m_filterEffects) {
        slot.effect->SampleRateChanged(rate);
        slot.effect->SetChannel(m_deckMixer);
    }
}

void BassStream::detachDeckEffects()
{
    // m_deckMixer must still be set here, as the stages can only be taken off through it. The
    // copies, their flags and their values stay, so a later installDeckEffects can put them on
    // another mixer.
    removeUnitStages();
    for (std::vector<DeckEffectSlot> &entries : m_effectUnits) {
        for (DeckEffectSlot &slot : entries)
            slot.effect->SetChannel(0);
    }
    for (DeckEffectSlot &slot : m_filterEffects)
        slot.effect->SetChannel(0);
}

void BassStream::releaseDeckEffects()
{
    for (std::vector<std::array<double, 6>> &store : m_macroParams)
        std::vector<std::array<double, 6>>().swap(store);
    // From now on a recall finds nothing saved and leaves the wetness as it is.
    m_macroSaved = {};
    for (std::vector<DeckEffectSlot> &entries : m_effectUnits) {
        for (DeckEffectSlot &slot : entries)
            delete slot.effect;
        entries.clear();
    }
    for (QVector<int> &order : m_effectOrder)
        order.clear();
    for (DeckEffectSlot &slot : m_filterEffects)
        delete slot.effect;
    m_filterEffects.clear();
    const std::lock_guard<std::mutex> locker(m_handedOverLock);
    // Batches handed over but not yet installed have no parent, so they would leak if they were
    // not deleted here. The calls still queued for them find the list empty and return.
    for (const std::vector<IAudioEffect *> &copies : m_handedOverCopies)
        qDeleteAll(copies);
    m_handedOverCopies.clear();
}

AUDIOEffectBankActivationStatus BassStream::bankStatus() const
{
    AUDIOEffectBankActivationStatus status;
    for (int unit = 0; unit < kEffectBanks; ++unit) {
        // Shows the wetness last set through setEffectBankWetness, without touching the atomic the
        // audio stages use.
        status.wetness[unit] = m_reportedWetness[size_t(unit)];
        status.deckBank[unit] = m_bankActive[size_t(unit)][0];
        status.allDecksBank[unit] = m_bankActive[size_t(unit)][1];
    }
    return status;
}

void BassStream::reportBankStatus(AUDIOEnum property)
{
    // The property says what has changed, but the full status of all units goes with it either
    // way.
    report(property, QVariant::fromValue(bankStatus()));
}

int BassStream::effectCount(int unit) const
{
    return isEffectUnit(unit) ? int(m_effectUnits[size_t(unit)].size()) : 0;
}

const BassStream::DeckEffectSlot *BassStream::effectSlot(int unit, int index) const
{
    // The cast lets the const version share the checks of unitSlot, which changes nothing; the
    // result is const again.
    return const_cast<BassStream *>(this)->unitSlot(unit, index);
}

ControlParameter *BassStream::effectParameter(int unit, int index, int param)
{
    DeckEffectSlot *slot = unitSlot(unit, index);
    // Points at the deck's record of the parameter. Writing to it does not reach the effect;
    // setEffectParameter does that.
    return slot && EffectParams::isIndex(param) ? &slot->params[size_t(param)] : nullptr;
}

void BassStream::captureDryDSP(HDSP, DWORD, void *buffer, DWORD length, void *user)
{
    // The user pointer is the EffectUnitMix passed by installDeckEffects, shared with the mix
    // stage of the same unit.
    auto *mix = static_cast<EffectUnitMix *>(user);
    if (!QUAVEX_ASSERT(mix && buffer && mix->dry))
        return;
    common::ProfileSlot profile;
    profile.start(common::ProfileDeckEffects);
    // One wetness for the whole block: an all-wet block needs no dry copy.
    mix->blockWetness = mix->wetness.load(std::memory_order_relaxed);
    // A block longer than the buffer is kept up to the capacity only.
    mix->captured = mix->blockWetness == 1.0f ? 0 : std::min(int(length / sizeof(float)), mix->capacity);
    // BASS gives the length in bytes and captured counts floats, so 4096 bytes are 1024 samples.
    // An all-wet block copies nothing.
    std::memcpy(mix->dry.get(), buffer, size_t(mix->captured) * sizeof(float));
    profile.stop();
}

void BassStream::wetDryMixDSP(HDSP, DWORD, void *buffer, DWORD length, void *user)
{
    auto *mix = static_cast<EffectUnitMix *>(user);
    if (!QUAVEX_ASSERT(mix && buffer && mix->dry))
        return;
    common::ProfileSlot profile;
    profile.start(common::ProfileDeckFilter);
    auto *out = static_cast<float *>(buffer);
    const float *dry = mix->dry.get();
    // Mixes no more than was copied. Samples behind the copy, and the whole of an all-wet block,
    // stay as the effects left them.
    const int count = std::min(int(length / sizeof(float)), mix->captured);
    // Uses the value the copy stage stored, not the atomic: a wetness changed between the two
    // stages waits for the next copy, so the amount mixed always fits what was captured.
    const double w = mix->blockWetness;
    // A fully dry block gets its original samples back bit for bit, whatever the effects made of
    // it.
    if (w == 0.0) {
        std::memcpy(out, dry, size_t(std::max(count, 0)) * sizeof(float));
    } else {
        // A linear blend: at wetness 0.25, a dry 0.8 and a wet 0.4 give 0.6 + 0.1 = 0.7. The sum
        // is formed in double and rounded to float once.
        for (int k = 0; k < count; ++k)
            out[k] = float(double(dry[k]) * (1.0 - w) + w * double(out[k]));
    }
    profile.stop();
}

} // namespace dj::audio
