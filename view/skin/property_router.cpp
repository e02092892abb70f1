#include "view/skin/property_router.h"

#include "view/window/gui_view.h"

namespace dj::view {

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
    auto *registration = new Registration{std::move(receiver), {}, {}};
    for (const PropertyInterest &interest : interests) {
        const quint64 k = key(interest.code, interest.channel);
        if (registration->keys.contains(k))
            continue;
        registration->keys.append(k);
        m_listeners[k].append(Listener{owner, &registration->receiver});
    }
    registration->destroyed = connect(owner, &QObject::destroyed, this, [this, owner] { drop(owner); });
    m_owners.insert(owner, registration);
}

void PropertyRouter::remove(QObject *owner)
{
    drop(owner);
}

void PropertyRouter::drop(QObject *owner)
{
    Registration *registration = m_owners.take(owner);
    if (!registration)
        return;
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
    delete registration;
}

void PropertyRouter::route(AUDIOEnum code, int channel, const QVariant &value) const
{
    // Copies share the lists; a receiver that changes the routes detaches the
    // original and leaves this walk intact. A listener removed meanwhile is skipped.
    const auto deliver = [&](quint64 k) {
        const QVector<Listener> listeners = m_listeners.value(k);
        for (const Listener &listener : listeners) {
            const Registration *registration = m_owners.value(listener.owner);
            if (registration && &registration->receiver == listener.receiver)
                (*listener.receiver)(code, channel, value);
        }
    };
    deliver(key(code, channel));
    if (channel != PropertyInterest::AnyChannel)
        deliver(key(code, PropertyInterest::AnyChannel));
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
