/*
 * Reads the headers of mapping files through a cache, writes them back, and stores which file
 * belongs to which controller. A lookup compares the file's modification time with the cached one
 * and parses the file only when they differ. The cache's two hashes are shared between threads and
 * are touched only under its lock.
 */
#include "settings/controllers/mapping_headers.h"

#include "common/settings_manager.h"
#include "midi/mapping_files.h"
#include "settings/controllers/settings_hardware_control.h"

#include <QDateTime>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <mutex>

namespace dj {

namespace {

struct HeaderCache
{
    // A standard mutex: the finder thread reads headers too, and the thread
    // checker follows this lock, not Qt's.
    std::mutex lock;
    // Both hashes have the path as key and are filled together, so a cached header has its time in
    // the other one.
    QHash<QString, ConsoleMapping> consoleMappingCache;
    QHash<QString, QDateTime> consoleMappingTimes;
};

HeaderCache &cache()
{
    static HeaderCache headers;
    return headers;
}

// Gives hex text one form, so "f0 7e" becomes "F07E".
QString hexText(const QString &text)
{
    return QString(text).remove(QLatin1Char(' ')).toUpper();
}

ConsoleMapping readHeader(const QString &path)
{
    ConsoleMapping mapping;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        mapping.file.clear();
        return mapping;
    }
    // The open was only a test that the file can be read; load_mapping_document gets the path, not
    // this file.
    file.close();
    mapping.file = path;
    QDomDocument document;
    QString error;
    if (!midi::load_mapping_document(path, document, &error))
        return mapping;
    const QDomElement root = document.documentElement();
    const auto attribute = [&root](const char *name) { return root.attribute(QLatin1String(name)); };
    const auto has = [&root](const char *name) { return root.hasAttribute(QLatin1String(name)); };
    console_id &id = mapping.id;
    if (has("map-name"))
        mapping.mapName = attribute("map-name");
    id.names = attribute("name").split(QLatin1Char('|'), Qt::SkipEmptyParts);
    bool vendorOk = false;
    bool productOk = false;
    const quint16 vendor = attribute("vid").toUShort(&vendorOk, 16);
    const quint16 product = attribute("pid").toUShort(&productOk, 16);
    // One usable id is enough, and the other becomes 0: vid="1a2b" without a pid gives 0x1a2b and
    // 0. When neither is a number above 0, both fields keep their defaults.
    if ((vendorOk && vendor != 0) || (productOk && product != 0)) {
        id.vendorId = vendorOk ? vendor : 0;
        id.productId = productOk ? product : 0;
    }
    bool ok = false;
    // A missing or non-numeric attribute keeps the default; a number other than 1 gives false.
    const int isDefault = attribute("default").toInt(&ok);
    if (ok)
        id.isDefault = isDefault == 1;
    if (has("sysex"))
        id.sysex = hexText(attribute("sysex"));
    if (has("hw-in-mix-on"))
        id.hwInMixOn = hexText(attribute("hw-in-mix-on"));
    if (has("hw-in-mix-off"))
        id.hwInMixOff = hexText(attribute("hw-in-mix-off"));
    if (has("hid")) {
        const quint16 hid = attribute("hid").toUShort(&ok, 16);
        if (ok)
            id.hid = hid == 1;
    }
    if (has("description"))
        mapping.description = attribute("description");
    if (has("version"))
        mapping.version = attribute("version");
    return mapping;
}

} // namespace

ConsoleMapping readConsoleMapping(const QString &path)
{
    const QFileInfo info(path);
    const bool exists = info.exists();
    // Taken before the file is read. If the file changes during the read, the header is stored
    // under the older time and the next call reads it again.
    const QDateTime modified = info.lastModified();
    HeaderCache &headers = cache();
    if (exists) {
        const std::lock_guard<std::mutex> locker(headers.lock);
        const auto cached = headers.consoleMappingCache.constFind(path);
        if (cached != headers.consoleMappingCache.constEnd() && headers.consoleMappingTimes.value(path) == modified)
            return *cached;
    }
    // Parsed without the lock, so a slow file does not hold up other threads. Two threads may
    // parse the same file at once; the later insert then replaces the earlier.
    const ConsoleMapping mapping = readHeader(path);
    if (exists) {
        const std::lock_guard<std::mutex> locker(headers.lock);
        headers.consoleMappingCache.insert(path, mapping);
        headers.consoleMappingTimes.insert(path, modified);
    }
    return mapping;
}

bool writeMappingHeader(const ConsoleMapping &mapping)
{
    return midi::write_mapping_header(mapping.file, mapping.mapName, mapping.description, mapping.version);
}

void saveDeviceMappingPairs()
{
    QStringList pairs;
    // One "controller;file" entry per header, with "|" between the entries.
    for (const auto &pair : midi::deviceHeaders)
        pairs.append(pair.first.toString() + QLatin1Char(';') + pair.second.file);
    settings_manager::instance()->set_value(SETTINGS_MIDI, QStringLiteral("midi-device-map-pairs"),
                                            settings_hardware_control::encodeSetting(pairs.join(QLatin1Char('|'))));
}

int nextMappingNumber(const QList<ConsoleMapping> &mappings, const QString &prefix)
{
    int next = 1;
    for (const ConsoleMapping &mapping : mappings) {
        if (mapping.mapName.size() <= 8 || !mapping.mapName.startsWith(prefix))
            continue;
        bool ok = false;
        // Three characters hold the space and two digits. With the prefix "Mapping", "Mapping 12"
        // gives " 12", so next becomes 13; 99 gives 100, the sign that no number is left.
        const int number = mapping.mapName.mid(prefix.size(), 3).trimmed().toInt(&ok);
        if (ok && number >= next)
            next = number + 1;
    }
    return next;
}

} // namespace dj
