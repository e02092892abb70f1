#pragma once

#include "dbase/track_record.h"

#include <memory>
#include <vector>

namespace dj::dbase {

// Copies of long lists made on worker threads ahead of their sort, whose
// entries the sort then reorders: copying 100,000 entries (an allocation and
// two reference counts each) costs the interface thread tens of milliseconds.
// The copies of the last two lists prepared are kept, so that a table flipped
// between two orders finds the copy of either. Its owner's thread only.
class ListCopies
{
public:
    ListCopies() = default;
    ListCopies(const ListCopies &) = delete;
    ListCopies &operator=(const ListCopies &) = delete;
    ~ListCopies();

    // Starts copying the list unless its copy is kept or on its way, and lets
    // go of the copy of the list prepared two lists before. Short lists are
    // left to the sort, which copies them at once: one lets go of every copy.
    void prepare(const TrackList &list);
    // When the list was prepared, a copy whose entries are its own: the one
    // made behind (waited for a few milliseconds while on its way), else one
    // made at once. The list itself when it was not prepared.
    TrackList take(const TrackList &list);
    // Whether a copy of the list is kept or on its way.
    bool isPrepared(const TrackList &list) const;

private:
    struct Job;
    std::vector<std::shared_ptr<Job>>::const_iterator find(const TrackList &list) const;
    static void drop(Job &job);
    std::vector<std::shared_ptr<Job>> m_jobs; // the latest first
    size_t m_copiesOrdered = 0; // picks the copying thread
};

} // namespace dj::dbase
