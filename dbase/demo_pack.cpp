#include "dbase/demo_pack.h"

#include <QDomDocument>
#include <QFile>

namespace dj {

namespace {

void collectItems(const QDomElement &parent, QList<DemoItem> &items)
{
    for (QDomElement element = parent.firstChildElement(); !element.isNull();
         element = element.nextSiblingElement()) {
        if (element.hasAttribute(QStringLiteral("path"))) {
            items.append({element.attribute(QStringLiteral("channel")).toInt(),
                          element.attribute(QStringLiteral("path")), element.attribute(QStringLiteral("title")),
                          element.attribute(QStringLiteral("artist"))});
        }
        collectItems(element, items);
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
    if (!document.setContent(bytes))
        return false;
    collectItems(document.documentElement(), items);
    return true;
}

} // namespace dj
