// The engine's action dispatcher: every user action arrives here, finds its
// deck from the channel and goes to the handler of its family; after a deck
// action the deck's on-air state is reported. Also the engine's small slots
// for message-box answers, settings changes, device changes and downloads.

#include "audio/engine/bass_control.h"

#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_element.h"
#include "audio/recording/bass_record_stream.h"
#include "audio/deck/bass_stream.h"
#include "common/app_settings.h"

#include <QDebug>

namespace dj::audio {

namespace {

// The families of the actions, each with a handler of its own.
enum class ActionFamily : quint8 {
    // Has to stay the first enumerator: the family table starts out zeroed, so an action number
    // that kFamilies does not list reads back as Unknown.
    Unknown,    // dropped
    Ignored,    // accepted, does nothing and reports nothing
    ReportOnly, // accepted, does nothing but the on-air report
    Transport,  // transport, cues and jog
    Tempo,      // tempo, pitch, key and sync
    Loops,      // loops, slicer and slip
    Mixer,
    Effects,
    Sampler,
    Library,    // automix, loading, recording and interface
    // Not a family: it sizes the handler table in runAction, so it has to stay last.
    Count,
};

struct FamilyRange
{
    ActionFamily family;
    std::initializer_list<int> actions;
};

// The numbers become array indexes without a check, so they must lie below UI_ACTION_COUNT. Rows
// are read from top to bottom: a number listed twice would end up in the family of the later row.
constexpr FamilyRange kFamilies[] = {
    {ActionFamily::Ignored, {2,   3,   4,   5,   6,   7,   8,   9,   16,  27,  28,  29,  36,  37,  49,
                             50,  87,  95,  96,  123, 138, 139, 140, 145, 146, 147, 148, 149, 151,
                             158, 160, 176, 189, 191, 192, 194, 204, 210, 224}},
    {ActionFamily::ReportOnly, {77, 102}},
    {ActionFamily::Transport, {10, 11, 12, 15, 17, 18, 61, 62, 63, 64, 65, 66, 67, 68, 69, 71, 72, 103, 104, 105, 114,
                               115, 128}},
    {ActionFamily::Tempo, {13,  14,  21,  30,  31,  32,  33,  73,  98,  99,  100, 125, 126,
                           135, 136, 137, 159, 175, 182, 183, 206, 228, 229, 234}},
    {ActionFamily::Loops, {52, 53, 54, 55, 56, 57, 58, 59, 60, 150, 173, 174, 184, 201, 202, 203, 205, 207, 220, 225,
                           241, 242, 243}},
    {ActionFamily::Mixer, {22,  23,  24,  25,  26,  34,  35,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,
                           117, 118, 119, 120, 121, 165, 171, 172, 193, 198, 214, 215, 216, 217, 226, 227, 235, 236,
                           237, 238, 239, 240}},
    // close: the engine stores the effect banks.
    {ActionFamily::Effects, {1, 51,  78,  79,  80,  81,  82,  106, 107, 108, 109, 110, 111, 112,
                             113, 153, 154, 155, 156, 157, 163, 166, 167, 168, 169, 170, 213}},
    {ActionFamily::Sampler, {83,  84,  85,  86,  88,  89,  90,  91,  92,  93,  94,  124, 133, 134, 188, 197,
                             199, 200, 208, 209, 218, 221, 222, 223}},
    {ActionFamily::Library, {19,  20,  70,  74,  75,  76,  97,  101, 116, 127, 129, 130, 131, 132, 141, 142, 143, 144,
                             122, 152, 161, 162, 164, 177, 178, 179, 180, 181, 185, 186, 187, 190, 195, 196, 211, 212, 219,
                             230, 231, 232, 233}},
};

// Turns the rows into an array indexed by action number, so that finding a family is a single
// read: entry 10 gives Transport. It is built on the first call and shared afterwards.
const std::array<ActionFamily, UI_ACTION_COUNT> &actionFamilies()
{
    static const std::array<ActionFamily, UI_ACTION_COUNT> families = [] {
        std::array<ActionFamily, UI_ACTION_COUNT> table{};
        for (const FamilyRange &range : kFamilies) {
            for (const int action : range.actions)
                table[size_t(action)] = range.family;
        }
        return table;
    }();
    return families;
}

// The range check guards the array access. UI_NOTHING, UI_ACTION_COUNT and whatever lies outside
// them give Unknown, which has no handler.
ActionFamily familyOf(UIActionEnum action)
{
    return action > UI_NOTHING && action < UI_ACTION_COUNT ? actionFamilies()[size_t(action)] : ActionFamily::Unknown;
}

// Deck actions after which the target deck reports its on-air state.
bool reportsDeckOnAir(UIActionEnum action)
{
    switch (action) {
    case UI_PLAY:
    case UI_PLAY_PAUSE:
    case UI_CUE_STOP:
    case UI_CUE_PLAY:
    case UI_CROSSFADER:
    case UI_LEVEL:
    case UI_GAIN:
    case UI_HOT_CUE:
    case UI_CROSSFADER_TOGGLE_SOURCE_LEFT:
    case UI_CROSSFADER_TOGGLE_SOURCE_RIGHT:
    case UI_CROSSFADER_SET_VALUE_SOURCE_LEFT:
    case UI_CROSSFADER_SET_VALUE_SOURCE_RIGHT:
        return true;
    default:
        return false;
    }
}

// Crossfader actions on channel 0, after which every deck reports its on-air state.
bool reportsAllDecksOnAir(UIActionEnum action)
{
    // One crossfader change can alter the fade of several decks, so a report for a single deck
    // would not be enough.
    return action == UI_CROSSFADER || action == UI_SET_CROSSFADER_MODE || action == UI_SET_CROSSFADER_SLOPE
           || action == UI_SET_CROSSFADER_ENABLED;
}

// The thousands name a deck in sampler mode: 2005 / 1000 - 1 = 1, the index of deck 2.
constexpr int kSamplerChannelBase = 1000;
// The hundred thousands name the deck: 300012 / 100000 = 3, a deck number counted from 1 and not
// an index.
constexpr int kSubItemChannelBase = 100000;

} // namespace

void BassControl::received_ui_action(UIActionEnum action, int channel, control_value value)
{
    takeAction(action, channel, value, false);
}

void BassControl::received_controller_action(UIActionEnum action, int channel, control_value value)
{
    takeAction(action, channel, value, true);
}

// The first two calls come before the block test, so they run even for an action that is then
// dropped. A blocked action gets no controller mark; one refused for its channel does, because the
// mark is set before the channel is resolved.
void BassControl::takeAction(UIActionEnum action, int channel, const control_value &value, bool fromController)
{
    wakeMonitor();
    requestMediaReuse();
    // Set while askToUnloadPlayingDecks waits for its answer: an action let through now could
    // change the decks the question is about.
    if (m_actionBlocked)
        return;
    if (fromController)
        markControllerAction();
    const ChannelTarget target = resolveChannel(action, channel);
    if (target.refused)
        return;
    // The report reads the state of the decks, so it has to follow the handler. A handler that
    // returns false suppresses it.
    if (runAction({action, channel, target.deck, value}))
        reportOnAir(action, channel);
}

BassControl::ChannelTarget BassControl::resolveChannel(UIActionEnum action, int channel)
{
    if (channel == -1)
        return {false, m_masterDeckIndex >= 0 ? m_decks[size_t(m_masterDeckIndex)] : m_decks[0]};
    // The deck may be null here without a refusal: crossfader actions come on channel 0 and must
    // get through even when no deck qualifies.
    if (channel == 0)
        return {false, findDefaultDeck()};
    if (channel >= 1 && channel <= kDeckCount)
        return {false, m_decks[size_t(channel - 1)]};
    // With four decks this covers 1000 to 4999, and 4999 / 1000 - 1 = 3 is the last valid index.
    // The upper bound keeps the array access in range.
    if (channel >= kSamplerChannelBase && channel < (kDeckCount + 1) * kSamplerChannelBase) {
        BassStream *deck = m_decks[size_t(channel / kSamplerChannelBase - 1)];
        return deck->getDeckMode() == 1 ? ChannelTarget{false, deck} : ChannelTarget{true, nullptr};
    }
    if (channel >= kSubItemChannelBase) {
        // A mapping file may carry any number here: only decks 1 to 4 exist.
        BassStream *deck = getDeck(channel / kSubItemChannelBase);
        if (!deck)
            qWarning() << "Action" << common::uiActionKeyword(action) << "refused: channel" << channel
                       << "names no deck";
        return {deck == nullptr, deck};
    }
    // What is left from 100 up, with four decks 100 to 999 and 5000 to 99999, passes without a
    // deck. The handler still gets the channel number.
    if (channel >= 100)
        return {false, nullptr};
    return {true, nullptr};
}

// Two passes in deck order over the decks in track mode: first one with nothing loaded, then one
// that is loaded but not playing. With deck 1 playing, deck 2 paused and deck 3 empty, deck 3
// wins. Null means that neither pass found one.
BassStream *BassControl::findDefaultDeck()
{
    BassStream *found = nullptr;
    for (BassStream *deck : m_decks) {
        if (deck->getDeckMode() == 0 && !deck->isTrackLoaded()) {
            found = deck;
            break;
        }
    }
    if (!found) {
        for (BassStream *deck : m_decks) {
            if (deck->getDeckMode() == 0 && !deck->isPlaying()) {
                found = deck;
                break;
            }
        }
    }
    // Stored even when null, so that m_defaultDeck never keeps the choice of an earlier action.
    m_defaultDeck = found;
    return found;
}

// A new family needs an enumerator before Count and an entry in this table. Without the entry its
// actions are dropped with no message.
bool BassControl::runAction(const ActionCall &call)
{
    static const std::array<FamilyHandler, size_t(ActionFamily::Count)> handlers = [] {
        std::array<FamilyHandler, size_t(ActionFamily::Count)> table{};
        table[size_t(ActionFamily::ReportOnly)] = &BassControl::runReportOnlyAction;
        table[size_t(ActionFamily::Transport)] = &BassControl::runTransportAction;
        table[size_t(ActionFamily::Loops)] = &BassControl::runLoopAction;
        table[size_t(ActionFamily::Mixer)] = &BassControl::runMixerAction;
        table[size_t(ActionFamily::Tempo)] = &BassControl::runTempoAction;
        table[size_t(ActionFamily::Library)] = &BassControl::runLibraryAction;
        table[size_t(ActionFamily::Effects)] = &BassControl::runEffectAction;
        table[size_t(ActionFamily::Sampler)] = &BassControl::runSamplerAction;
        return table;
    }();
    // Unknown and ignored actions, and the families not built yet, have no handler.
    const FamilyHandler handler = handlers[size_t(familyOf(call.action))];
    return handler && (this->*handler)(call);
}

bool BassControl::runReportOnlyAction(const ActionCall &)
{
    return true;
}

// The product of volume and fade must exceed 1.0, so exactly 1.0 is still off air, and a deck that
// is cueing does not count. With countArmedStarts a deck whose start is armed counts as playing
// already.
bool BassControl::isDeckOnAir(BassStream *deck, bool countArmedStarts)
{
    const bool playing = countArmedStarts ? deck->isPlayingOrArmed() : deck->isPlaying();
    return double(deck->getVolume()) * double(deck->getFade()) > 1.0 && playing && !deck->isHotCueing()
           && !deck->isCueing();
}

void BassControl::reportOnAir(UIActionEnum action, int channel)
{
    // Tests the channel as it came in, not the resolved deck: an action sent on -1 or on a sampler
    // channel makes no report here.
    if (channel >= 1 && channel <= kDeckCount && reportsDeckOnAir(action)) {
        reportProperty(AUDIO_ON_AIR, channel, isDeckOnAir(m_decks[size_t(channel - 1)], true));
    } else if (channel == 0 && reportsAllDecksOnAir(action)) {
        for (int index = 0; index < kDeckCount; ++index)
            reportProperty(AUDIO_ON_AIR, index + 1, isDeckOnAir(m_decks[size_t(index)], false));
    }
}

void BassControl::setAutomixRunning(bool on)
{
    // Has to be set before the next call, because automixData() returns an empty record while the
    // flag is off.
    m_automixRunning = on;
    setAutomixRunning(on, automixData());
}

// The caller supplies the data because an automix start reports figures taken earlier, before its
// next track was chosen.
void BassControl::setAutomixRunning(bool on, const AutomixData &data)
{
    m_automixRunning = on;
    reportProperty(AUDIO_AUTOMIX_STATE, 0, int(on));
    for (BassStream *deck : m_decks)
        deck->setAutomixRunning(on);
    reportProperty(AUDIO_AUTOMIX_DATA, 0, QVariant::fromValue(data));
}

// Deck 1 pairs with deck 2, and the other decks pair with deck 1. In layout 6 deck 1 gets itself
// back. Null gives null, so m_automixDeck can be passed while it is unset.
BassStream *BassControl::partnerDeck(BassStream *deck) const
{
    if (!deck)
        return nullptr;
    if (deck != m_decks[0])
        return m_decks[0];
    return m_layoutIndex == 6 ? m_decks[0] : m_decks[1];
}

// Message boxes, settings, devices and downloads --------------------------------

void BassControl::askToUnloadPlayingDecks(const QString &text, int channel)
{
    emit show_messageBox(QMessageBox::Question, tr("QUAVEX"), text, QMessageBox::Yes | QMessageBox::No, channel);
    // From here takeAction drops actions until receive_messageBox_res clears the flag.
    m_actionBlocked = true;
}

void BassControl::receive_messageBox_res(int result, int channel)
{
    m_actionBlocked = false;
    if (result == QMessageBox::No)
        return;
    // Decks that are loaded but not playing keep their tracks. This comes before automix goes on,
    // because the start looks at which decks play to choose its own.
    for (BassStream *deck : m_decks) {
        if (deck->isPlaying()) {
            deck->close();
            deck->sendAllProperties();
        }
    }
    continueAutomixAfterQuestion(channel);
}

void BassControl::receive_settings_changed(SettingsCategory_enum category)
{
    if (category == SETTINGS_GENERAL) {
        setSnapSize(app_settings::instance().current_cfg_general.get()->snap_size);
        if (m_automixRunning) {
            for (BassStream *deck : m_decks)
                deck->reapplyStartCue();
        }
    } else if (category == SETTINGS_MIXER) {
        applyStoredMixerSettings();
    }
}

// Acts on changes, not on messages: m_outputDevicePresent holds the last known state, so a
// repeated message with nothing new does nothing. m_lostOutput remembers the device that went away
// until it is back.
void BassControl::received_WMDeviceChange()
{
    // Tested first, because by now the first element may hold another device or none.
    if (m_lostOutput && isOutputDevicePresent(*m_lostOutput)) {
        m_lostOutput.reset();
        m_outputDevicePresent = true;
        emit applyAudioSettingsOverride();
        reportOutputReconnected();
        return;
    }
    if (m_audioElements.empty() || !m_audioElements.front().device)
        return;
    // This copy shares ownership, so the device object stays alive until m_lostOutput takes it
    // over, even if the element list changes meanwhile.
    const QSharedPointer<AudioDevice> device = m_audioElements.front().device;
    const bool present = isOutputDevicePresent(*device);
    if (!present && m_outputDevicePresent) {
        m_outputDevicePresent = false;
        // Recording, automix and playback are ended before the new output setup is asked for.
        if (m_recorder->isRecording()) {
            m_recorder->stopRecording();
            reportProperty(AUDIO_RECORD, 0, QVariant::fromValue(AudioRecord()));
        }
        if (m_automixRunning)
            setAutomixRunning(false);
        for (BassStream *deck : m_decks) {
            deck->setOutputsReady(false);
            if (deck->isPlaying())
                deck->pause();
        }
        emit send_error(DJ_ERROR_OUTPUT_SETUP, 0,
                        QVariant::fromValue(UIDJError{DJ_ERROR_OUTPUT_SETUP, kOutputDisconnected, 10, 0}));
        // The outputs go where the settings send them without that device:
        // the next one they name, or no sound.
        m_lostOutput = device;
        emit applyAudioSettingsOverride();
    } else if (present && !m_outputDevicePresent) {
        m_outputDevicePresent = true;
        emit applyAudioSettingsOverride();
        reportOutputReconnected();
    }
}

void BassControl::reportOutputReconnected()
{
    emit send_error(DJ_ERROR_OUTPUT_SETUP, 0,
                    QVariant::fromValue(
                        UIDJError{DJ_ERROR_OUTPUT_STATUS, QStringLiteral("Output device reconnected"), 10, 0}));
}

// An open device answers for itself. For a closed one a list position of 0 or more means present;
// ASIO and WASAPI devices are matched by name alone, the others by name and identifier.
bool BassControl::isOutputDevicePresent(AudioDevice &device)
{
    if (device.index() != -1)
        return device.isDevicePresent();
    // Closed since: its family's list tells.
    if (device.type() == DeviceFamilyAsio)
        return AudioDevice::findAsioDevice(device.name()) >= 0;
    if (device.type() == DeviceFamilyWasapi)
        return AudioDevice::findWasapiOutput(device.name()) >= 0;
    return AudioDevice::findOutputDevice(device.name(), device.identifier()) >= 0;
}

void BassControl::recieved_error(DJErrorEnum property, int channel, QVariant value)
{
    if (property == DJ_ERROR_RECORDING)
        m_recorder->stopRecording();
    // The reports made before the error go first: a deck's stop at the start
    // of an open that fails would otherwise arrive after the error and clear it.
    flushPropertyCache();
    emit send_error(property, channel, value);
}

// The error value chooses among three outcomes: 0 loads the file, 1 warns that it is only a sample
// and loads it all the same, and other values report a failure and load nothing.
void BassControl::received_QOBUZ_File(QString path, short deck, uint error, int format)
{
    const int channel = deck;
    bool sample = false;
    if (error == 1) {
        emit send_error(DJ_ERROR_TRACK_OPEN, channel,
                        QVariant::fromValue(UIDJError{DJ_ERROR_TRACK_OPEN,
                                                      tr("Caution : There is only a track SAMPLE !"), 95, channel}));
        sample = true;
    } else if (error != 0) {
        // In this case path holds the message to show, not a file.
        emit send_error(DJ_ERROR_OUTPUT_STATUS, channel,
                        QVariant::fromValue(UIDJError{DJ_ERROR_OUTPUT_STATUS, tr(path.toUtf8().constData()), 4096,
                                                      channel}));
        emit reportDownloadProgress(0, channel);
        return;
    }
    emit reportDownloadProgress(0, channel);
    // Takes the ordinary route of a user action: the load is dropped while a question is open, and
    // deck 0 lets findDefaultDeck choose. The list holds the sample flag first, then the format.
    received_ui_action(UI_LOAD, channel, control_value::text_value(path, QVariantList{sample, format}));
}

void BassControl::received_download_progress(int percent, int channel)
{
    emit reportDownloadProgress(percent, channel);
}

} // namespace dj::audio
