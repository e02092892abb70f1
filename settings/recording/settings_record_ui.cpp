#include "settings/recording/settings_record_ui.h"

#include "common/app_folders.h"
#include "common/settings_manager.h"
#include "common/text_utils.h"


#include <optional>

namespace dj::audio {

namespace {

// The MP3 encoder program of the system.
const QString kDefaultEncoder = QStringLiteral("/usr/bin/lame");
// 4 GiB less 1 KiB.
constexpr double kDefaultFileSize = 4194303;

QString stored(SettingsCategory_enum category, const char *key)
{
    return settings_manager::instance()->get_value(category, QString::fromLatin1(key));
}

void store(SettingsCategory_enum category, const char *key, const QString &value)
{
    settings_manager::instance()->set_value(category, QString::fromLatin1(key), value);
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// A stored decimal integer of the audio category; nothing when missing or not a number.
std::optional<int> storedInt(const char *key)
{
    bool ok = false;
    const int value = stored(SETTINGS_AUDIO, key).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Reads an integer into field; a missing or bad value leaves the field and writes it back.
void readInt(const char *key, qint32 &field)
{
    if (const auto value = storedInt(key))
        field = *value;
    else
        store(SETTINGS_AUDIO, key, QString::number(field));
}

// Reads a text into field; an empty value leaves the field and writes it back.
void readText(const char *key, QString &field)
{
    const QString value = stored(SETTINGS_AUDIO, key);
    if (value.isEmpty())
        store(SETTINGS_AUDIO, key, field);
    else
        field = value;
}

QString fileSizeText(double kib)
{
    return QString::number(quint64(kib));
}

} // namespace

settings_record_ui::settings_record_ui(QWidget *parent)
    : settings_panel(SETTINGS_RECORD, parent)
{
    initDefaults();
    load_settings();
    writeStoredValues();
    app_settings::instance().recordSettings.set(currentSettings);
}

void settings_record_ui::initDefaults()
{
    defaultSettings.format = 0;
    defaultSettings.bitrate = 128;
    defaultSettings.directory = common::getRecordedMixPath();
    defaultSettings.fileSize = kDefaultFileSize;
    defaultSettings.encoder = kDefaultEncoder;
    defaultSettings.directMode = false;
    defaultSettings.bufferSize = 200;
    defaultSettings.encodingQuality = 5;
}

void settings_record_ui::load_settings()
{
    readStoredValues();
    readTextFileValues();
}

void settings_record_ui::readStoredValues()
{
    currentSettings = defaultSettings;

    readInt("record-format", currentSettings.format);
    readInt("record-bitrate", currentSettings.bitrate);
    readText("record-encoder", currentSettings.encoder);
    bool ok = false;
    const double fileSize = stored(SETTINGS_AUDIO, "record-file-size").toDouble(&ok);
    if (ok)
        currentSettings.fileSize = fileSize;
    else
        store(SETTINGS_AUDIO, "record-file-size", fileSizeText(currentSettings.fileSize));
    readText("record-directory", currentSettings.directory);
    readInt("record-buffer-size", currentSettings.bufferSize);
    readInt("encoding-quality", currentSettings.encodingQuality);
    // Every start begins in the Full deck record mode: "record-direct-mode" is not read.
}

void settings_record_ui::readTextFileValues()
{
    bool ok = false;
    const uint enabled = stored(SETTINGS_CONNECT, "output-enabled").toUInt(&ok);
    if (ok)
        currentSettings.outputEnabled = enabled != 0;
    const QString format = stored(SETTINGS_CONNECT, "output-format");
    if (!format.isEmpty())
        currentSettings.outputFormat = format;
    const QString file = stored(SETTINGS_CONNECT, "output-file");
    currentSettings.outputFile =
        file.isEmpty() ? common::normalizePath(common::getAppDataPath()) + QStringLiteral("/playing.txt") : file;
}

void settings_record_ui::writeStoredValues() const
{
    const RecordSettings &s = currentSettings;
    store(SETTINGS_AUDIO, "record-file-size", fileSizeText(s.fileSize));
    store(SETTINGS_AUDIO, "record-directory", s.directory);
    store(SETTINGS_AUDIO, "record-format", QString::number(s.format));
    store(SETTINGS_AUDIO, "record-encoder", s.encoder);
    store(SETTINGS_AUDIO, "record-bitrate", QString::number(s.bitrate));
    store(SETTINGS_AUDIO, "record-direct-mode", flag(s.directMode));
    store(SETTINGS_AUDIO, "record-buffer-size", QString::number(s.bufferSize));
    store(SETTINGS_AUDIO, "encoding-quality", QString::number(s.encodingQuality));
    store(SETTINGS_CONNECT, "output-enabled", flag(s.outputEnabled));
    store(SETTINGS_CONNECT, "output-format", s.outputFormat);
    store(SETTINGS_CONNECT, "output-file", s.outputFile);
}

} // namespace dj::audio
