/*
 * Builds the process-wide audio engine, restores its saved state, runs its thread and takes it
 * down in a fixed order. The constructor makes the clock and the decks in the creating thread,
 * lays stored settings over the defaults, connects the signals, then moves the object into its own
 * thread and starts it. The effect configuration is built either there or at the head of run(),
 * and an atomic flag announces it. When the event loop ends, run() hands the objects to the
 * application's thread, and the destructor, having waited for that, saves the settings and frees
 * everything.
 */
#include "audio/engine/bass_control.h"

#include "audio/outputs/audio_device_notifier.h"
#include "audio/outputs/audio_element.h"
#include "audio/outputs/audio_mixer.h"
#include "audio/recording/bass_record_stream.h"
#include "audio/deck/bass_stream.h"
#include "audio/deck/bass_stream_settings.h"
#include "audio/engine/engine_helpers.h"
#include "audio/engine/tempo_clock.h"
#include "audio/tracks/track_load_manager.h"
#include "audio/zpeffects/zpfilterbase.h"
#include "common/app_folders.h"
#include "common/app_settings.h"
#include "common/message_box_provider.h"
#include "common/settings_manager.h"
#include "online/store/beatport_manager.h"
#include "online/usage/google_analytics.h"
#include "platform/audio/bass.h"
#include "platform/audio/basswasapi.h"
#include "platform/keep_awake.h"
#include "platform/runtime_assert.h"

#include <chrono>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace dj::audio {

std::atomic<BassControl *> BassControl::s_instance{nullptr};

namespace {

const QString kSourceFile = QStringLiteral("audio/BassControl");

// The file pattern of the audio layer's plug-ins.
const QString kPluginPattern = QStringLiteral("*.so");

// Set by the GUI thread at start-up, read there while an engine is built.
BassControl::EffectsPageFactory &effectsPageFactory()
{
    static BassControl::EffectsPageFactory factory;
    return factory;
}

} // namespace

QString effectBankKey(const char *name, int bank)
{
    return QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(bank + 1);
}

void BassControl::setEffectsPageFactory(EffectsPageFactory factory)
{
    effectsPageFactory() = std::move(factory);
}

// Slots whose entry is missing or has no readable index are skipped, so the order can come out
// shorter than effectCount. An entry "4 10 90 0.5" reads as effect 4, limits 10 and 90 (before
// clamping) and 0.5 for the first parameter.
BankRestore restoreBankOrder(const QMap<QString, QString> &stored, int effectCount, bool reset)
{
    BankRestore restore;
    if (reset || stored.isEmpty()) {
        for (int index = 0; index < effectCount; ++index)
            restore.order.append(index);
        return restore;
    }
    int outOfRange = 0;
    for (int slot = 0; slot < effectCount; ++slot) {
        const QString name = QStringLiteral("%1%2").arg(QStringLiteral("effect")).arg(slot);
        const auto entry = stored.constFind(name);
        if (entry == stored.constEnd())
            continue;
        const QStringList items = entry.value().split(QLatin1Char(' '));
        bool ok = false;
        // split() returns at least one item even for an empty text, so at(0) is valid and toInt
        // reports the failure.
        int index = items.at(0).toInt(&ok);
        if (!ok || index < 0) {
            qWarning() << "Stored effect bank entry" << name << "ignored: no effect index in" << entry.value();
            continue;
        }
        if (index >= effectCount) {
            qWarning() << "Stored effect bank entry" << name << "names effect" << index << "of a bank of"
                       << effectCount << ": placed at the end";
            // In a bank of 10 the first such entry becomes 9 and the next 8. At most effectCount
            // slots are read, so the result stays at 0 or above.
            index = effectCount - ++outOfRange;
        }
        restore.order.append(index);
        bool lowerOk = false;
        bool upperOk = false;
        if (slot < 3 && items.size() > 2) {
            const double lower = items.at(1).toDouble(&lowerOk);
            const double upper = items.at(2).toDouble(&upperOk);
            if (lowerOk && upperOk) {
                restore.limits.append({slot, std::clamp(lower, 0.0, double(common::controlScaleMaximum)),
                                       std::clamp(upper, 0.0, double(common::controlScaleMaximum))});
            }
        }
        for (int item = 3; item < items.size() && item < 9; ++item) {
            const float value = items.at(item).toFloat(&ok);
            // Infinities and NaN are dropped here because clamping to the parameter's range later
            // would let a NaN through.
            if (ok && std::isfinite(value))
                restore.parameters.append({slot, item - 3, value});
        }
    }
    return restore;
}

// The pointer is stored only once the constructor has returned, so code run from the constructor
// must not call instance(): it would find null and build a second engine. The release store pairs
// with the acquire loads, so a thread that sees the pointer also sees the constructed object.
BassControl *BassControl::create(EffectsSetUp setUp)
{
    BassControl *engine = s_instance.load(std::memory_order_acquire);
    if (!engine) {
        engine = new BassControl(setUp);
        s_instance.store(engine, std::memory_order_release);
    }
    return engine;
}

BassControl::BassControl(EffectsSetUp setUp)
    : m_recorder(std::make_unique<BassRecordStream>())
    , m_deviceNotifier(std::make_unique<AudioDeviceNotifier>())
    , m_trackLoader(std::make_unique<TrackLoadManager>())
    , m_effectsSetUpWhere(setUp)
    , m_creatorThread(QThread::currentThread())
{
    m_mediaReuseClock = [] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
    registerEngineMetaTypes();
    registerAudioElementMetaTypes();
    EffectConfig::registerMetaTypes();
    qRegisterMetaType<BassStream *>("BassStream*");
    m_blockSnapshot.reset(EngineBlockSnapshot{});
    m_clock = new TempoClock(this);

    m_curveA << QPointF(0, 0) << QPointF(0.378788, 0) << QPointF(1, 1);
    m_curveB << QPointF(0, 1) << QPointF(0.636364, 0) << QPointF(1, 0);

    setObjectName(QStringLiteral("Main audio controller"));
    connect(this, &BassControl::send_audio_property_changed, this, &BassControl::receiveAndCacheAudioMessages);

    readStoredNumber(SETTINGS_AUDIO, QStringLiteral("headphone-volume"), m_headphoneVolume.current);
    readStoredNumber(SETTINGS_AUDIO, QStringLiteral("master-volume"), m_masterVolume.current);

    for (ControlParameter &limit : m_effectLowerLimits)
        limit = ControlParameter(0, common::controlScaleMaximum, 0);
    for (ControlParameter &limit : m_effectUpperLimits)
        limit = ControlParameter(0, common::controlScaleMaximum, common::controlScaleMaximum);
    for (ControlParameter &limit : m_wetnessLowerLimits) {
        limit = ControlParameter(0, common::controlScaleMaximum, common::controlScaleMaximum);
        limit.current = 0;
    }
    for (ControlParameter &limit : m_wetnessUpperLimits)
        limit = ControlParameter(0, common::controlScaleMaximum, common::controlScaleMaximum);
    for (ControlParameter &amount : m_macroAmounts)
        amount = ControlParameter(0, common::controlScaleMaximum, 0);

    // The recorder, clock and loader are handed to each deck as plain pointers, so they must exist
    // before this loop and outlive the decks. Array index 0 holds deck number 1.
    for (int index = 0; index < kDeckCount; ++index) {
        m_decks[size_t(index)] = new BassStream(index + 1, m_recorder.get(), m_clock, m_trackLoader.get(), this);
        m_decks[size_t(index)]->setEffectBankWetness(0, 1.0f);
        m_decks[size_t(index)]->setEffectBankWetness(1, 1.0f);
    }
    m_decks[2]->setDeckMode(1);
    m_decks[3]->setDeckMode(1);

    m_masterVolumeFactor.store(float(m_masterVolume.current));
    for (BassStream *deck : m_decks)
        deck->setOutputMixers(&m_outputMixers);

    for (BassStream *deck : m_decks)
        connectDeck(deck);
    connect(m_recorder.get(), &BassRecordStream::send_audio_property_changed, this,
            &BassControl::recieved_audio_property_changed);
    connect(m_recorder.get(), &BassRecordStream::recorder_property_changed, this, &BassControl::recieved_error);

    m_currentDeck = m_decks[0];
    m_masterDeckIndex = -1;
    connect(m_clock, &TempoClock::masterBPMChanged, this, &BassControl::receiveMasterBPMChanged);
    m_clock->setTempo(m_clock->tempo());
    m_lastLoadedDeckIndex = -1;
    m_automixDeck = nullptr;

    // Defaults first: decks 1 and 3 go to side 0, decks 2 and 4 to side 1. The stored lists
    // applied below then override them, and a missing list leaves these in place.
    for (int index : {0, 2})
        m_decks[size_t(index)]->setCrossfaderRouting(0, true);
    for (int index : {1, 3})
        m_decks[size_t(index)]->setCrossfaderRouting(1, true);
    m_decks[2]->setCrossfaderRouting(1, false);
    m_decks[3]->setCrossfaderRouting(0, false);
    m_songEndAlerted.fill(false);
    m_inSyncShown.fill(false);
    applyCrossfaderRouting(QStringLiteral("crossfader-routing-left"), 0);
    applyCrossfaderRouting(QStringLiteral("crossfader-routing-right"), 1);

    readSettings();

    m_monitorTimer = new QTimer(this);
    connect(m_monitorTimer, &QTimer::timeout, this, &BassControl::onMonitorTimer);
    if (QCoreApplication *app = QCoreApplication::instance();
        app && app->metaObject()->indexOfSignal("deviceTreeChanged()") >= 0) {
        connect(app, SIGNAL(deviceTreeChanged()), this, SLOT(received_WMDeviceChange()));
    }

    loadPlugins();

    if (QCoreApplication::arguments().contains(QStringLiteral("-debug")))
        m_pendingEffectsPage = effectsPageFactory();

    qRegisterMetaType<SettingsCategory_enum>("SettingsCategory_enum");
    connect(&app_settings::instance(), &app_settings::settings_changed, this, &BassControl::receive_settings_changed);
    // The object still lives in the constructing thread, so its own slot, connected just above,
    // runs before this emit returns; other listeners of the hub hear it too.
    emit app_settings::instance().settings_changed(SETTINGS_EFFECTS);

    qRegisterMetaType<QMessageBox::Icon>("QMessageBox::Icon");
    qRegisterMetaType<QMessageBox::StandardButtons>("QMessageBox::StandardButtons");
    connect(this, &BassControl::show_messageBox, MessageBoxProvider::instance(),
            &MessageBoxProvider::show_message_box);
    connect(MessageBoxProvider::instance(), &MessageBoxProvider::message_box_closed, this,
            &BassControl::receive_messageBox_res);

    if (m_effectsSetUpWhere == EffectsSetUp::InConstructor) {
        setUpEffects();
        installPendingEffectsPage();
    }
    for (BassStream *deck : m_decks)
        deck->SetLoopLengthInBeats(4.0);

    m_keepAwake = std::make_unique<platform::KeepAwake>(QStringLiteral("Playing music"));

    // The stage is read under the handshake's mutex rather than from the queued
    // call, whose hand-over inside Qt ThreadSanitizer cannot see.
    connect(this, &BassControl::sendPerformRealInit, this, [this] { receivePerformRealInit(takeRequestedInitStage()); });
    connect(this, &BassControl::sendApplyOutputsSettings, this, &BassControl::receiveApplyOutputsSettings,
            Qt::QueuedConnection);
    connect(this, &BassControl::logAction, googleAnalytics::instance(), &googleAnalytics::setNotification);
    connect(m_clock, &TempoClock::masterDeckChanged, this, &BassControl::receiveMasterDeckChanged);

    m_clock->setPeerCallback([this](std::uint64_t peers) { reportLinkPeers(int(peers)); });

    m_alignedStart.store(kNoAlignedStart);
    connect(BeatportManager::instance(), &BeatportManager::addOfflinefailed, this,
            &BassControl::receiveBeatportLockerErrorMessage);
    m_elapsed.start();

    // Started last, once every field and connection is in place; moved before
    // the start, so the thread finds itself and its timer at home. The
    // recorder's slots (its threads' ends) run in the engine thread too.
    moveToThread(this);
    m_recorder->moveToThread(this);
    start(QThread::NormalPriority);
}

// The order matters: a deck must have its effects before its banks can be restored, and the slot
// limits must be restored before selectEffectWithLimits passes them on. Everything is done on the
// calling thread, and the flag is raised last.
void BassControl::setUpEffects()
{
    m_effectConfig = new EffectConfig();
    {
        // Every deck copies the same templates: each template filter is
        // written out once for all of them.
        const ZPFilterBase::SettingsReuse reuse;
        for (BassStream *deck : m_decks) {
            deck->connectEffectConfig(m_effectConfig);
            restoreEffectBanks(deck);
        }
    }
    // Deck 1's order stands for all decks, since each was restored from the same stored entries
    // and the selection goes to every deck. The size check covers a restored order with fewer than
    // three effects.
    const BassStream *first = m_decks[0];
    for (int bank = 0; bank < BassStream::kEffectBanks; ++bank) {
        for (int slot = 0; slot < 3 && slot < first->effectOrder(bank).size(); ++slot)
            selectEffectWithLimits(bank, slot, first->effectOrder(bank).at(slot));
    }
    restoreEffectBankAssignments();
    // The configuration and its templates are the GUI's: its settings page
    // edits them there.
    if (m_effectConfig->thread() != m_creatorThread) {
        // moveToThread can only push an object out of the thread it lives in, so the thread that
        // built the configuration must do this.
        m_effectConfig->moveToThread(m_creatorThread);
        for (int index = 0; IAudioEffect *effect = m_effectConfig->getEffect(index); ++index)
            effect->moveToThread(m_creatorThread);
    }
    // Pairs with the acquire in effectConfig(): a caller that reads true also sees the finished
    // and moved configuration.
    m_effectsSetUp.store(true, std::memory_order_release);
}

// Does nothing off the creating thread or when no page is pending, so it can be called more than
// once. Emptying the pending factory makes the installation happen a single time.
void BassControl::installPendingEffectsPage()
{
    if (!m_pendingEffectsPage || QThread::currentThread() != m_creatorThread)
        return;
    const EffectsPageFactory factory = std::exchange(m_pendingEffectsPage, nullptr);
    settings_manager::instance()->set_panel(SETTINGS_EFFECTS, factory(effectConfig()));
}

EffectConfig *BassControl::effectConfig() const
{
    // Before its set-up the configuration belongs to the thread making it.
    if (!QUAVEX_ASSERT(m_effectsSetUp.load(std::memory_order_acquire) || QThread::currentThread() == this))
        return nullptr;
    return m_effectConfig;
}

void BassControl::connectDeck(BassStream *deck)
{
    connect(deck, &BassStream::stream_property_changed, this, &BassControl::recieved_audio_property_changed);
    connect(deck, &BassStream::stream_error, this, &BassControl::recieved_error);
    connect(deck, &BassStream::syncRequested, this, &BassControl::SyncDeck);
    connect(deck, &BassStream::deckConfigEnded, this, &BassControl::receiveDeckConfigEnded);
}

void BassControl::readSettings()
{
    int rangeIndex = 0;
    readStoredNumber(SETTINGS_AUDIO, QStringLiteral("pitch-range"), rangeIndex);
    setPitchRange(rangeIndex >= 0 && rangeIndex < int(kPitchRanges.size()) ? rangeIndex : 0);

    double snapSize = 1.0;
    readStoredNumber(SETTINGS_GENERAL, QStringLiteral("snap-size"), snapSize);
    setSnapSize(snapSize);

    int alert = 30;
    readStoredNumber(SETTINGS_GENERAL, QStringLiteral("song-end-alert"), alert);
    // A value out of range is replaced, not clamped: 200 gives 30, while 0 and 120 are kept.
    m_songEndAlertSeconds = alert >= 0 && alert <= 120 ? alert : 30;
}

// Reads the list that crossfaderRoutingText() writes: "1,0,1,0" puts decks 1 and 3 on the side and
// takes 2 and 4 off it. A list without exactly four items changes nothing, and an unreadable item
// leaves its deck as it was.
void BassControl::applyCrossfaderRouting(const QString &key, int side)
{
    const QStringList items = settings_manager::instance()->get_value(SETTINGS_MIXER, key).split(QLatin1Char(','));
    if (items.size() != kDeckCount)
        return;
    for (int index = 0; index < kDeckCount; ++index) {
        bool ok = false;
        const int routed = items.at(index).toInt(&ok);
        if (ok)
            m_decks[size_t(index)]->setCrossfaderRouting(side, routed == 1);
    }
}

QString BassControl::crossfaderRoutingText(int side) const
{
    QStringList items;
    for (const BassStream *deck : m_decks)
        items.append(deck->isRoutedToCrossfaderSide(side) ? QStringLiteral("1") : QStringLiteral("0"));
    return items.join(QLatin1Char(','));
}

// The limits belong to the engine, not to the deck, so each further deck writes the same values
// again. They sit in one flat array: bank 1, slot 2 is index 3 * 1 + 2 = 5.
void BassControl::restoreEffectBanks(BassStream *deck)
{
    settings_manager *settings = settings_manager::instance();
    const bool reset = settings->get_value(SETTINGS_GENERAL, QStringLiteral("FX-reset")).toInt() != 0;
    for (int bank = 0; bank < BassStream::kEffectBanks; ++bank) {
        const QMap<QString, QString> stored = settings->get_value_map(SETTINGS_AUDIO, effectBankKey("FX-effect", bank));
        const BankRestore restore = restoreBankOrder(stored, deck->effectCount(bank), reset);
        // Parameters are addressed by slot, so the order has to be in place before they are
        // checked and set.
        deck->setEffectOrder(bank, restore.order);
        for (const BankRestore::Limits &limits : restore.limits) {
            m_effectLowerLimits[size_t(3 * bank + limits.slot)].current = limits.lower;
            m_effectUpperLimits[size_t(3 * bank + limits.slot)].current = limits.upper;
        }
        for (const BankRestore::Parameter &parameter : restore.parameters) {
            // A stored value outside the parameter's range is brought into it.
            const ControlParameter *range = deck->effectParameter(bank, parameter.slot, parameter.index);
            if (!range)
                continue;
            // std::clamp requires the lower bound first; min and max keep that true even for a
            // range whose ends are reversed.
            const double value = std::clamp(double(parameter.value), std::min(range->minimum, range->maximum),
                                            std::max(range->minimum, range->maximum));
            // The bank comes last here but first in effectParameter() above.
            deck->setEffectParameter(parameter.slot, parameter.index, float(value), bank);
        }
    }
}

// Without a stored text, bank 0 goes to decks 1 and 3 and bank 1 to decks 2 and 4. A stored text
// has one item per deck, then one for all decks: "0,1,0,0,0" picks deck 2, "0,0,0,0,1" every deck.
void BassControl::restoreEffectBankAssignments()
{
    for (int bank = 0; bank < BassStream::kEffectBanks; ++bank) {
        const QString text =
            settings_manager::instance()->get_value(SETTINGS_AUDIO, effectBankKey("fx-deck-assigments-bank", bank));
        if (text.isEmpty()) {
            for (int index = 0; index < kDeckCount; ++index) {
                if (index % 2 == bank)
                    m_decks[size_t(index)]->toggleEffectBank(bank, false);
            }
            continue;
        }
        const QStringList items = text.split(QLatin1Char(','));
        for (int item = 0; item < items.size(); ++item) {
            bool ok = false;
            if (items.at(item).toInt(&ok) != 1 || !ok)
                continue;
            if (item < kDeckCount) {
                m_decks[size_t(item)]->toggleEffectBank(bank, false);
                continue;
            }
            for (BassStream *deck : m_decks)
                deck->toggleEffectBank(bank, true);
            break;
        }
    }
}

void BassControl::loadPlugins()
{
    const QFileInfoList plugins =
        QDir(common::getPluginsPath()).entryInfoList({kPluginPattern}, QDir::Files, QDir::Name);
    qDebug() << "BASS plugin count:" << plugins.size();
    for (const QFileInfo &plugin : plugins) {
        const QString path = plugin.absoluteFilePath();
        // BASS_UNICODE tells BASS the path is UTF-16; the pointer stays valid because path lives
        // through the call. A plug-in that fails is only logged, and the rest are still tried.
        const bool loaded = BASS_PluginLoad(path.utf16(), BASS_UNICODE) != 0;
        qDebug() << "BASS plugin" << path << (loaded ? "successfully" : "not") << "loaded" << BASS_ErrorGetCode();
    }
}

BassControl::~BassControl()
{
    // Sent first, so that whoever shows the configuration can let go of it before it is deleted
    // below.
    emit effectConfigChanged(nullptr);

    // The thread must have ended before anything is freed: its slots use these members, and
    // destroying a running QThread ends the program.
    exit(0);
    wait();
    // Pairs with the end of run(): when the thread had already ended, wait()
    // orders only through Qt's own lock, which ThreadSanitizer cannot see.
    m_runEnded.load(std::memory_order_acquire);

    delete m_monitorTimer;
    m_monitorTimer = nullptr;

    CloseMixers();
    freeWasapiOutputs();
    // Has to come before the decks are deleted, because the crossfader routing is read from them.
    saveSettings();

    delete m_automixCrossfadeTimer;
    m_automixCrossfadeTimer = nullptr;
    m_automixCrossfadeRunning = 0;


    // The decks go first, since they were given pointers to the recorder, clock and loader and
    // were connected to the effect configuration.
    for (BassStream *&deck : m_decks) {
        delete deck;
        deck = nullptr;
    }
    delete m_effectConfig;
    m_effectConfig = nullptr;
    m_keepAwake.reset();
    delete m_clock;
    m_clock = nullptr;
    m_trackLoader.reset();
    m_deviceNotifier.reset();
    m_recorder.reset();
}

void BassControl::deleteInstance()
{
    // exchange clears the pointer before the destructor runs, so hasInstance() is already false
    // during the teardown, and an instance() call then would build a new engine. With no engine
    // this deletes null, which does nothing.
    delete s_instance.exchange(nullptr);
}

void BassControl::run()
{
    // Done before exec(), so queued start-up stages wait in the event queue until the effects are
    // ready.
    if (m_effectsSetUpWhere == EffectsSetUp::OnEngineThread)
        setUpEffects();
    // A QTimer has to be started in the thread it lives in, which since the constructor's move is
    // this one.
    m_monitorTimer->start(kMonitorIntervalMs);
    exec();
    // The engine's timers end with its loop: a running one handed back to the
    // main thread leaves Qt a queued re-registration that nothing delivers.
    for (QTimer *timer : findChildren<QTimer *>())
        timer->stop();
    m_deviceNotifier->stopNotifications();
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // Objects can be pushed only from the thread they live in, so they are handed over here,
        // before this one ends; the destructor can then delete them from the application's thread.
        m_recorder->moveToThread(app->thread());
        moveToThread(app->thread());
    }
    m_runEnded.store(true, std::memory_order_release);
}

// SetDevice picks the device for the calling thread and Free acts on the one picked, so a refused
// SetDevice skips Free; otherwise the device picked before would be the one freed. GetDeviceInfo
// fails past the last device, which ends the loop.
void BassControl::freeWasapiOutputs()
{
    const QString function = QStringLiteral("dj::audio::BassControl::~BassControl");
    BASS_WASAPI_DEVICEINFO info{};
    for (DWORD device = 0; BASS_WASAPI_GetDeviceInfo(device, &info); ++device) {
        const bool openOutput = (info.flags & BASS_DEVICE_ENABLED) && (info.flags & BASS_DEVICE_INIT)
                                && !(info.flags & BASS_DEVICE_INPUT);
        if (!openOutput)
            continue;
        if (!BASS_WASAPI_SetDevice(device)) {
            logBassError(function, kSourceFile, __LINE__);
            continue;
        }
        if (!BASS_WASAPI_Free())
            logBassError(function, kSourceFile, __LINE__);
    }
}

void BassControl::saveSettings()
{
    settings_manager *settings = settings_manager::instance();
    settings->set_value(SETTINGS_AUDIO, QStringLiteral("headphone-volume"),
                        QString::number(m_headphoneVolume.current, 'g', 6));
    settings->set_value(SETTINGS_AUDIO, QStringLiteral("master-volume"),
                        QString::number(m_masterVolume.current, 'g', 6));
    settings->set_value(SETTINGS_GENERAL, QStringLiteral("auto-master"),
                        m_autoMaster ? QStringLiteral("true") : QStringLiteral("false"));
    settings->set_value(SETTINGS_MIXER, QStringLiteral("crossfader-routing-left"), crossfaderRoutingText(0));
    settings->set_value(SETTINGS_MIXER, QStringLiteral("crossfader-routing-right"), crossfaderRoutingText(1));
}

void BassControl::setAudioElements(const std::vector<AudioElement> &elements)
{
    m_audioElements = elements;
}

// Deck numbers start at 1 and the array at 0: deck 4 is entry 3, while 0 and 5 give null.
BassStream *BassControl::getDeck(int deckNumber) const
{
    return deckNumber >= 1 && deckNumber <= kDeckCount ? m_decks[size_t(deckNumber - 1)] : nullptr;
}

// Matches the number each deck reports for itself, not its place in the array as getDeck() does.
Deck *BassControl::findDeckByNumber(int deckNumber) const
{
    const auto found = std::find_if(m_decks.cbegin(), m_decks.cend(),
                                    [deckNumber](const BassStream *deck) { return deck->deckNumber() == deckNumber; });
    return found != m_decks.cend() ? *found : nullptr;
}

double BassControl::getDeckPosition(int deckNumber) const
{
    const BassStream *deck = getDeck(deckNumber);
    return deck ? deck->getPlayPosition() : 0.0;
}

double BassControl::getDeckDecodePosition(int deckNumber) const
{
    return getDeckPosition(deckNumber);
}

double BassControl::getMasterVolume() const
{
    return m_masterVolume.current;
}

double BassControl::getHeadphoneVolume() const
{
    return m_headphoneVolume.current;
}

int BassControl::currentSamplerCell(int deckIndex) const
{
    // Takes a 0-based index, unlike the deck numbers above. at() throws std::out_of_range for 4
    // and more, and for a negative index, which the cast makes huge.
    return m_currentSamplerCell.at(size_t(deckIndex));
}

} // namespace dj::audio
