/*
 * Reads and writes the XML description of a sample pack, checks where its cells' files lie and
 * picks cell colours. Both readers open the file through openPackFile and walk the document to its
 * end before touching their outputs, so a document that does not parse changes nothing for the
 * caller. The writer builds the document in memory and hands it over in one write. Colours pass
 * through sampleColorName when read and when written, and a name from the table comes back
 * unchanged, so a saved pack loads with the same colours.
 */
#include "dbase/sample_pack_file.h"

#include "common/constant_tables.h"
#include "common/text_utils.h"
#include "common/whole_file.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <optional>

namespace dj {

namespace {

// A missing attribute reads as empty text, which fails to parse just like "12x", so both give
// nullopt and the caller picks the fallback with value_or.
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

// Opens a description under its canonical path; only a regular file: a pipe
// or device named like a description would block the read.
bool openPackFile(const QString &path, QFile &file)
{
    const QFileInfo fileInfo(path);
    const QString canonical = fileInfo.canonicalFilePath();
    // The canonical path is empty when nothing exists at path or a link leads nowhere, so this
    // also covers a missing file.
    if (canonical.isEmpty() || !fileInfo.isFile())
        return false;
    // getDJSFromXML reads this name back from the file and stores it as the pack's path.
    file.setFileName(canonical);
    return file.open(QIODevice::ReadOnly);
}

// One child element of the root, held until the document has been read: an index can only be
// checked once the number of children is known. A child that is no sampler is kept with isSampler
// false, so that samples nested in it are not credited to the sampler before it.
struct SamplerElement
{
    bool isSampler = false;
    QXmlStreamAttributes attributes;
    QVector<QXmlStreamAttributes> samples;
};

} // namespace

bool getDJSFromXML(const QString &path, AudioMediaInfo &info, QString &cover, float &quant, bool &quantEnabled,
                   int &defaultType)
{
    QFile file;
    if (!openPackFile(path, file))
        return false;
    const QString canonical = file.fileName();

    QXmlStreamReader reader(&file);
    QString rootName;
    QXmlStreamAttributes root;
    // Only the root's attributes are wanted, but reading on to the end lets an error late in the
    // file refuse it before any output changes.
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
    // Without a readable quant-enabled the flag follows the value: quant 0.5 turns it on, while 0
    // or the -1 of a missing quant leaves it off.
    quantEnabled = enabled ? *enabled > 0 : quant > 0.0f;
    return true;
}

bool getSamplerFromXML(const QString &path, QVector<QVector<PackSample>> &samples)
{
    QFile file;
    if (!openPackFile(path, file))
        return false;
    QXmlStreamReader reader(&file);
    QXmlStreamAttributes root;
    QVector<SamplerElement> samplers;
    // Counts the root's child elements of any name and its comments. A root with one comment and
    // two samplers gives 3, so the indices 0 to 2 are accepted.
    int children = 0;
    int depth = 0;
    bool rootIsPack = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            // Depth is 1 inside the root, 2 inside a sampler and 3 inside a sample. An empty
            // element also reports its end, so the count stays balanced.
            --depth;
            continue;
        }
        if (token == QXmlStreamReader::Comment && depth == 1)
            ++children;
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        if (depth == 1) {
            rootIsPack = reader.name() == QLatin1String("pack");
            root = reader.attributes();
        } else if (depth == 2) {
            ++children;
            if (reader.name() == QLatin1String("sampler"))
                samplers.append(SamplerElement{true, reader.attributes(), {}});
            else
                samplers.append(SamplerElement());
        } else if (depth == 3 && reader.name() == QLatin1String("sample") && !samplers.isEmpty()
                   && samplers.last().isSampler) {
            // The last element appended at depth 2 is the one still open here, hence the parent of
            // this sample.
            samplers.last().samples.append(reader.attributes());
        }
    }
    if (reader.hasError() || !rootIsPack)
        return false;

    const QString year = root.value(QLatin1String("year")).toString();
    const QString artist = root.value(QLatin1String("artist")).toString();
    const QString album = root.value(QLatin1String("album")).toString();
    const QString genre = root.value(QLatin1String("genre")).toString();
    const QString packBpm = root.value(QLatin1String("bpm")).toString();
    // Gives one outer entry per counted child. Entries that no sampler claims get no cells from
    // this call.
    samples.resize(children);
    for (const SamplerElement &sampler : samplers) {
        if (!sampler.isSampler)
            continue;
        // A missing or unreadable idx means 0. Samplers sharing an index fill the same cells, and
        // the later sample in the document wins.
        const int index = intAttribute(sampler.attributes, QLatin1String("idx")).value_or(0);
        const QString samplerColor = dbase::sampleColorName(sampler.attributes.value(QLatin1String("color")).toString());
        // An entry outside the pack is dropped; the others still load.
        if (index < 0 || index >= children) {
            qDebug() << "Sample pack" << path << "has a sampler outside it:" << index;
            continue;
        }
        QVector<PackSample> &cells = samples[index];
        // Four cells exist even when the sampler lists fewer samples, so the cell indices 0 to 3
        // accepted below can be used directly.
        cells.resize(4);
        for (const QXmlStreamAttributes &sample : sampler.samples) {
            const int cell = intAttribute(sample, QLatin1String("idx")).value_or(0);
            if (cell < 0 || cell > 3) {
                qDebug() << "Sample pack" << path << "has a cell outside its sampler:" << index << cell;
                continue;
            }
            PackSample &entry = cells[cell];
            entry.title = sample.value(QLatin1String("title")).toString();
            // The pack's tempo stands in only when the attribute is absent. One that is present
            // but not a number becomes 0 in toFloat.
            const QString bpm = sample.hasAttribute(QLatin1String("bpm")) ? sample.value(QLatin1String("bpm")).toString()
                                                                          : packBpm;
            entry.bpm = bpm.toFloat();
            entry.key = sample.hasAttribute(QLatin1String("key")) ? sample.value(QLatin1String("key")).toString()
                                                                  : QStringLiteral("none");
            entry.file = sample.value(QLatin1String("file")).toString();
            entry.type = intAttribute(sample, QLatin1String("type")).value_or(0);
            // These four texts come from the root, even though saveDJSToXML also writes them on
            // each sample.
            entry.artist = artist;
            entry.album = album;
            entry.genre = genre;
            entry.year = year;
            entry.length = floatAttribute(sample, QLatin1String("length")).value_or(0.0f);
            entry.color = sample.hasAttribute(QLatin1String("color"))
                              ? dbase::sampleColorName(sample.value(QLatin1String("color")).toString())
                              : samplerColor;
        }
    }
    return true;
}

int saveDJSToXML(const QString &path, const AudioMediaInfo &info, const QVector<QVector<PackSample>> &samples,
                 const QString &cover, float quant, bool quantEnabled, int defaultType)
{
    if (info.title.isEmpty())
        return 0;
    QByteArray text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartElement(QStringLiteral("pack"));
    xml.writeAttribute(QStringLiteral("title"), info.title);
    xml.writeAttribute(QStringLiteral("artist"), info.artist);
    xml.writeAttribute(QStringLiteral("album"), info.album);
    xml.writeAttribute(QStringLiteral("genre"), info.genre);
    xml.writeAttribute(QStringLiteral("year"), info.year);
    // QString::number keeps six significant digits, so a tempo of 174.9876 is stored as 174.988.
    xml.writeAttribute(QStringLiteral("bpm"), QString::number(info.bpm));
    xml.writeAttribute(QStringLiteral("quant"), QString::number(quant));
    xml.writeAttribute(QStringLiteral("quant-enabled"), quantEnabled ? QStringLiteral("1") : QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("key"), QString::number(info.keyResults.key));
    xml.writeAttribute(QStringLiteral("defaultSampleType"), QString::number(defaultType));
    if (!cover.isEmpty())
        xml.writeAttribute(QStringLiteral("cover-image"), cover);
    // A sampler without any titled cell still gets its element: getSamplerFromXML sizes its result
    // by the root's children, and leaving one out could put the last idx out of range.
    for (int sampler = 0; sampler < samples.size(); ++sampler) {
        xml.writeStartElement(QStringLiteral("sampler"));
        xml.writeAttribute(QStringLiteral("idx"), QString::number(sampler));
        const QVector<PackSample> &cells = samples.at(sampler);
        for (int cell = 0; cell < cells.size(); ++cell) {
            const PackSample &sample = cells.at(cell);
            // A skipped cell leaves a gap in the idx values rather than moving later cells down,
            // so each cell returns to its own place.
            if (sample.title.isEmpty())
                continue;
            xml.writeStartElement(QStringLiteral("sample"));
            xml.writeAttribute(QStringLiteral("idx"), QString::number(cell));
            xml.writeAttribute(QStringLiteral("title"), sample.title);
            xml.writeAttribute(QStringLiteral("bpm"), QString::number(sample.bpm));
            xml.writeAttribute(QStringLiteral("key"), sample.key);
            xml.writeAttribute(QStringLiteral("file"), sample.file);
            xml.writeAttribute(QStringLiteral("type"), QString::number(sample.type));
            xml.writeAttribute(QStringLiteral("artist"), sample.artist);
            xml.writeAttribute(QStringLiteral("album"), sample.album);
            xml.writeAttribute(QStringLiteral("genre"), sample.genre);
            xml.writeAttribute(QStringLiteral("year"), sample.year);
            xml.writeAttribute(QStringLiteral("length"), QString::number(sample.length));
            xml.writeAttribute(QStringLiteral("color"), dbase::sampleColorName(sample.color));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    // The formatting writer puts a line break before the root element.
    if (text.startsWith('\n'))
        text.remove(0, 1);
    text.append('\n');
    QString error;
    if (!common::writeWholeFile(path, text, {}, &error)) {
        qWarning() << "Cannot write the sample pack" << path << error;
        return 0;
    }
    // The size counts the line break appended at the end and not the one removed from the front.
    return int(text.size());
}

QString packCellPath(const QString &packFolder, const QString &file)
{
    // With the folder "/packs/A", "kick.wav" becomes "/packs/A/kick.wav" before it is normalised;
    // an absolute name ignores the folder.
    return common::normalizePath(QFileInfo(file).isRelative() ? packFolder + QLatin1Char('/') + file : file);
}

namespace {
// The separator is part of the prefix, so "/packs/AB/kick.wav" is not below "/packs/A", and
// neither is the folder itself. An empty folder holds nothing.
bool isBelow(const QString &folder, const QString &path)
{
    return !folder.isEmpty() && path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}
} // namespace

QStringList filesOutsidePack(const QString &packFolder, const QVector<QVector<PackSample>> &samples)
{
    const QFileInfo folder(packFolder);
    const QString root = QDir::cleanPath(folder.absoluteFilePath());
    // Empty when the pack's folder does not exist; any cell file that does exist then counts as
    // outside.
    const QString canonicalRoot = folder.canonicalFilePath();
    QStringList outside;
    for (const QVector<PackSample> &sampler : samples) {
        for (const PackSample &cell : sampler) {
            if (cell.file.isEmpty())
                continue;
            const QFileInfo file(packCellPath(packFolder, cell.file));
            // Where the name leads, and where the file really is once links are followed.
            const QString canonical = file.canonicalFilePath();
            // The first test catches names such as "../B/kick.wav" by their cleaned path, even
            // when no such file exists. The second needs an existing file and catches links; it
            // compares with the canonical root, so a pack folder reached through a link still
            // holds its own files.
            if (!isBelow(root, QDir::cleanPath(file.absoluteFilePath()))
                || (!canonical.isEmpty() && !isBelow(canonicalRoot, canonical)))
                outside.append(cell.file);
        }
    }
    return outside;
}

namespace dbase {

namespace {
// The Latin-1 codes of a text folded together by exclusive-or; a character
// outside Latin-1 counts as 0.
unsigned char foldedCodes(const QString &text, unsigned char folded = 0)
{
    // Order does not matter and equal pairs cancel out: "AB" and "BA" both give 65 ^ 66 = 3, and
    // "AA" gives 0.
    for (const QChar c : text)
        folded ^= c.unicode() <= 0xff ? static_cast<unsigned char>(c.unicode()) : 0;
    return folded;
}

QString colorAt(unsigned char folded)
{
    // The remainder keeps the index inside the table: with nine names, a folded value of 83 picks
    // index 2.
    return QLatin1String(common::sampleColorNames[folded % common::sampleColorNames.size()]);
}
} // namespace

QString sampleColorName(const QString &name)
{
    if (name.isEmpty())
        return name;
    // The comparison is case-sensitive, so a known name in other capitals is folded like any other
    // text.
    for (const char *known : common::sampleColorNames) {
        if (name == QLatin1String(known))
            return name;
    }
    return colorAt(foldedCodes(name));
}

QString sampleColorFromNames(const QString &first, const QString &second)
{
    const unsigned char folded = foldedCodes(first);
    // Folding the same text in twice would cancel to 0 and give every such track the first colour,
    // so an equal second text is left out.
    return colorAt(second != first ? foldedCodes(second, folded) : folded);
}

} // namespace dbase

} // namespace dj
