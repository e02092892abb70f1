#include "dbase/sample_pack_file.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

#include <cmath>
#include <optional>

namespace dj {

namespace {

std::optional<int> intAttribute(const QXmlStreamAttributes &attributes, QLatin1String name)
{
    bool ok = false;
    const int value = attributes.value(name).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// "nan" and "inf" parse as floats but are no tempo or beat size.
std::optional<float> floatAttribute(const QXmlStreamAttributes &attributes, QLatin1String name)
{
    bool ok = false;
    const float value = attributes.value(name).toFloat(&ok);
    return ok && std::isfinite(value) ? std::optional<float>(value) : std::nullopt;
}

} // namespace

bool getDJSFromXML(const QString &path, AudioMediaInfo &info, QString &cover, float &quant, bool &quantEnabled,
                   int &defaultType)
{
    // Only a regular file: a pipe or device named like a description would block the read.
    const QFileInfo fileInfo(path);
    const QString canonical = fileInfo.canonicalFilePath();
    if (canonical.isEmpty() || !fileInfo.isFile())
        return false;
    QFile file(canonical);
    if (!file.open(QIODevice::ReadOnly))
        return false;

    QXmlStreamReader reader(&file);
    QString rootName;
    QXmlStreamAttributes root;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && rootName.isNull()) {
            rootName = reader.name().toString();
            root = reader.attributes();
        }
    }
    if (reader.hasError()) {
        qDebug().noquote() << "Failed to load sample pack XML"
                           << "dj::getDJSFromXML" << canonical << "line" << reader.lineNumber() << "column"
                           << reader.columnNumber() << "error:" << reader.errorString();
        return false;
    }
    if (rootName != QLatin1String("pack"))
        return false;

    info.title = root.value(QLatin1String("title")).toString();
    info.artist = root.value(QLatin1String("artist")).toString();
    info.album = root.value(QLatin1String("album")).toString();
    info.genre = root.value(QLatin1String("genre")).toString();
    info.year = root.value(QLatin1String("year")).toString();
    info.path = canonical;

    info.keyResults.key = intAttribute(root, QLatin1String("key")).value_or(-1);
    info.bpm = floatAttribute(root, QLatin1String("bpm")).value_or(info.bpm);
    defaultType = intAttribute(root, QLatin1String("defaultSampleType")).value_or(defaultType);
    cover = root.value(QLatin1String("cover-image")).toString();

    quant = floatAttribute(root, QLatin1String("quant")).value_or(-1.0f);
    const std::optional<int> enabled = intAttribute(root, QLatin1String("quant-enabled"));
    quantEnabled = enabled ? *enabled > 0 : quant > 0.0f;
    return true;
}

} // namespace dj
