#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace dj {

// One track of a demo pack or of the demo catalogue.
struct DemoItem
{
    int channel = 0;    // the deck a pack's track loads into
    QString path;       // a pack's file relative to its folder; a catalogue demo's download address
    QString title;
    QString artist;
    QString album;
    QString genre;      // pack items only, as the fields below up to beatPosition
    QString year;
    int key = -1;       // 0-23, -1 for none
    double length = 0;  // seconds
    double bitrate = 0;
    double beatPosition = 0;
    QString id;         // catalogue demos only: begins with the demo's date as "yyMMdd"
    float bpm = 0;      // 0 when not given
    QString fileName;   // the last "/"-separated part of the download address
};

// Reads a demo description from the bytes when they are not empty, else from
// the file. The demo catalogue has "demo" elements below its root, each child
// of one with a "url" child element being a demo (attributes name, artist,
// album, id, bpm); otherwise the root's "demoItem" children are the pack's
// items, in document order. A number that does not read keeps its default.
// False when nothing could be read or parsed, or the root has no child
// element.
bool getDemoFromXML(const QString &path, QList<DemoItem> &items, const QByteArray &content = QByteArray());

} // namespace dj
