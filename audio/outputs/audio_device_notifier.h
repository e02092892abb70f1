#pragma once

#include "platform/audio/bass.h"

#include <QMetaType>
#include <QObject>

#include <atomic>

// The family whose endpoint changed: the WASAPI-like family reports
// endpoints that come and go, the ASIO-like family a driver that stopped
// (its JACK server went away).
enum DeviceType_enum : qint32 {
    DEVICE_TYPE_WASAPI = 0,
    DEVICE_TYPE_ASIO = 1,
};

// What happened to the endpoint.
enum DeviceState_enum : qint32 {
    DEVICE_STATE_REMOVED = 0, // removed, disabled or failed
    DEVICE_STATE_ENABLED = 1,
};

Q_DECLARE_METATYPE(DeviceType_enum)
Q_DECLARE_METATYPE(DeviceState_enum)

namespace dj::audio {

// Turns the WASAPI-like family's endpoint notifications into a Qt signal to
// which every sound device object connects (queued). One per process, owned
// by the engine.
class AudioDeviceNotifier : public QObject
{
    Q_OBJECT

public:
    explicit AudioDeviceNotifier(QObject *parent = nullptr);
    ~AudioDeviceNotifier() override;

    // The process-wide notifier, null when none exists.
    static AudioDeviceNotifier *instance();

    bool isInstalled() const { return m_installed.load(); }
    // The engine calls this when its thread's event loop has ended.
    void stopNotifications();
    void startNotifications();

    // Registers DeviceType_enum, DWORD and DeviceState_enum for queued signals.
    static void registerMetaTypes();

    // From any thread: the ASIO-like driver `device` stopped for good.
    static void reportAsioDriverStopped(DWORD device);

signals:
    void deviceStateChanged(DeviceType_enum devType, DWORD device, DeviceState_enum state);

private:
    static void wasapiNotifyProc(DWORD notify, DWORD device, void *user);

    std::atomic<bool> m_installed{false};
};

} // namespace dj::audio
