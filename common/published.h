#pragma once

// How a value written by one thread reaches readers on other threads.
//
// - A record (several fields that belong together: a settings page's values,
//   a list, a table) is a Published<T>: an immutable snapshot that the writer
//   replaces as a whole. A reader takes the snapshot once with get() and reads
//   all the fields it needs from that one snapshot, so it never sees half of an
//   old record and half of a new one. The snapshot stays valid for as long as
//   the reader holds it, whatever the writer publishes meanwhile.
// - A single value (a flag, a rate, an index) that a hot path reads on its own
//   is a std::atomic<T> field. Audio callbacks read only such atomics: the
//   library's atomic shared_ptr operations take an internal lock, so an audio
//   callback never calls get(); whatever it needs from a record is copied into
//   its own state beforehand, on the engine or GUI thread.
// - A value lives in exactly one of the two forms, never in both.

#include <atomic>
#include <memory>
#include <utility>

namespace dj::common {

template<class T>
class Published
{
public:
    Published()
        : m_snapshot(std::make_shared<const T>())
    {
    }

    explicit Published(T initial)
        : m_snapshot(std::make_shared<const T>(std::move(initial)))
    {
    }

    Published(const Published &) = delete;
    Published &operator=(const Published &) = delete;

    // The current snapshot; never null.
    std::shared_ptr<const T> get() const { return std::atomic_load(&m_snapshot); }

    // A copy of the current record.
    T value() const { return *get(); }

    void set(T value)
    {
        std::shared_ptr<const T> next = std::make_shared<const T>(std::move(value));
        std::atomic_store(&m_snapshot, std::move(next));
    }

    // Publishes change(copy of the current record). When another writer
    // publishes in between, the change is applied again to its record, so
    // concurrent updates are never lost.
    template<class Change>
    void update(Change change)
    {
        std::shared_ptr<const T> current = get();
        for (;;) {
            T next = *current;
            change(next);
            std::shared_ptr<const T> replacement = std::make_shared<const T>(std::move(next));
            if (std::atomic_compare_exchange_strong(&m_snapshot, &current, replacement))
                return;
        }
    }

private:
    std::shared_ptr<const T> m_snapshot;
};

} // namespace dj::common
