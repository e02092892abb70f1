#pragma once

#include <QObject>
#include <QString>

#include <atomic>

// The program's side of a store streaming service (Beatport, Beatsource):
// prepares tracks of the service for the decks.
class StoreStreamingManager : public QObject
{
    Q_OBJECT
signals:
    void trackLoaded(int id);
    void trackProgress(int id, float progress);
    void failed(int id, int errorID, QString message);
    // Adding a track to the offline locker failed; the text is the service's.
    void addOfflinefailed(int id, int errorID, QString errorMessage);

protected:
    StoreStreamingManager() = default;
};

// The process-wide instance of one store manager, created on first use (in
// the GUI thread) and deleted at shutdown.
template <typename Manager>
class StoreStreamingSingleton : public StoreStreamingManager
{
public:
    static Manager *instance()
    {
        Manager *manager = s_instance.load();
        if (!manager) {
            manager = new Manager();
            s_instance.store(manager);
        }
        return manager;
    }
    // Null when none exists.
    static Manager *existingInstance() { return s_instance.load(); }
    // Shutdown: deletes the manager when it exists and clears the instance.
    static void destroyInstance() { delete s_instance.exchange(nullptr); }

private:
    static inline std::atomic<Manager *> s_instance{nullptr};
};

class BeatportManager : public StoreStreamingSingleton<BeatportManager>
{
    Q_OBJECT
    friend class StoreStreamingSingleton<BeatportManager>;
    BeatportManager() = default;
};
