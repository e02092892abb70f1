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
    QString album;      // catalogue demos only, as the fields below
    QString id;         // begins with the demo's date as "yyMMdd"
    float bpm = 0;      // 0 when not given
    QString fileName;   // the last "/"-separated part of the download address
};

// Reads a demo description from the bytes when they are not empty, else from
// the file. The demo catalogue has "demo" elements below its root, each child
// of one with a "url" child element being a demo (attributes name, artist,
// album, id, bpm); otherwise every element with a "path" attribute is a pack
// item, in document order. False when nothing could be read or parsed.
bool getDemoFromXML(const QString &path, QList<DemoItem> &items, const QByteArray &content = QByteArray());

} // namespace dj
