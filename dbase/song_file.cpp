/*
 * Reads and writes the small XML file that holds one track path, both ways through QDomDocument.
 */
#include "dbase/song_file.h"

#include "common/whole_file.h"
#include "common/xml_document.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

namespace dj {

bool readSongFile(const QString &path, QString &trackPath)
{
    // Resolves links, and is empty when the file does not exist.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    QFile file(canonical);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDomDocument document;
    if (!common::setXmlContent(document, &file))
        return false;
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("song"))
        return false;
    // Reached only after every check, so a false result leaves trackPath untouched.
    trackPath += root.attribute(QStringLiteral("path"));
    return true;
}

bool writeSongFile(const QString &path, const QString &trackPath)
{
    if (path.isEmpty() || trackPath.isEmpty())
        return false;
    QDomDocument document;
    // The XML declaration must come first in the document, so it is appended before the root.
    document.appendChild(document.createProcessingInstruction(QStringLiteral("xml"),
                                                              QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = document.createElement(QStringLiteral("song"));
    // QDomDocument escapes characters such as an ampersand when it writes the attribute.
    root.setAttribute(QStringLiteral("path"), trackPath);
    document.appendChild(root);
    return common::writeWholeFile(path, document.toByteArray(2));
}

} // namespace dj
