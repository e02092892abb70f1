#include "tests/support/itunes_library_text.h"

namespace dj::test {

QByteArray trackDict(const QByteArray &id, const QByteArray &keys)
{
    return "<key>" + id + "</key>\n<dict>\n<key>Track ID</key><integer>" + id + "</integer>\n" + keys + "</dict>\n";
}

QByteArray playlistDict(const QByteArray &keys, const QList<int> &items)
{
    QByteArray text = "<dict>\n" + keys;
    if (!items.isEmpty()) {
        text += "<key>Playlist Items</key>\n<array>\n";
        for (int id : items)
            text += "<dict><key>Track ID</key><integer>" + QByteArray::number(id) + "</integer></dict>\n";
        text += "</array>\n";
    }
    return text + "</dict>\n";
}

QByteArray library(const QByteArray &tracks, const QByteArray &playlists)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "<key>Major Version</key><integer>1</integer>\n"
           "<key>Music Folder</key><string>file://localhost/Users/x/Music/</string>\n"
           "<key>Tracks</key>\n<dict>\n" +
           tracks + "</dict>\n<key>Playlists</key>\n<array>\n" + playlists + "</array>\n</dict>\n</plist>\n";
}

} // namespace dj::test
