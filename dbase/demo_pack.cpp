/*
 * Turns demo XML into a list of items. getDemoFromXML picks the source of the bytes, parses them
 * and chooses between two layouts: any "demo" element below the root, at whatever depth, selects
 * the catalogue reader, and without one the root's own children are read as pack items. Both
 * readers append to the caller's list and share the same number parsing.
 */
#include "dbase/demo_pack.h"

#include "common/xml_document.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>

#include <cmath>

namespace dj {

namespace {

template<typename Number>
Number numberAttribute(const QDomElement &element, const QString &name, Number fallback)
{
    bool ok = false;
    const double value = element.attribute(name).toDouble(&ok);
    return ok && std::isfinite(value) ? Number(value) : fallback;
}

void collectItems(const QDomElement &root, QList<DemoItem> &items)
{
    for (QDomElement element = root.firstChildElement(QStringLiteral("demoItem")); !element.isNull();
         element = element.nextSiblingElement(QStringLiteral("demoItem"))) {
        DemoItem item;
        item.title = element.attribute(QStringLiteral("title"));
        item.path = element.attribute(QStringLiteral("path"));
        item.artist = element.attribute(QStringLiteral("artist"));
        item.album = element.attribute(QStringLiteral("album"));
        item.genre = element.attribute(QStringLiteral("genre"));
        item.year = element.attribute(QStringLiteral("year"));
        bool ok = false;
        const int channel = element.attribute(QStringLiteral("channel")).toInt(&ok);
        item.channel = ok ? channel : 0;
        // toInt yields 0 when it fails, and 0 is a real key, so the failure has to be turned into
        // -1 here.
        const int key = element.attribute(QStringLiteral("key")).toInt(&ok);
        item.key = ok ? key : -1;
        item.bpm = numberAttribute(element, QStringLiteral("bpm"), 0.0f);
        item.length = numberAttribute(element, QStringLiteral("length"), 0.0);
        item.bitrate = numberAttribute(element, QStringLiteral("bitrate"), 0.0);
        item.beatPosition = numberAttribute(element, QStringLiteral("beatpos"), 0.0);
        items.append(item);
    }
}

void collectCatalogue(const QDomNodeList &demos, QList<DemoItem> &items)
{
    for (int i = 0; i < demos.size(); ++i) {
        for (QDomElement entry = demos.at(i).firstChildElement(); !entry.isNull(); entry = entry.nextSiblingElement()) {
            const QDomElement url = entry.firstChildElement(QStringLiteral("url"));
            if (url.isNull())
                continue;
            DemoItem item;
            item.title = entry.attribute(QStringLiteral("name"));
            item.artist = entry.attribute(QStringLiteral("artist"));
            item.album = entry.attribute(QStringLiteral("album"));
            item.id = entry.attribute(QStringLiteral("id"));
            item.bpm = numberAttribute(entry, QStringLiteral("bpm"), 0.0f);
            item.path = url.text();
            // "packs/intro.mp3" has its last slash at 5, so the name starts at 6: "intro.mp3".
            // Without a slash lastIndexOf gives -1, the start becomes 0 and the whole text is
            // kept.
            item.fileName = item.path.mid(item.path.lastIndexOf(QLatin1Char('/')) + 1);
            items.append(item);
        }
    }
}

} // namespace

// Items already in the list stay, and a false return leaves the list untouched, since the checks
// all come before the first append. True does not promise an item: a root whose children are of
// other kinds adds nothing.
bool getDemoFromXML(const QString &path, QList<DemoItem> &items, const QByteArray &content)
{
    QByteArray bytes = content;
    if (bytes.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        bytes = file.readAll();
    }
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    if (!common::setXmlContent(document, bytes, &error, &line, &column)) {
        qDebug() << "Failed to load demo pack XML"
                   << "dj::getDemoFromXML" << path << "line" << line << "column" << column << "error:" << error;
        return false;
    }
    if (document.documentElement().firstChildElement().isNull())
        return false;
    const QDomNodeList demos = document.documentElement().elementsByTagName(QStringLiteral("demo"));
    if (demos.isEmpty())
        collectItems(document.documentElement(), items);
    else
        collectCatalogue(demos, items);
    return true;
}

} // namespace dj
