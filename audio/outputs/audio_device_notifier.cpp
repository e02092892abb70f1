/*
 * Passes endpoint changes on to Qt listeners as one signal. While installed, the WASAPI callback
 * translates the library's codes into removed or enabled; ASIO stops come in through a static
 * function that finds the current notifier through an atomic pointer. Installing and removing the
 * callback is tracked by a flag, so stopping and starting can be repeated.
 */
#include "audio/outputs/audio_device_notifier.h"

#include "platform/audio/basswasapi.h"

namespace dj::audio {

namespace {
std::atomic<AudioDeviceNotifier *> s_instance{nullptr};
}

void AudioDeviceNotifier::registerMetaTypes()
{
    qRegisterMetaType<DeviceType_enum>("DeviceType_enum");
    qRegisterMetaType<DWORD>("DWORD");
    qRegisterMetaType<DeviceState_enum>("DeviceState_enum");
}

AudioDeviceNotifier::AudioDeviceNotifier(QObject *parent) : QObject(parent)
{
    // The types must be known before the first notification, or queued connections could not carry
    // the arguments.
    registerMetaTypes();
    s_instance.store(this);
    m_installed.store(BASS_WASAPI_SetNotify(&AudioDeviceNotifier::wasapiNotifyProc, this) != FALSE);
}

AudioDeviceNotifier::~AudioDeviceNotifier()
{
    // exchange() lets just one of stopNotifications() and the destructor remove the callback.
    if (m_installed.exchange(false))
        BASS_WASAPI_SetNotify(nullptr, nullptr);
    AudioDeviceNotifier *self = this;
    // Clears the pointer only if it still names this object, so a newer notifier stays registered.
    s_instance.compare_exchange_strong(self, nullptr);
}

AudioDeviceNotifier *AudioDeviceNotifier::instance()
{
    return s_instance.load();
}

void AudioDeviceNotifier::stopNotifications()
{
    if (m_installed.exchange(false))
        BASS_WASAPI_SetNotify(nullptr, nullptr);
}

void AudioDeviceNotifier::startNotifications()
{
    if (!m_installed.load())
        m_installed.store(BASS_WASAPI_SetNotify(&AudioDeviceNotifier::wasapiNotifyProc, this) != FALSE);
}

void AudioDeviceNotifier::reportAsioDriverStopped(DWORD device)
{
    if (AudioDeviceNotifier *notifier = instance())
        emit notifier->deviceStateChanged(DEVICE_TYPE_ASIO, device, DEVICE_STATE_REMOVED);
}

// Runs on the family's watch thread: only emits (queued to the devices).
void AudioDeviceNotifier::wasapiNotifyProc(DWORD notify, DWORD device, void *user)
{
    auto *notifier = static_cast<AudioDeviceNotifier *>(user);
    if (!notifier)
        return;
    if (notify == BASS_WASAPI_NOTIFY_DISABLED || notify == BASS_WASAPI_NOTIFY_FAIL)
        emit notifier->deviceStateChanged(DEVICE_TYPE_WASAPI, device, DEVICE_STATE_REMOVED);
    else if (notify == BASS_WASAPI_NOTIFY_ENABLED)
        emit notifier->deviceStateChanged(DEVICE_TYPE_WASAPI, device, DEVICE_STATE_ENABLED);
}

} // namespace dj::audio
