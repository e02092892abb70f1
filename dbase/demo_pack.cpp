#include "dbase/demo_pack.h"

#include "common/xml_document.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>

namespace dj {

namespace {

void collectItems(const QDomElement &parent, QList<DemoItem> &items)
{
    for (QDomElement element = parent.firstChildElement(); !element.isNull();
         element = element.nextSiblingElement()) {
        if (element.hasAttribute(QStringLiteral("path"))) {
            DemoItem item;
            item.channel = element.attribute(QStringLiteral("channel")).toInt();
            item.path = element.attribute(QStringLiteral("path"));
            item.title = element.attribute(QStringLiteral("title"));
            item.artist = element.attribute(QStringLiteral("artist"));
            items.append(item);
        }
        collectItems(element, items);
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
            bool isNumber = false;
            const float bpm = entry.attribute(QStringLiteral("bpm")).toFloat(&isNumber);
            item.bpm = isNumber ? bpm : 0;
            item.path = url.text();
            item.fileName = item.path.mid(item.path.lastIndexOf(QLatin1Char('/')) + 1);
            items.append(item);
        }
    }
}

} // namespace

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
        qWarning() << "Failed to load demo pack XML"
                   << "dj::getDemoFromXML" << path << "line" << line << "column" << column << "error:" << error;
        return false;
    }
    const QDomNodeList demos = document.documentElement().elementsByTagName(QStringLiteral("demo"));
    if (demos.isEmpty())
        collectItems(document.documentElement(), items);
    else
        collectCatalogue(demos, items);
    return true;
}

} // namespace dj
