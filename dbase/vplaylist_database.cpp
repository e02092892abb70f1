#include "dbase/vplaylist_database.h"

namespace dj::dbase {

VPlaylistDatabase *VPlaylistDatabase::instance()
{
    static VPlaylistDatabase *const database = new VPlaylistDatabase;
    return database;
}

void VPlaylistDatabase::truncateTextColumns() {}

void VPlaylistDatabase::init(ProgressFunction, void *)
{
    m_open.store(true);
}

void VPlaylistDatabase::shutdown(ProgressFunction, void *)
{
    m_open.store(false);
}

bool VPlaylistDatabase::isOpen() const
{
    return m_open.load();
}

// == library placeholder ==
AUDIOTrackInfo VPlaylistDatabase::getTrackInfo(const QString &, bool, int, int, const QList<int> &)
{
    return {};
}

void VPlaylistDatabase::markTrackPlayed(const QString &) {}
// == end library placeholder ==

void VPlaylistDatabase::received_audio_property_changed(AUDIOEnum, int, QVariant) {}

} // namespace dj::dbase
