#include "common/settings_manager.h"
#include "dbase/save_to_database_thread.h"
#include "dbase/vplaylist_database.h"
#include "settings/general/database_location.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace dj {
namespace {

// The browser settings' database location at start-up, on a private home.
TEST(DatabaseLocation, AnEmptyOrVanishedSettingFallsBackToTheDataFolderAndAnExistingFileIsKept)
{
    // A library an earlier test of this program left open keeps that test's folder.
    if (dbase::VPlaylistDatabase *left = dbase::VPlaylistDatabase::existingInstance())
        left->shutdown(nullptr, nullptr);
    test::TempHome home;
    QDir().mkpath(home.path(QStringLiteral("elsewhere")));
    const QString elsewhere = home.path(QStringLiteral("elsewhere/QUAVEX.db"));
    ASSERT_TRUE(QFile(elsewhere).open(QIODevice::WriteOnly));
    const QString fallback = home.dataFolder() + QStringLiteral("/QUAVEX.db");
    const struct
    {
        QString stored;
        QString used;
    } cases[] = {
        {QString(), fallback},
        {home.path(QStringLiteral("gone/QUAVEX.db")), fallback},
        {elsewhere, elsewhere},
    };
    settings_manager *store = settings_manager::instance();
    for (const auto &c : cases) {
        store->set_value(SETTINGS_BROWSER, QStringLiteral("database-path"), c.stored);
        EXPECT_EQ(openConfiguredDatabase(), c.used) << qPrintable(c.stored);
        EXPECT_EQ(store->get_value(SETTINGS_BROWSER, QStringLiteral("database-path")), c.used);
        EXPECT_EQ(dbase::VPlaylistDatabase::configuredDatabasePath(), c.used);
        // The library made by that call takes the configured file's folder.
        auto *library = dbase::VPlaylistDatabase::instance();
        EXPECT_EQ(library->databaseFolder() + QStringLiteral("QUAVEX.db"), c.used);
        EXPECT_TRUE(library->saveThread()->isRunning());
        library->shutdown(nullptr, nullptr);
    }
    dbase::VPlaylistDatabase::setConfiguredDatabasePath(QString());
}

} // namespace
} // namespace dj
