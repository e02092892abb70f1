#include "common/lib_loader.h"

#include "platform/current_user.h"
#include "tests/support/file_bytes.h"
#include "tests/support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QResource>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dj::common {
namespace {

using dj::test::LogCapture;
using dj::test::readFile;

const QString carriedResource = QStringLiteral(":/Bass/bass.dll");
const QString moduleA = QStringLiteral(QUAVEX_TEST_MODULE_A);
const QString moduleB = QStringLiteral(QUAVEX_TEST_MODULE_B);
constexpr int unownedUserId = 65534;

constexpr QFile::Permissions othersAccess = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

bool runningAsRoot()
{
    return dj::platform::currentUserId() == 0;
}

// Whether the process has the file mapped (the loaded library at that path).
bool isMapped(const QString &path)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    return QString::fromLocal8Bit(maps.readAll()).contains(path);
}

int moduleId(LibLoader &loader)
{
    const auto function = reinterpret_cast<int (*)()>(loader.resolve("quavex_test_module_id"));
    return function ? function() : -1;
}

struct FileStamp
{
    ino_t inode = 0;
    timespec modified{};
};

FileStamp stampOf(const QString &path)
{
    struct stat info{};
    ::stat(QFile::encodeName(path).constData(), &info);
    return {info.st_ino, info.st_mtim};
}

// CRC-16/X-25, one byte at a time so that a computation can be resumed.
quint16 crcStep(quint16 crc, uchar byte)
{
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
    return crc;
}

quint16 crc16X25(const QByteArray &bytes)
{
    quint16 crc = 0xFFFF;
    for (char byte : bytes)
        crc = crcStep(crc, uchar(byte));
    return quint16(~crc);
}

// Different content of the same length and the same checksum: one byte
// flipped in the middle, the last two bytes chosen to restore the checksum.
QByteArray withSameChecksum(const QByteArray &bytes)
{
    QByteArray forged = bytes;
    forged[forged.size() / 2] = char(forged[forged.size() / 2] ^ 0x01);
    quint16 prefix = 0xFFFF;
    for (int i = 0; i < forged.size() - 2; ++i)
        prefix = crcStep(prefix, uchar(forged[i]));
    const quint16 target = crc16X25(bytes);
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            if (quint16(~crcStep(crcStep(prefix, uchar(first)), uchar(second))) == target) {
                forged[forged.size() - 2] = char(first);
                forged[forged.size() - 1] = char(second);
                return forged;
            }
        }
    }
    return {};
}

using Lines = std::vector<std::string>;

// Names in a folder, dot entries left out.
Lines entriesOf(const QString &folder)
{
    Lines names;
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        names.push_back(name.toStdString());
    return names;
}

// Points the process's temporary folder (TMPDIR) at a fresh folder while it exists.
class TempFolder
{
public:
    TempFolder()
        : m_wasSet(qEnvironmentVariableIsSet("TMPDIR"))
        , m_saved(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
    }
    ~TempFolder()
    {
        if (m_wasSet)
            qputenv("TMPDIR", m_saved);
        else
            qunsetenv("TMPDIR");
    }

    QString path(const QString &relative = QString()) const
    {
        return relative.isEmpty() ? m_dir.path() : m_dir.path() + QLatin1Char('/') + relative;
    }
    QString quavexFolder() const { return path(QStringLiteral("QUAVEX")); }
    QString copyFolder() const { return path(QStringLiteral("QUAVEX/x64")); }
    QString copyPath(const QString &fileName = QStringLiteral("bass.dll")) const
    {
        return copyFolder() + QLatin1Char('/') + fileName;
    }
    // The copy folder as an earlier run left it.
    void makeCopyFolder() const { QDir().mkpath(copyFolder()); }
    // Moves TMPDIR to a sub-folder whose path has exactly the given length.
    void useBaseOfLength(int length)
    {
        QString base = m_dir.path();
        while (base.size() < length) {
            const int segment = qMin(100, length - base.size() - 1);
            base += QLatin1Char('/') + QString(qMax(segment, 1), QLatin1Char('d'));
        }
        QDir().mkpath(base);
        qputenv("TMPDIR", QFile::encodeName(base));
    }

private:
    QTemporaryDir m_dir;
    bool m_wasSet;
    QByteArray m_saved;
};

bool isPrivateFolder(const QString &path)
{
    const QFileInfo info(path);
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    return info.isDir() && !info.isSymLink() && (info.permissions() & owner) == owner
           && !(info.permissions() & othersAccess);
}

class LibLoaderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(QResource::registerResource(QStringLiteral(QUAVEX_TEST_MODULES_RCC)));
    }
    static void TearDownTestSuite()
    {
        QResource::unregisterResource(QStringLiteral(QUAVEX_TEST_MODULES_RCC));
    }

    const QByteArray carried = readFile(moduleA);
};

TEST_F(LibLoaderTest, ChecksumIsCrc16X25)
{
    EXPECT_EQ(qChecksum("123456789", 9, Qt::ChecksumIso3309), 0x906E);
    EXPECT_EQ(crc16X25(QByteArrayLiteral("123456789")), 0x906E);
    EXPECT_EQ(crc16X25(carried), qChecksum(carried.constData(), uint(carried.size()), Qt::ChecksumIso3309));
}

TEST_F(LibLoaderTest, ResourcesCarryTheModules)
{
    ASSERT_FALSE(carried.isEmpty());
    EXPECT_EQ(readFile(carriedResource), carried);
    EXPECT_EQ(readFile(QStringLiteral(":/Bass/bass_fx.dll")), readFile(moduleB));
}

TEST_F(LibLoaderTest, FirstLoadCreatesPrivateFoldersAndCopies)
{
    const struct
    {
        QString resource;
        QString copyName;
        int id;
    } cases[] = {
        {carriedResource, QStringLiteral("bass.dll"), 1},
        {QStringLiteral(":/Bass/bass_fx.dll"), QStringLiteral("bass_fx.dll"), 2},
        {moduleB, QFileInfo(moduleB).fileName(), 2},
    };
    TempFolder temp;
    LogCapture log;
    std::vector<std::unique_ptr<LibLoader>> loaders;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.resource.toStdString());
        loaders.push_back(std::make_unique<LibLoader>(c.resource.toLatin1().constData()));
        LibLoader &loader = *loaders.back();
        const QString copy = temp.copyPath(c.copyName);
        EXPECT_TRUE(loader.isLoaded());
        EXPECT_EQ(moduleId(loader), c.id);
        EXPECT_EQ(readFile(copy), readFile(c.resource));
        EXPECT_FALSE(QFileInfo(copy).permissions() & othersAccess);
        EXPECT_TRUE(isMapped(copy));
    }
    EXPECT_TRUE(isPrivateFolder(temp.quavexFolder()));
    EXPECT_TRUE(isPrivateFolder(temp.copyFolder()));
    EXPECT_EQ(entriesOf(temp.copyFolder()).size(), std::size(cases));
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("crc ")).empty());

    // Program exit: unload in load order, destroy in reverse order.
    for (auto &loader : loaders)
        EXPECT_TRUE(loader->unload());
    while (!loaders.empty())
        loaders.pop_back();
    EXPECT_TRUE(entriesOf(temp.copyFolder()).empty());
    for (const auto &c : cases)
        EXPECT_FALSE(isMapped(temp.copyPath(c.copyName)));
}

TEST_F(LibLoaderTest, ExistingCopyIsReusedOnlyWhenIdentical)
{
    QByteArray oneByteChanged = carried;
    oneByteChanged[oneByteChanged.size() - 1] = char(oneByteChanged.back() ^ 0x40);
    const QByteArray sameChecksum = withSameChecksum(carried);
    ASSERT_NE(sameChecksum, carried);
    ASSERT_EQ(crc16X25(sameChecksum), crc16X25(carried));

    const struct
    {
        const char *name;
        QByteArray existing;
        bool reused;
    } cases[] = {
        {"identical", carried, true},
        {"one byte differs", oneByteChanged, false},
        {"same checksum, other content", sameChecksum, false},
        {"another library", readFile(moduleB), false},
        {"truncated", carried.left(carried.size() / 2), false},
        {"empty", QByteArray(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        temp.makeCopyFolder();
        EXPECT_TRUE(dj::test::writeFile(temp.copyPath(), c.existing));
        const FileStamp before = stampOf(temp.copyPath());
        LogCapture log;
        {
            LibLoader loader(carriedResource.toLatin1().constData());
            EXPECT_TRUE(loader.isLoaded());
            EXPECT_EQ(moduleId(loader), 1);
            EXPECT_EQ(readFile(temp.copyPath()), carried);
            const FileStamp after = stampOf(temp.copyPath());
            EXPECT_EQ(after.inode == before.inode, c.reused);
            if (c.reused) {
                EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
                EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
            }
            const QString crc = QString::number(crc16X25(c.existing));
            EXPECT_EQ(log.linesStartingWith(QStringLiteral("crc ")),
                      QStringList{QStringLiteral("crc :/Bass/bass.dll :") + crc});
            EXPECT_EQ(entriesOf(temp.copyFolder()), Lines{"bass.dll"});
        }
        EXPECT_FALSE(QFile::exists(temp.copyPath()));
    }
}

TEST_F(LibLoaderTest, UnreadableCopyIsOverwritten)
{
    if (runningAsRoot())
        GTEST_SKIP() << "root reads files whatever their permissions";
    TempFolder temp;
    temp.makeCopyFolder();
    EXPECT_TRUE(dj::test::writeFile(temp.copyPath(), carried));
    QFile::setPermissions(temp.copyPath(), {});
    LogCapture log;
    LibLoader loader(carriedResource.toLatin1().constData());
    EXPECT_TRUE(loader.isLoaded());
    EXPECT_EQ(readFile(temp.copyPath()), carried);
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("crc ")).empty());
}

// Prepares the temporary folder and names a folder in which the loader must
// change nothing.
struct UnsafeFolderCase
{
    const char *name;
    std::function<QString(const TempFolder &)> prepare;
};

void expectRefused(const UnsafeFolderCase &c)
{
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const QString watched = c.prepare(temp);
    const Lines before = entriesOf(watched);
    LogCapture log;
    LibLoader loader(carriedResource.toLatin1().constData());
    EXPECT_FALSE(loader.isLoaded());
    EXPECT_FALSE(loader.unload());
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("library folder ")).size(), 1);
    EXPECT_EQ(entriesOf(watched), before);
}

TEST_F(LibLoaderTest, LinkedOrMisplacedCopyFolderIsRefused)
{
    const UnsafeFolderCase cases[] = {
        {"QUAVEX links to a folder",
         [](const TempFolder &temp) {
             QDir().mkpath(temp.path(QStringLiteral("elsewhere/x64")));
             QFile::link(temp.path(QStringLiteral("elsewhere")), temp.quavexFolder());
             return temp.path(QStringLiteral("elsewhere/x64"));
         }},
        {"QUAVEX links nowhere",
         [](const TempFolder &temp) {
             QFile::link(temp.path(QStringLiteral("missing")), temp.quavexFolder());
             return temp.path();
         }},
        {"x64 links to a folder",
         [](const TempFolder &temp) {
             QDir().mkpath(temp.path(QStringLiteral("elsewhere")));
             QDir().mkpath(temp.quavexFolder());
             QFile::link(temp.path(QStringLiteral("elsewhere")), temp.copyFolder());
             return temp.path(QStringLiteral("elsewhere"));
         }},
        {"x64 is a file",
         [](const TempFolder &temp) {
             QDir().mkpath(temp.quavexFolder());
             EXPECT_TRUE(dj::test::writeFile(temp.copyFolder(), "not a folder"));
             return temp.quavexFolder();
         }},
    };
    for (const auto &c : cases)
        expectRefused(c);
}

TEST_F(LibLoaderTest, CopyFolderOfAnotherUserIsRefused)
{
    if (!runningAsRoot())
        GTEST_SKIP() << "only root can give a folder to another user";
    const auto giveAway = [](const QString &path) {
        EXPECT_EQ(::chown(QFile::encodeName(path).constData(), unownedUserId, unownedUserId), 0);
    };
    const UnsafeFolderCase cases[] = {
        {"QUAVEX belongs to another user",
         [&](const TempFolder &temp) {
             temp.makeCopyFolder();
             giveAway(temp.quavexFolder());
             return temp.copyFolder();
         }},
        {"x64 belongs to another user",
         [&](const TempFolder &temp) {
             temp.makeCopyFolder();
             giveAway(temp.copyFolder());
             return temp.copyFolder();
         }},
    };
    for (const auto &c : cases)
        expectRefused(c);
}

TEST_F(LibLoaderTest, ExistingFoldersLoseAccessOfOthers)
{
    TempFolder temp;
    temp.makeCopyFolder();
    QFile::setPermissions(temp.quavexFolder(), QFile::Permissions(0x7777));
    QFile::setPermissions(temp.copyFolder(), QFile::Permissions(0x7775));
    LibLoader loader(carriedResource.toLatin1().constData());
    EXPECT_TRUE(loader.isLoaded());
    EXPECT_TRUE(isPrivateFolder(temp.quavexFolder()));
    EXPECT_TRUE(isPrivateFolder(temp.copyFolder()));
}

TEST_F(LibLoaderTest, MissingResourceWritesNothing)
{
    const QString cases[] = {QStringLiteral(":/Bass/bassasio.dll"), QStringLiteral("/nonexistent/bass.dll"),
                             QStringLiteral(":/Bass"), QString()};
    for (const QString &resource : cases) {
        SCOPED_TRACE(resource.toStdString());
        TempFolder temp;
        LogCapture log;
        LibLoader loader(resource.toLatin1().constData());
        EXPECT_FALSE(loader.isLoaded());
        EXPECT_FALSE(loader.unload());
        EXPECT_EQ(log.linesStartingWith(QStringLiteral("resorce not found: ")),
                  QStringList{QStringLiteral("resorce not found: ") + resource});
        EXPECT_FALSE(QFileInfo::exists(temp.quavexFolder()));
    }
    LogCapture log;
    LibLoader nullPath(nullptr);
    EXPECT_FALSE(nullPath.isLoaded());
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("resorce not found: ")).size(), 1);
}

TEST_F(LibLoaderTest, LibraryThatDoesNotLoadLeavesItsCopy)
{
    TempFolder temp;
    const QString resource = temp.path(QStringLiteral("broken.dll"));
    EXPECT_TRUE(dj::test::writeFile(resource, "not a library"));
    LogCapture log;
    {
        LibLoader loader(resource.toLatin1().constData());
        EXPECT_FALSE(loader.isLoaded());
        EXPECT_FALSE(loader.unload());
        EXPECT_EQ(loader.resolve("quavex_test_module_id"), nullptr);
        EXPECT_EQ(log.linesStartingWith(QStringLiteral("LoadLibrary failed with code: ")).size(), 1);
    }
    EXPECT_EQ(readFile(temp.copyPath(QStringLiteral("broken.dll"))), QByteArray("not a library"));
}

TEST_F(LibLoaderTest, CopyThatCannotBeReplacedStopsTheLoad)
{
    TempFolder temp;
    QDir().mkpath(temp.copyPath() + QStringLiteral("/kept"));
    LogCapture log;
    LibLoader loader(carriedResource.toLatin1().constData());
    EXPECT_FALSE(loader.isLoaded());
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("LibLoader::LibLoader error CreateFile ")).size(), 1);
    EXPECT_TRUE(QFileInfo(temp.copyPath() + QStringLiteral("/kept")).isDir());
    EXPECT_EQ(entriesOf(temp.copyFolder()), Lines{"bass.dll"});
}

TEST_F(LibLoaderTest, ReadOnlyCopyFolderStopsTheLoad)
{
    if (runningAsRoot())
        GTEST_SKIP() << "root writes into read-only folders";
    TempFolder temp;
    temp.makeCopyFolder();
    QFile::setPermissions(temp.copyFolder(), QFile::ReadOwner | QFile::ExeOwner);
    LogCapture log;
    LibLoader loader(carriedResource.toLatin1().constData());
    QFile::setPermissions(temp.copyFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(loader.isLoaded());
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("LibLoader::LibLoader error CreateFile ")).size(), 1);
    EXPECT_TRUE(entriesOf(temp.copyFolder()).empty());
}

// Limits the size of files the process may write while it exists.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
};

TEST_F(LibLoaderTest, FailedWriteLeavesNoCopy)
{
    TempFolder temp;
    temp.makeCopyFolder();
    const QByteArray older = carried.left(100);
    EXPECT_TRUE(dj::test::writeFile(temp.copyPath(), older));
    LogCapture log;
    std::unique_ptr<LibLoader> loader;
    {
        FileSizeLimit limit(1024);
        loader = std::make_unique<LibLoader>(carriedResource.toLatin1().constData());
    }
    EXPECT_FALSE(loader->isLoaded());
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("could not open temp file: ")),
              QStringList{QStringLiteral("could not open temp file: :/Bass/bass.dll")});
    EXPECT_EQ(readFile(temp.copyPath()), older);
    EXPECT_EQ(entriesOf(temp.copyFolder()), Lines{"bass.dll"});
}

TEST_F(LibLoaderTest, CopyPathLongerThan255IsRefused)
{
    const QString tail = QStringLiteral("/QUAVEX/x64/bass.dll");
    for (const int length : {255, 256}) {
        SCOPED_TRACE(length);
        TempFolder temp;
        temp.useBaseOfLength(length - tail.size());
        const QString copy = QDir::tempPath() + tail;
        ASSERT_EQ(copy.size(), length);
        LogCapture log;
        LibLoader loader(carriedResource.toLatin1().constData());
        const bool fits = length <= 255;
        EXPECT_EQ(loader.isLoaded(), fits);
        EXPECT_EQ(QFile::exists(copy), fits);
        EXPECT_EQ(QFileInfo::exists(QDir::tempPath() + QStringLiteral("/QUAVEX")), fits);
        EXPECT_EQ(log.linesStartingWith(QStringLiteral("library copy path too long: ")).size(), fits ? 0 : 1);
    }
}

TEST_F(LibLoaderTest, UnloadAndDestructionReleaseEveryReference)
{
    const struct
    {
        bool resolved;
        bool unloaded;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "resolved " << c.resolved << ", unloaded " << c.unloaded);
        TempFolder temp;
        auto loader = std::make_unique<LibLoader>(carriedResource.toLatin1().constData());
        ASSERT_TRUE(loader->isLoaded());
        int (*function)() = nullptr;
        if (c.resolved)
            function = reinterpret_cast<int (*)()>(loader->resolve("quavex_test_module_id"));
        if (c.unloaded) {
            EXPECT_TRUE(loader->unload());
            EXPECT_FALSE(loader->isLoaded());
            EXPECT_EQ(loader->resolve("quavex_test_module_id"), nullptr);
            // Resolved functions keep the library; without them it is released now.
            EXPECT_EQ(isMapped(temp.copyPath()), c.resolved);
            if (function) {
                EXPECT_EQ(function(), 1);
            }
            EXPECT_TRUE(loader->unload());
            EXPECT_TRUE(QFile::exists(temp.copyPath()));
        }
        loader.reset();
        EXPECT_FALSE(isMapped(temp.copyPath()));
        EXPECT_FALSE(QFile::exists(temp.copyPath()));
    }
}

TEST_F(LibLoaderTest, UnknownSymbolResolvesToNull)
{
    TempFolder temp;
    LibLoader loader(carriedResource.toLatin1().constData());
    ASSERT_TRUE(loader.isLoaded());
    EXPECT_EQ(loader.resolve("no_such_function"), nullptr);
}

} // namespace
} // namespace dj::common
