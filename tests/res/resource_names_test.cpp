#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Every image, font and style sheet the program's code names by its resource
// path is packed into the program: a name left behind when a resource list is
// written again draws nothing and only warns at run time.
TEST(ResourceNames, EveryResourceTheCodeNamesIsPacked)
{
    const QRegularExpression named(QStringLiteral(R"re(":(/[A-Za-z0-9_./ -]+\.(?:svg|png|jpg|gif|ttf|otf|qss|xml|json))")re"));
    QStringList missing;
    int seen = 0;
    for (const char *folder : {"audio", "browser", "common", "dbase", "debug", "main", "midi", "online", "platform",
                               "settings", "view"}) {
        QDirIterator files(QStringLiteral(QUAVEX_SOURCE_DIR "/") + QLatin1String(folder),
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.ui")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile source(files.next());
            ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << source.fileName().toStdString();
            const QString text = QString::fromUtf8(source.readAll());
            for (auto match = named.globalMatch(text); match.hasNext();) {
                const QString path = QLatin1Char(':') + match.next().captured(1);
                ++seen;
                if (!QFile::exists(path))
                    missing << path + QStringLiteral(" (") + source.fileName().mid(int(strlen(QUAVEX_SOURCE_DIR)) + 1) +
                                   QLatin1Char(')');
            }
        }
    }
    EXPECT_GT(seen, 100);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
}

} // namespace
