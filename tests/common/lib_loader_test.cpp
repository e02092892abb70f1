/*
 * Runs LibLoader against real files and checks what it leaves behind. A resource path goes into
 * the constructor, which puts a copy of that library in a folder under TMPDIR, or under the
 * runtime folder as a fallback, and loads the copy. The tests then look at the disk, at the
 * process's memory map and at the captured log lines. The environment variables are shared by the
 * whole process, so a TempFolder has to exist before the loader it serves and outlive it. A
 * LogCapture likewise has to start before the constructor runs, since most messages checked here
 * come from there.
 */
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
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dj::common {
namespace {

using dj::test::LogCapture;
using dj::test::readFile;
using dj::test::writeFile;

// The last part of this path becomes the name of the copy, which is why copyPath() defaults to
// bass.dll.
const QString carriedResource = QStringLiteral(":/Bass/bass.dll");
// The two modules tell themselves apart through quavex_test_module_id: this one returns 1 and
// moduleB returns 2.
const QString moduleA = QStringLiteral(QUAVEX_TEST_MODULE_A);
const QString moduleB = QStringLiteral(QUAVEX_TEST_MODULE_B);
// Serves as both user and group id in giveAway(). The cases using it need it to differ from the id
// the tests run under.
constexpr int unownedUserId = 65534;

// Meant for masking: a non-zero result of permissions & othersAccess means that group or others
// have at least one right.
constexpr QFile::Permissions othersAccess = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// Root passes permission checks and may change owners, so tests that rely on a denied access skip
// themselves for it, and cases that need chown run only for it.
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
    // A plain substring search also finds a library whose file was deleted while mapped, because
    // the kernel then lists the path followed by " (deleted)". A false result therefore means the
    // library is really gone from memory, not just from disk.
    return QString::fromLocal8Bit(maps.readAll()).contains(path);
}

// Gives -1 when the symbol cannot be resolved, which matches neither module. Calling this has a
// side effect: a resolved function keeps the library mapped after unload(), until the loader is
// destroyed.
int moduleId(LibLoader &loader)
{
    const auto function = reinterpret_cast<int (*)()>(loader.resolve("quavex_test_module_id"));
    return function ? function() : -1;
}

// The inode tells whether the path still names the same file, and the modification time whether
// that file was written to again.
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
    // The byte enters at the low end because this CRC handles the lowest bit first. For the same
    // reason the register shifts right and the polynomial 0x1021 appears bit-reversed as 0x8408.
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
    return crc;
}

quint16 crc16X25(const QByteArray &bytes)
{
    // The initial value and the final complement belong to the X-25 variant; crcStep() has
    // neither, so that a partial value can be carried on.
    quint16 crc = 0xFFFF;
    for (char byte : bytes)
        crc = crcStep(crc, uchar(byte));
    // The complement is computed as an int, so the cast has to cut it back to 16 bits. With no
    // bytes, 0xFFFF becomes 0xFFFF0000 and then 0.
    return quint16(~crc);
}

// Different content of the same length and the same checksum: one byte
// flipped in the middle, the last two bytes chosen to restore the checksum.
QByteArray withSameChecksum(const QByteArray &bytes)
{
    // Needs at least five bytes. With four, the flipped byte at index 2 would be one of the last
    // two, which the search overwrites.
    QByteArray forged = bytes;
    forged[forged.size() / 2] = char(forged[forged.size() / 2] ^ 0x01);
    // This is the register after everything but the last two bytes. Computing it once leaves two
    // steps for each of the up to 65,536 pairs tried below.
    quint16 prefix = 0xFFFF;
    for (int i = 0; i < forged.size() - 2; ++i)
        prefix = crcStep(prefix, uchar(forged[i]));
    const quint16 target = crc16X25(bytes);
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            // From a fixed register value, the 65,536 possible byte pairs lead to 65,536 different
            // checksums, so exactly one pair hits the target. The complement is needed because the
            // target comes from crc16X25(), which applies it.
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
    // QDir::System makes links that point nowhere show up too. The default sorting by name lets
    // two listings be compared directly. A missing folder, or a path that is a file, gives an
    // empty list.
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        names.push_back(name.toStdString());
    return names;
}

// Points the process's temporary folder (TMPDIR) at a fresh folder while it
// exists, and the user's runtime folder (XDG_RUNTIME_DIR) at a private folder
// "run" inside it.
class TempFolder
{
public:
    // The member m_dir is created before this body runs, so the folder still lies in the temporary
    // location that was set before. After this, QDir::tempPath() leads into it.
    TempFolder()
    {
        QDir(m_dir.path()).mkdir(QStringLiteral("run"));
        // Sets the mode to exactly 0700 whatever the umask is, so that the fallback folder starts
        // out private.
        QFile::setPermissions(runtimeFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setVariable("TMPDIR", m_dir.path());
        setVariable("XDG_RUNTIME_DIR", runtimeFolder());
    }
    ~TempFolder()
    {
        // An empty optional means the variable was not set before. It is then removed again, since
        // a variable set to nothing is not the same as a missing one.
        for (const auto &[name, saved] : m_saved) {
            if (saved.has_value())
                qputenv(name, *saved);
            else
                qunsetenv(name);
        }
    }

    QString path(const QString &relative = QString()) const
    {
        return relative.isEmpty() ? m_dir.path() : m_dir.path() + QLatin1Char('/') + relative;
    }
    // The copy folder of the shared name that earlier versions used.
    QString sharedFolder() const { return path(QStringLiteral("QUAVEX")); }
    // The user's own copy folder and the one in the runtime folder, which
    // serves when the first cannot be used.
    QString quavexFolder() const { return path(QStringLiteral("QUAVEX-%1").arg(dj::platform::currentUserId())); }
    // For user id 1000 this is QUAVEX-1000/x64 inside the temporary folder.
    QString copyFolder() const { return quavexFolder() + QStringLiteral("/x64"); }
    QString runtimeFolder() const { return path(QStringLiteral("run")); }
    // There is no user id in this name, unlike quavexFolder(), because the runtime folder belongs
    // to one user already.
    QString runtimeCopyFolder() const { return runtimeFolder() + QStringLiteral("/QUAVEX/x64"); }
    QString copyPath(const QString &fileName = QStringLiteral("bass.dll")) const
    {
        return copyFolder() + QLatin1Char('/') + fileName;
    }
    // The copy folder as an earlier run left it.
    void makeCopyFolder() const { QDir().mkpath(copyFolder()); }
    // Moves TMPDIR to a sub-folder whose path has exactly the given length.
    void useBaseOfLength(int length)
    {
        // The length has to be greater than that of the folder's own path; otherwise nothing is
        // appended and the base stays as it is.
        QString base = m_dir.path();
        while (base.size() < length) {
            const int remaining = length - base.size();
            // One character of the remainder goes to the slash, and 100 stays well below the usual
            // limit of 255 for a single name. With 102 left, a segment of 100 would leave 1 over,
            // so 99 is used; the next round then adds "/d" and lands exactly.
            int segment = qMin(100, remaining - 1);
            // Never leave a single character, which no "/name" fits.
            if (remaining - segment - 1 == 1)
                --segment;
            base += QLatin1Char('/') + QString(segment, QLatin1Char('d'));
        }
        QDir().mkpath(base);
        // Goes past setVariable() on purpose: the constructor has already saved the value from
        // before, and that is the one to restore. The runtime folder keeps its short path, since
        // it is built from m_dir.
        qputenv("TMPDIR", QFile::encodeName(base));
    }

private:
    void setVariable(const char *name, const QString &value)
    {
        // The old value has to be read before qputenv() replaces it. The name is kept as a bare
        // pointer, so callers must pass text that outlives this object, such as a literal.
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qputenv(name, QFile::encodeName(value));
    }

    // Deleted with its contents after the destructor body, so the variables have been restored by
    // the time the folder goes.
    QTemporaryDir m_dir;
    std::vector<std::pair<const char *, std::optional<QByteArray>>> m_saved;
};

bool isPrivateFolder(const QString &path)
{
    // isDir() follows links and would accept a link to a folder, hence the separate isSymLink()
    // test.
    const QFileInfo info(path);
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // Mode 0700 passes, 0750 fails on the group's rights and 0500 fails for lack of the owner's
    // write right.
    return info.isDir() && !info.isSymLink() && (info.permissions() & owner) == owner
           && !(info.permissions() & othersAccess);
}

class LibLoaderTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, because the ":/Bass/..." paths exist only
    // while this resource file is registered.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(QResource::registerResource(QStringLiteral(QUAVEX_TEST_MODULES_RCC)));
    }
    static void TearDownTestSuite()
    {
        QResource::unregisterResource(QStringLiteral(QUAVEX_TEST_MODULES_RCC));
    }

    // Read from the module file and not from the resource, so that ResourcesCarryTheModules
    // compares two independent sources. GoogleTest builds a new fixture for each test, so it is
    // read again each time.
    const QByteArray carried = readFile(moduleA);
};

// The checksum logged for a copy found in place is CRC-16/X-25: its standard
// check value, and the complemented initial value for an empty file.
TEST_F(LibLoaderTest, LogsTheX25ChecksumOfTheCopyFound)
{
    const struct
    {
        QByteArray existing;
        const char *checksum;
    } cases[] = {
        {QByteArrayLiteral("123456789"), "36974"}, // 0x906E
        {QByteArray(), "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.existing.toStdString());
        TempFolder temp;
        // A checksum is logged for a copy that is already there, so one has to be planted before
        // the loader runs.
        temp.makeCopyFolder();
        writeFile(temp.copyPath(), c.existing);
        LogCapture log;
        // The byte array from toLatin1() lives until the end of this statement, so the pointer is
        // good for the constructor call and no longer.
        LibLoader loader(carriedResource.toLatin1().constData());
        // The planted content is no library, so a successful load also shows that it was replaced
        // after its checksum was logged.
        EXPECT_TRUE(loader.isLoaded());
        EXPECT_EQ(log.linesStartingWith(QStringLiteral("crc ")),
                  QStringList{QStringLiteral("crc :/Bass/bass.dll :") + QLatin1String(c.checksum)});
    }
}

TEST_F(LibLoaderTest, ResourcesCarryTheModules)
{
    // Two empty arrays would compare equal below, so an empty module has to be ruled out first.
    ASSERT_FALSE(carried.isEmpty());
    EXPECT_EQ(readFile(carriedResource), carried);
    EXPECT_EQ(readFile(QStringLiteral(":/Bass/bass_fx.dll")), readFile(moduleB));
}

TEST_F(LibLoaderTest, FirstLoadCreatesPrivateFoldersAndCopies)
{
    // The third case passes an ordinary file path, which the loader takes just like a resource
    // path; the copy is named after the file.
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
    // Holding the loaders by pointer keeps all three alive together and lets the end of the test
    // choose the order in which they go.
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
    // The runtime folder is a fallback and must stay untouched as long as the first choice works.
    EXPECT_TRUE(entriesOf(temp.runtimeFolder()).empty());
    // A checksum is logged for a copy found in place, and here each copy is new.
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("crc ")).empty());

    // Program exit: unload in load order, destroy in reverse order.
    for (auto &loader : loaders)
        EXPECT_TRUE(loader->unload());
    while (!loaders.empty())
        loaders.pop_back();
    // The copies outlast unload() and are removed when their loaders are destroyed.
    EXPECT_TRUE(entriesOf(temp.copyFolder()).empty());
    for (const auto &c : cases)
        EXPECT_FALSE(isMapped(temp.copyPath(c.copyName)));
}

TEST_F(LibLoaderTest, ExistingCopyIsReusedOnlyWhenIdentical)
{
    QByteArray oneByteChanged = carried;
    // Flipping a bit in the last byte keeps the length, so a comparison of sizes or of the
    // beginning alone would miss the difference.
    oneByteChanged[oneByteChanged.size() - 1] = char(oneByteChanged.back() ^ 0x40);
    const QByteArray sameChecksum = withSameChecksum(carried);
    ASSERT_NE(sameChecksum, carried);
    // The empty array that withSameChecksum() returns on failure would also differ from the
    // carried library, so the checksums are checked as well.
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
        // Has to be taken after planting the file and before the loader runs, since it is the
        // reference for what the loader did.
        const FileStamp before = stampOf(temp.copyPath());
        LogCapture log;
        {
            LibLoader loader(carriedResource.toLatin1().constData());
            EXPECT_TRUE(loader.isLoaded());
            EXPECT_EQ(moduleId(loader), 1);
            EXPECT_EQ(readFile(temp.copyPath()), carried);
            const FileStamp after = stampOf(temp.copyPath());
            // A copy that does not match must be replaced by a new file. Overwriting the old one
            // in place would keep its inode and fail here.
            EXPECT_EQ(after.inode == before.inode, c.reused);
            if (c.reused) {
                // An equal inode alone would not rule out a rewrite in place, so the modification
                // time must match down to the nanosecond.
                EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
                EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
            }
            // The checksum is that of the content found, not of the content loaded, and it is
            // logged whether or not the copy is reused.
            const QString crc = QString::number(crc16X25(c.existing));
            EXPECT_EQ(log.linesStartingWith(QStringLiteral("crc ")),
                      QStringList{QStringLiteral("crc :/Bass/bass.dll :") + crc});
            // Also shows that replacing the copy leaves no temporary file next to it.
            EXPECT_EQ(entriesOf(temp.copyFolder()), Lines{"bass.dll"});
        }
        // The destructor removes the copy even if it was there before the loader was created.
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
    // An empty set of permissions is mode 0, which shuts out the owner as well.
    QFile::setPermissions(temp.copyPath(), {});
    LogCapture log;
    LibLoader loader(carriedResource.toLatin1().constData());
    EXPECT_TRUE(loader.isLoaded());
    EXPECT_EQ(readFile(temp.copyPath()), carried);
    // The content could not be read, so there is nothing to compute a checksum from, and the copy
    // is replaced without one.
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("crc ")).empty());
}

// Hands the file to another user, which only root can do.
void giveAway(const QString &path)
{
    EXPECT_EQ(::chown(QFile::encodeName(path).constData(), unownedUserId, unownedUserId), 0);
}

// Takes a raw mode because QFile::Permissions cannot express the sticky bit in 01777. Unlike a
// mode given at creation, chmod() is not narrowed by the umask.
void setMode(const QString &path, mode_t mode)
{
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Makes `link` a symbolic link to the folder "elsewhere" and returns the x64
// folder inside that one.
QString linkElsewhere(const TempFolder &temp, const QString &link)
{
    // The x64 folder already exists behind the link, so a loader that followed the link could
    // write there at once, and the caller would see the new entry.
    QDir().mkpath(temp.path(QStringLiteral("elsewhere/x64")));
    QFile::link(temp.path(QStringLiteral("elsewhere")), link);
    return temp.path(QStringLiteral("elsewhere/x64"));
}

// Prepares the temporary folder and names a folder in which the loader must
// change nothing.
struct UnsafeFolderCase
{
    const char *name;
    // Returns the folder to watch, whose list of names must be the same before and after the
    // loader runs.
    std::function<QString(const TempFolder &)> prepare;
    // Giving a folder to another user takes root; elsewhere the case is left out.
    bool needsRoot = false;
};

// Runs the loader in each prepared temporary folder that can be prepared here;
// `check` sees the folder, the log and the loader.
void forEachPrepared(const UnsafeFolderCase *begin, const UnsafeFolderCase *end,
                     const std::function<void(const TempFolder &, const LogCapture &, LibLoader &)> &check)
{
    for (const UnsafeFolderCase *c = begin; c != end; ++c) {
        if (c->needsRoot && !runningAsRoot())
            continue;
        SCOPED_TRACE(c->name);
        TempFolder temp;
        const QString watched = c->prepare(temp);
        const Lines before = entriesOf(watched);
        LogCapture log;
        // Declared last, so it is destroyed first, while the temporary folder and the log capture
        // still exist.
        LibLoader loader(carriedResource.toLatin1().constData());
        check(temp, log, loader);
        // Compared while the loader is still alive, because its destructor would remove a wrongly
        // placed copy and hide it.
        EXPECT_EQ(entriesOf(watched), before);
    }
}

TEST_F(LibLoaderTest, AnotherUsersSharedFolderDoesNotStandInTheWay)
{
    const UnsafeFolderCase cases[] = {
        {"QUAVEX belongs to another user",
         [](const TempFolder &temp) {
             QDir().mkpath(temp.sharedFolder() + QStringLiteral("/x64"));
             giveAway(temp.sharedFolder() + QStringLiteral("/x64"));
             giveAway(temp.sharedFolder());
             return temp.sharedFolder() + QStringLiteral("/x64");
         },
         true},
        {"QUAVEX links to a folder",
         [](const TempFolder &temp) { return linkElsewhere(temp, temp.sharedFolder()); }},
        {"QUAVEX is a file",
         [](const TempFolder &temp) {
             writeFile(temp.sharedFolder(), "not a folder");
             return temp.sharedFolder();
         }},
        {"QUAVEX is writable by everyone",
         [](const TempFolder &temp) {
             QDir().mkpath(temp.sharedFolder() + QStringLiteral("/x64"));
             // World-writable with the sticky bit, the same mode that /tmp usually has.
             setMode(temp.sharedFolder(), 01777);
             return temp.sharedFolder() + QStringLiteral("/x64");
         }},
    };
    forEachPrepared(std::begin(cases), std::end(cases),
                    [this](const TempFolder &temp, const LogCapture &log, LibLoader &loader) {
                        EXPECT_TRUE(loader.isLoaded());
                        EXPECT_EQ(moduleId(loader), 1);
                        EXPECT_EQ(readFile(temp.copyPath()), carried);
                        EXPECT_TRUE(isMapped(temp.copyPath()));
                        EXPECT_TRUE(isPrivateFolder(temp.quavexFolder()));
                        // This message reports a folder that was refused. The shared folder is not
                        // one the loader tries, so nothing is reported.
                        EXPECT_TRUE(log.linesStartingWith(QStringLiteral("library folder ")).empty());
                    });
}

TEST_F(LibLoaderTest, UnsafeOwnFolderIsLeftAloneAndTheRuntimeFolderServes)
{
    const UnsafeFolderCase cases[] = {
        {"QUAVEX-<uid> links to a folder",
         [](const TempFolder &temp) { return linkElsewhere(temp, temp.quavexFolder()); }},
        {"QUAVEX-<uid> links nowhere",
         [](const TempFolder &temp) {
             QFile::link(temp.path(QStringLiteral("missing")), temp.quavexFolder());
             // The link's target does not exist, so its parent is watched: a loader that created
             // "missing" through the link would add a name here.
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
        {"QUAVEX-<uid> belongs to another user",
         [](const TempFolder &temp) {
             temp.makeCopyFolder();
             // Only the outer folder changes hands and x64 keeps its owner, so looking at the
             // innermost folder alone would not be enough. The next case is the reverse.
             giveAway(temp.quavexFolder());
             return temp.copyFolder();
         },
         true},
        {"x64 belongs to another user",
         [](const TempFolder &temp) {
             temp.makeCopyFolder();
             giveAway(temp.copyFolder());
             return temp.copyFolder();
         },
         true},
        {"QUAVEX-<uid> is writable by everyone",
         [](const TempFolder &temp) {
             temp.makeCopyFolder();
             setMode(temp.quavexFolder(), 0777);
             return temp.copyFolder();
         }},
        {"x64 is writable by the group",
         [](const TempFolder &temp) {
             temp.makeCopyFolder();
             // Write access for the group is enough to refuse a folder. Read access is not:
             // ExistingFoldersLoseReadAccessOfOthers expects such folders to be tightened and
             // used.
             setMode(temp.copyFolder(), 0770);
             return temp.copyFolder();
         }},
    };
    forEachPrepared(std::begin(cases), std::end(cases),
                    [](const TempFolder &temp, const LogCapture &log, LibLoader &loader) {
                        const QString copy = temp.runtimeCopyFolder() + QStringLiteral("/bass.dll");
                        EXPECT_TRUE(loader.isLoaded());
                        EXPECT_EQ(moduleId(loader), 1);
                        EXPECT_TRUE(isMapped(copy));
                        EXPECT_TRUE(isPrivateFolder(temp.runtimeCopyFolder()));
                        // One refused folder gives one message, and the fallback adds none of its
                        // own.
                        EXPECT_EQ(log.linesStartingWith(QStringLiteral("library folder ")).size(), 1);
                    });
}

TEST_F(LibLoaderTest, NoUsableFolderStopsTheLoad)
{
    const UnsafeFolderCase cases[] = {
        {"both QUAVEX folders link elsewhere",
         [](const TempFolder &temp) {
             linkElsewhere(temp, temp.quavexFolder());
             // Both links lead to the same "elsewhere" folder, so watching its x64 covers both.
             return linkElsewhere(temp, temp.runtimeFolder() + QStringLiteral("/QUAVEX"));
         }},
        {"both QUAVEX folders are files",
         [](const TempFolder &temp) {
             writeFile(temp.quavexFolder(), "not a folder");
             writeFile(temp.runtimeFolder() + QStringLiteral("/QUAVEX"), "not a folder");
             return temp.path();
         }},
    };
    forEachPrepared(std::begin(cases), std::end(cases),
                    [](const TempFolder &, const LogCapture &log, LibLoader &loader) {
                        EXPECT_FALSE(loader.isLoaded());
                        // With no library ever loaded, unload() reports false, whereas a second
                        // unload() after a successful load still reports true.
                        EXPECT_FALSE(loader.unload());
                        EXPECT_FALSE(log.linesStartingWith(QStringLiteral("library folder ")).empty());
                    });
}

TEST_F(LibLoaderTest, ExistingFoldersLoseReadAccessOfOthers)
{
    // None of these modes lets group or others write. That separates them from the refused folders
    // above: the rights are taken away and the folder is used.
    const struct
    {
        mode_t quavexMode;
        mode_t copyMode;
    } cases[] = {{0755, 0755}, {0750, 0705}, {0701, 0740}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.quavexMode << ' ' << c.copyMode);
        TempFolder temp;
        temp.makeCopyFolder();
        setMode(temp.quavexFolder(), c.quavexMode);
        setMode(temp.copyFolder(), c.copyMode);
        LibLoader loader(carriedResource.toLatin1().constData());
        EXPECT_TRUE(loader.isLoaded());
        EXPECT_TRUE(isMapped(temp.copyPath()));
        EXPECT_TRUE(isPrivateFolder(temp.quavexFolder()));
        EXPECT_TRUE(isPrivateFolder(temp.copyFolder()));
    }
}

TEST_F(LibLoaderTest, MissingResourceWritesNothing)
{
    // In order: a name the resources lack, a missing file on disk, a resource folder instead of a
    // file, and an empty path.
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
        // The source has to be looked up before any folder is created, otherwise a failed load
        // would leave an empty folder behind.
        EXPECT_FALSE(QFileInfo::exists(temp.quavexFolder()));
    }
    LogCapture log;
    // A null path is handled like a missing resource, with one log line and no library.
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
        // The inner block ends the loader's life before the copy is checked, so the last line
        // shows what its destructor left.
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
    // Puts a folder where the copy has to go. Its sub-folder "kept" reveals whether the loader
    // cleared the place by force.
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
    // Mode 0500 lets the loader enter and list the folder but not create a file in it.
    QFile::setPermissions(temp.copyFolder(), QFile::ReadOwner | QFile::ExeOwner);
    LogCapture log;
    LibLoader loader(carriedResource.toLatin1().constData());
    // Write access returns as soon as the constructor is done, so that TempFolder can clean up
    // whatever is inside.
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
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error the loader can handle, so this has to come before the limit is
        // set.
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        // Only the soft limit is lowered. An ordinary process could not raise the hard limit again
        // afterwards.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit is lifted first, so that no write can raise the signal once its old handler is
        // back.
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
    // A shortened copy does not match the carried library, which forces the loader to write a new
    // one.
    const QByteArray older = carried.left(100);
    EXPECT_TRUE(dj::test::writeFile(temp.copyPath(), older));
    LogCapture log;
    std::unique_ptr<LibLoader> loader;
    {
        // Works as long as the carried library is larger than 1024 bytes. The limit covers the
        // whole process, so the block holds nothing but the constructor call.
        FileSizeLimit limit(1024);
        loader = std::make_unique<LibLoader>(carriedResource.toLatin1().constData());
    }
    EXPECT_FALSE(loader->isLoaded());
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("could not open temp file: ")),
              QStringList{QStringLiteral("could not open temp file: :/Bass/bass.dll")});
    // The old copy survives in full, so the new content must not be written over it before it is
    // complete.
    EXPECT_EQ(readFile(temp.copyPath()), older);
    EXPECT_EQ(entriesOf(temp.copyFolder()), Lines{"bass.dll"});
}

TEST_F(LibLoaderTest, CopyPathLongerThan255GoesToTheRuntimeFolder)
{
    const QString ownFolder = QStringLiteral("/QUAVEX-%1").arg(dj::platform::currentUserId());
    // With user id 1000 the tail has 25 characters, so the base folder is made 230 or 231 long to
    // reach a total of 255 or 256.
    const QString tail = ownFolder + QStringLiteral("/x64/bass.dll");
    for (const int length : {255, 256}) {
        SCOPED_TRACE(length);
        TempFolder temp;
        temp.useBaseOfLength(length - tail.size());
        const QString copy = QDir::tempPath() + tail;
        // Guards the boundary itself: with a base one character off, both rounds could fall on the
        // same side of the limit.
        ASSERT_EQ(copy.size(), length);
        LogCapture log;
        LibLoader loader(carriedResource.toLatin1().constData());
        const bool fits = length <= 255;
        EXPECT_TRUE(loader.isLoaded());
        EXPECT_EQ(QFile::exists(copy), fits);
        // When the path is too long, not even the user's own folder is created.
        EXPECT_EQ(QFileInfo::exists(QDir::tempPath() + ownFolder), fits);
        EXPECT_EQ(isMapped(temp.runtimeCopyFolder() + QStringLiteral("/bass.dll")), !fits);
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
                // Calls into the library after unload(), which works because the resolved function
                // still holds it in memory.
                EXPECT_EQ(function(), 1);
            }
            EXPECT_TRUE(loader->unload());
            // unload() leaves the file alone; deleting the copy is the destructor's work.
            EXPECT_TRUE(QFile::exists(temp.copyPath()));
        }
        loader.reset();
        // Destruction also drops the hold of resolved functions, so a function pointer must not be
        // called from here on.
        EXPECT_FALSE(isMapped(temp.copyPath()));
        EXPECT_FALSE(QFile::exists(temp.copyPath()));
    }
}

TEST_F(LibLoaderTest, UnknownSymbolResolvesToNull)
{
    TempFolder temp;
    LibLoader loader(carriedResource.toLatin1().constData());
    ASSERT_TRUE(loader.isLoaded());
    // Here the library is loaded and just lacks the name, unlike the other null results, where no
    // library was loaded any more or at all.
    EXPECT_EQ(loader.resolve("no_such_function"), nullptr);
}

} // namespace
} // namespace dj::common
