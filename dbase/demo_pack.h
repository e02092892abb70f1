#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace dj {

// One track of a demo pack: the deck it loads into and its file, relative to
// the demo folder.
struct DemoItem
{
    int channel = 0;
    QString path;
    QString title;
    QString artist;
};

// Reads a demo pack description from the bytes when they are not empty, else
// from the file: every element with a "path" attribute is an item, in
// document order. False when nothing could be read or parsed.
bool getDemoFromXML(const QString &path, QList<DemoItem> &items, const QByteArray &content = QByteArray());

} // namespace dj
