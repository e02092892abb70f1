#pragma once

#include "common/audio_enum.h"

#include <QHash>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QVariant>
#include <QVector>

#include <climits>
#include <functional>
#include <memory>
#include <unordered_map>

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
// of the window. It also keeps the last value of each state the engine
// reports (keeps()), so that a view made after the reports can be brought up
// to date without asking the engine again. The main window owns one; GUI
// thread only.
class PropertyRouter : public QObject
{
    Q_OBJECT
public:
    explicit PropertyRouter(QObject *parent = nullptr);

    // Replaces what owner listens to; owner's destruction removes it.
    void setInterests(QObject *owner, const QVector<PropertyInterest> &interests, PropertyReceiver receiver);
    void remove(QObject *owner);
    void route(AUDIOEnum code, int channel, const QVariant &value);
    // Hands owner, a view registered after the engine reported, the kept
    // value of every property it listens to, in the order they arrived, as if
    // it had been there all along.
    void catchUp(QObject *owner);
    // Whether the router keeps the last value of code for views made later:
    // states, whose last value on a channel is all a view needs (a cue's for
    // each cue number), not one-off events.
    static bool keeps(AUDIOEnum code);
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
    const Registration *registrationOf(QObject *owner) const;
    std::unordered_map<QObject *, std::unique_ptr<Registration>> m_owners;

    // The last report of each kept state, by code, channel and cue number.
    struct Kept
    {
        AUDIOEnum code;
        int channel;
        QVariant value;
        quint64 order;
    };
    void keep(AUDIOEnum code, int channel, const QVariant &value);
    QHash<QPair<quint64, int>, Kept> m_kept;
    quint64 m_reports = 0;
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
