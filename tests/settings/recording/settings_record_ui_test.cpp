// The recording page's values from the first start on: defaults written to
// the store and handed to the runtime record, stored values taken, bad ones
// replaced by their defaults.

#include "common/app_folders.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "settings/recording/settings_record_ui.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>

namespace dj::audio {
namespace {

class RecordPage : public ::testing::Test
{
protected:
    void SetUp() override { m_saved = app_settings::instance().recordSettings.value(); }
    void TearDown() override
    {
        app_settings::instance().recordSettings.set(m_saved);
        settings_manager::save_and_close();
    }

    QString stored(SettingsCategory_enum category, const char *key)
    {
        return settings_manager::instance()->get_value(category, QString::fromLatin1(key));
    }
    void store(const char *key, const QString &value)
    {
        settings_manager::instance()->set_value(SETTINGS_AUDIO, QString::fromLatin1(key), value);
    }

    test::TempHome home;

private:
    RecordSettings m_saved;
};

TEST_F(RecordPage, AFreshStartStoresTheDefaultsAndRecordsIntoTheMixFolder)
{
    QSignalSpy announced(&app_settings::instance(), &app_settings::settings_changed);
    settings_record_ui page;
    const QString data = common::getAppDataPath();
    const QString mix = data + QStringLiteral("/Records/Mix");
    const struct
    {
        SettingsCategory_enum category;
        const char *key;
        QString value;
    } keys[] = {
        {SETTINGS_AUDIO, "record-format", QStringLiteral("0")},
        {SETTINGS_AUDIO, "record-bitrate", QStringLiteral("128")},
        {SETTINGS_AUDIO, "record-file-size", QStringLiteral("4194303")},
        {SETTINGS_AUDIO, "record-buffer-size", QStringLiteral("200")},
        {SETTINGS_AUDIO, "encoding-quality", QStringLiteral("5")},
        {SETTINGS_AUDIO, "record-direct-mode", QStringLiteral("0")},
        {SETTINGS_AUDIO, "record-directory", mix},
        {SETTINGS_AUDIO, "record-encoder", QStringLiteral("/usr/bin/lame")},
        {SETTINGS_CONNECT, "output-enabled", QStringLiteral("1")},
        {SETTINGS_CONNECT, "output-format", QStringLiteral("%TI% %DE% %AR% %AL%")},
        {SETTINGS_CONNECT, "output-file", data + QStringLiteral("/playing.txt")},
    };
    for (const auto &k : keys)
        EXPECT_EQ(stored(k.category, k.key), k.value) << k.key;
    EXPECT_TRUE(QDir(mix).exists());
    EXPECT_EQ(announced.size(), 0);

    const auto runtime = app_settings::instance().recordSettings.get();
    EXPECT_EQ(runtime->directory, mix);
    EXPECT_EQ(runtime->format, 0);
    EXPECT_EQ(runtime->bitrate, 128);
    EXPECT_EQ(runtime->fileSize, 4194303.0);
    EXPECT_EQ(runtime->encodingQuality, 5);
    EXPECT_EQ(runtime->bufferSize, 200);
    EXPECT_FALSE(runtime->directMode);
    EXPECT_TRUE(runtime->outputEnabled);
}

// Stored values are taken; a value that is not a number becomes its default,
// in the store too; the deck record mode always starts as Full.
TEST_F(RecordPage, StoredValuesAreTakenAndBadOnesReplaced)
{
    const QString folder = home.path(QStringLiteral("mixes"));
    ASSERT_TRUE(QDir().mkpath(folder));
    store("record-format", QStringLiteral("2"));
    store("record-bitrate", QStringLiteral("fast"));
    store("record-file-size", QStringLiteral("665600"));
    store("record-directory", folder);
    store("encoding-quality", QStringLiteral("8"));
    store("record-direct-mode", QStringLiteral("1"));
    settings_record_ui page;
    const auto runtime = app_settings::instance().recordSettings.get();
    EXPECT_EQ(runtime->format, 2);
    EXPECT_EQ(runtime->bitrate, 128);
    EXPECT_EQ(stored(SETTINGS_AUDIO, "record-bitrate"), QStringLiteral("128"));
    EXPECT_EQ(runtime->fileSize, 665600.0);
    EXPECT_EQ(runtime->directory, folder);
    EXPECT_EQ(runtime->encodingQuality, 8);
    EXPECT_FALSE(runtime->directMode);
    EXPECT_EQ(stored(SETTINGS_AUDIO, "record-direct-mode"), QStringLiteral("0"));
}

} // namespace
} // namespace dj::audio
