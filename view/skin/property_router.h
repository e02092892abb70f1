#pragma once

#include "common/audio_enum.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVector>

#include <climits>
#include <functional>

namespace dj::view {

// One kind of engine property a view listens to: a code on one channel, or
// on every channel.
struct PropertyInterest
{
    static constexpr int AnyChannel = INT_MIN;
    AUDIOEnum code;
    int channel = AnyChannel;
};

using PropertyReceiver = std::function<void(AUDIOEnum, int, const QVariant &)>;

// Hands each engine property only to the views that listen to its code and
// channel, so that a report costs a lookup instead of a call into every view
// of the window. The main window owns one; GUI thread only.
class PropertyRouter : public QObject
{
    Q_OBJECT
public:
    explicit PropertyRouter(QObject *parent = nullptr);

    // Replaces what owner listens to; owner's destruction removes it.
    void setInterests(QObject *owner, const QVector<PropertyInterest> &interests, PropertyReceiver receiver);
    void remove(QObject *owner);
    void route(AUDIOEnum code, int channel, const QVariant &value) const;
    // Number of views listening to code on channel, counting every-channel listeners.
    int listenerCount(AUDIOEnum code, int channel) const;

    // The router of a hub, or nullptr when the hub has none.
    static PropertyRouter *of(QObject *hub);

private:
    struct Listener
    {
        QObject *owner;
        PropertyReceiver *receiver;
    };
    static quint64 key(AUDIOEnum code, int channel);
    void drop(QObject *owner);

    QHash<quint64, QVector<Listener>> m_listeners;
    // Each owner's receiver and keys, to remove it again.
    struct Registration
    {
        PropertyReceiver receiver;
        QVector<quint64> keys;
        QMetaObject::Connection destroyed;
    };
    QHash<QObject *, Registration *> m_owners;
};

// A view's link to the engine properties of its hub: through the hub's router
// when it has one, else a plain connection of the hub's
// send_audio_property_changed to the view's received_audio_property_changed
// slot. A view keeps one and updates its interests when its channel changes.
class PropertyFeed
{
public:
    PropertyFeed() = default;
    PropertyFeed(const PropertyFeed &) = delete;
    PropertyFeed &operator=(const PropertyFeed &) = delete;
    ~PropertyFeed();

    void attach(QObject *hub, QObject *view, PropertyReceiver receiver);
    // Feeds the view's own received_audio_property_changed slot.
    template<class View>
    void attach(QObject *hub, View *view)
    {
        attach(hub, view, [view](AUDIOEnum code, int channel, const QVariant &value) {
            view->received_audio_property_changed(code, channel, value);
        });
    }
    void setInterests(const QVector<PropertyInterest> &interests);
    bool attached() const;

private:
    QPointer<PropertyRouter> m_router;
    QObject *m_view = nullptr;
    PropertyReceiver m_receiver;
    QVector<PropertyInterest> m_interests;
    bool m_attached = false;
};

} // namespace dj::view
