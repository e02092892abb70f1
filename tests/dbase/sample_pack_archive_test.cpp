// The sample-pack archives: the writer's 7-Zip entries at the top level, its
// progress by bytes written, a source that does not open ending the archive;
// the reader's formats, its round trip and the archives it refuses.

#include "dbase/sample_pack_archive.h"
#include "dbase/sample_pack_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using dj::dbase::PackArchiveEntry;

// The fill letter follows from the size, so a test can work out the content again later: 10 bytes
// are ten times 'a' + 10. The folder must exist already; if the file does not open, the path comes
// back with nothing written.
QString writeFile(const QTemporaryDir &dir, const QString &name, int size)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(size, char('a' + size % 26)));
    return path;
}

// The source path is turned into the file system's encoding, while the name in the archive is
// taken byte for byte. A name beyond ASCII therefore has to arrive as UTF-8.
PackArchiveEntry entryFor(const QString &path, const char *name, qint64 size)
{
    return {QFile::encodeName(path), QByteArray(name), size};
}

// The names and data sizes of an archive's entries, in order.
std::vector<std::pair<std::string, qint64>> readArchive(const QString &path)
{
    // Sizes are counted from the data really read, not taken from the headers. An archive that
    // does not open gives an empty list, and one that breaks off gives the entries read up to
    // there.
    std::vector<std::pair<std::string, qint64>> entries;
    struct archive *reader = archive_read_new();
    archive_read_support_filter_all(reader);
    archive_read_support_format_all(reader);
    if (archive_read_open_filename(reader, QFile::encodeName(path).constData(), 10240) == ARCHIVE_OK) {
        archive_entry *entry = nullptr;
        while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
            qint64 read = 0;
            char block[4096];
            // archive_read_data returns 0 at the end of an entry and a negative value on an error;
            // both end the loop, so the count has to be signed.
            for (la_ssize_t n; (n = archive_read_data(reader, block, sizeof block)) > 0;)
                read += n;
            entries.emplace_back(archive_entry_pathname(entry), read);
        }
    }
    archive_read_free(reader);
    return entries;
}

} // namespace

TEST(SamplePackArchive, WritesEveryFileAndReportsTheBytesWritten)
{
    QTemporaryDir dir;
    QVector<PackArchiveEntry> entries = {entryFor(writeFile(dir, "a.wav", 20000), "kick.wav", 20000),
                                         entryFor(writeFile(dir, "b.djs", 5000), "default.djs", 5000)};
    std::vector<float> progress;
    QObject thread;
    dj::dbase::ArchiveProgress holder{[&](float percent, QObject *from) {
                                          EXPECT_EQ(from, &thread);
                                          progress.push_back(percent);
                                      },
                                      &thread};
    const QString archive = dir.filePath("pack.djz");
    EXPECT_TRUE(dj::dbase::createPackArchive(holder, archive.toStdWString().c_str(), entries, 25000));
    EXPECT_TRUE(entries.isEmpty());
    // The loop below indexes the four expected values by this size, so a different count must stop
    // the test here.
    ASSERT_EQ(progress.size(), 4u);
    // The shares show a report after each block of up to 8192 bytes, measured against the total of
    // 25000. The first file counts 8192, 16384 and 20000 bytes, which is 32.768, 65.536 and 80
    // percent; the second fits in one block and brings it to 100.
    const float expected[] = {32.768f, 65.536f, 80.0f, 100.0f};
    for (size_t i = 0; i < progress.size(); ++i)
        EXPECT_FLOAT_EQ(progress[i], expected[i]);
    using Entries = std::vector<std::pair<std::string, qint64>>;
    EXPECT_EQ(readArchive(archive), (Entries{{"kick.wav", 20000}, {"default.djs", 5000}}));
    QFile head(archive);
    ASSERT_TRUE(head.open(QIODevice::ReadOnly));
    // readArchive takes every format libarchive knows, so the format itself is checked by the
    // first bytes of the file.
    EXPECT_EQ(head.read(6), QByteArray("7z\xBC\xAF\x27\x1C", 6));
}

TEST(SamplePackArchive, ASourceThatDoesNotOpenEndsTheArchive)
{
    QTemporaryDir dir;
    // The middle source is never made. The total of 3110 still counts its 100 bytes, as a caller
    // would that measured the files before one went missing.
    QVector<PackArchiveEntry> entries = {entryFor(writeFile(dir, "a.wav", 3000), "a.wav", 3000),
                                         entryFor(dir.filePath("gone.wav"), "gone.wav", 100),
                                         entryFor(writeFile(dir, "c.wav", 10), "c.wav", 10)};
    dj::dbase::ArchiveProgress holder;
    const QString archive = dir.filePath("pack.djz");
    EXPECT_FALSE(dj::dbase::createPackArchive(holder, archive.toStdWString().c_str(), entries, 3110));
    EXPECT_TRUE(entries.isEmpty());
    const auto read = readArchive(archive);
    ASSERT_FALSE(read.empty());
    // What was written before the failure stays readable. Whether an entry for gone.wav is left is
    // not fixed here; only c.wav, which comes after it, must not appear. The list of entries is
    // emptied on failure just as on success.
    EXPECT_EQ(read.front(), (std::pair<std::string, qint64>{"a.wav", 3000}));
    for (const auto &entry : read)
        EXPECT_NE(entry.first, "c.wav");

    // An archive where no file can be made writes nothing.
    QVector<PackArchiveEntry> more = {entryFor(dir.filePath("a.wav"), "a.wav", 3000)};
    // The source a.wav does exist, so the failure can only come from the folder that is missing
    // for the archive.
    EXPECT_FALSE(dj::dbase::createPackArchive(holder, dir.filePath("no/such/folder/p.djz").toStdWString().c_str(),
                                              more, 3000));
    EXPECT_TRUE(more.isEmpty());
}

namespace {

// One entry of a generated archive: a path, a type, data or only a declared size.
struct Made
{
    std::string path;
    mode_t type = AE_IFREG;
    QByteArray data;
    qint64 declared = -1; // the data's size when -1; otherwise the header's size, zero-filled
    std::string link;     // a symbolic link's target, or a hard link's source
    bool hard = false;
    // The entry is written this many times under the same path, which makes an archive of very
    // many entries without listing them.
    int copies = 1;
};

// Writes the entries as a gzip'd tar (or the named format) with libarchive.
bool makeArchive(const QString &path, const std::vector<Made> &entries, const char *format = "pax")
{
    struct archive *writer = archive_write_new();
    archive_write_set_format_by_name(writer, format);
    // Only the tar is wrapped in gzip; zip and 7zip do their own compression inside the format.
    // Level 1 is gzip's fastest, which matters for the entry of 1 GB.
    if (std::string(format) == "pax") {
        archive_write_add_filter_gzip(writer);
        archive_write_set_filter_option(writer, "gzip", "compression-level", "1");
    }
    bool ok = archive_write_open_filename(writer, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    // One block of 1 MiB is written again and again for declared sizes, so the 1 GB entry takes
    // 1024 writes and never lies in memory whole.
    const QByteArray zeros(1 << 20, '\0');
    for (const Made &made : entries) {
        for (int copy = 0; ok && copy < made.copies; ++copy) {
            archive_entry *entry = archive_entry_new();
            archive_entry_set_pathname(entry, made.path.c_str());
            archive_entry_set_filetype(entry, made.type);
            archive_entry_set_perm(entry, 0644);
            if (made.hard)
                archive_entry_set_hardlink(entry, made.link.c_str());
            else if (!made.link.empty())
                archive_entry_set_symlink(entry, made.link.c_str());
            // Links, folders, devices and pipes get size 0. For a regular file it is the length of
            // the data, 4 for "kick", unless a size is declared.
            const qint64 size = made.type == AE_IFREG && !made.hard ? (made.declared < 0 ? made.data.size() : made.declared) : 0;
            archive_entry_set_size(entry, size);
            ok = archive_write_header(writer, entry) == ARCHIVE_OK;
            if (made.declared < 0) {
                archive_write_data(writer, made.data.constData(), size_t(made.data.size()));
            } else {
                // The last write is cut to what is left, so the data matches the declared size
                // even when that is no multiple of the block.
                for (qint64 left = size; left > 0; left -= zeros.size())
                    archive_write_data(writer, zeros.constData(), size_t(std::min<qint64>(left, zeros.size())));
            }
            archive_entry_free(entry);
        }
    }
    // Closing stands first in the expression so that it runs even after an earlier failure. It can
    // fail by itself, as a zip's directory of entries is written only then.
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    return ok;
}

bool extract(const QString &archive, const QString &prefix)
{
    dj::dbase::ArchiveProgress none;
    // The last argument is the size of the archive on disk, not of what it unpacks to; for a
    // missing file it is 0.
    return dj::dbase::extractPackArchive(none, archive.toStdWString().c_str(), prefix.toStdWString().c_str(),
                                         QFileInfo(archive).size());
}

// Every path below root, relative, sorted; links are listed, not followed.
QStringList tree(const QString &root)
{
    QStringList paths;
    // QDir::System brings in pipes, devices and broken links, which a plain listing would leave
    // out, so whatever an archive managed to create shows up.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(root).relativeFilePath(it.next()));
    paths.sort();
    return paths;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    // A file that does not open reads as empty, so where it matters whether a file is there, the
    // tests ask QFileInfo or tree().
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(SamplePackArchive, AnExportedPackUnpacksToTheSameFilesAndDescription)
{
    QTemporaryDir dir;
    dj::AudioMediaInfo info;
    info.title = QStringLiteral("Pack \u00e9");
    info.artist = QStringLiteral("DJ");
    info.bpm = 124.0f;
    // Only the first and third of the four groups get samples, so the round trip also has to keep
    // the empty ones and the positions: Hat must come back at [2][3].
    QVector<QVector<dj::PackSample>> samples(4);
    samples[0].resize(4);
    samples[2].resize(4);
    samples[0][0] = {QStringLiteral("Kick"), {}, {}, {}, {}, QStringLiteral("kick.wav"), QStringLiteral("red"),
                     QStringLiteral("5"), 124.0f, 1.5f, 1};
    samples[2][3] = {QStringLiteral("Hat"), {}, {}, {}, {}, QStringLiteral("hat \u65e5.wav"),
                     QStringLiteral("blue"), QStringLiteral("none"), 90.0f, 0.25f, 4};
    // The folder has to be there before the description and the samples are written into it, since
    // writeFile makes none.
    QDir().mkpath(dir.filePath("out"));
    const QString description = dir.filePath("out/default.djs");
    // The returned size is used below as the entry's size and in the total, so it has to be the
    // number of bytes in the file.
    const int size = dj::saveDJSToXML(description, info, samples, QStringLiteral("cover.png"), 1.0f, true, 2);
    ASSERT_GT(size, 0);
    const QString kick = writeFile(dir, "out/kick.wav", 70000);
    const QString hat = writeFile(dir, QStringLiteral("out/hat \u65e5.wav"), 9000);
    const QString cover = writeFile(dir, "out/cover.png", 300);
    QVector<PackArchiveEntry> entries = {entryFor(kick, "kick.wav", 70000),
                                         {QFile::encodeName(hat), QStringLiteral("hat \u65e5.wav").toUtf8(), 9000},
                                         entryFor(cover, "cover.png", 300),
                                         entryFor(description, "default.djs", size)};
    dj::dbase::ArchiveProgress none;
    const QString archive = dir.filePath("Party.djz");
    // 79300 is the sum of the three files, 70000 + 9000 + 300; the description's size is added to
    // it.
    ASSERT_TRUE(dj::dbase::createPackArchive(none, archive.toStdWString().c_str(), entries, 79300 + size));

    std::vector<float> progress;
    QObject thread;
    dj::dbase::ArchiveProgress holder{[&](float percent, QObject *) { progress.push_back(percent); }, &thread};
    // The prefix ends in a slash because names are put straight behind it. Its folders do not
    // exist yet, so unpacking has to make them.
    const QString prefix = dir.filePath("samples/Party/");
    ASSERT_TRUE(dj::dbase::extractPackArchive(holder, archive.toStdWString().c_str(), prefix.toStdWString().c_str(),
                                              QFileInfo(archive).size()));
    EXPECT_EQ(tree(prefix), tree(dir.filePath("out")));
    // The trees were compared first, so each name is known to be on both sides and two files that
    // fail to open cannot pass as equal.
    for (const QString &name : tree(dir.filePath("out")))
        EXPECT_EQ(contents(prefix + name), contents(dir.filePath("out/" + name))) << name.toStdString();
    ASSERT_FALSE(progress.empty());
    EXPECT_LE(progress.back(), 100.0f);

    QVector<QVector<dj::PackSample>> read;
    ASSERT_TRUE(dj::getSamplerFromXML(prefix + "default.djs", read));
    ASSERT_EQ(read.size(), 4);
    EXPECT_EQ(read[0][0].file, QStringLiteral("kick.wav"));
    EXPECT_EQ(read[2][3].file, QStringLiteral("hat \u65e5.wav"));
    EXPECT_EQ(read[2][3].type, 4);
    dj::AudioMediaInfo back;
    QString backCover;
    float quant = 0;
    bool quantOn = false;
    int type = 0;
    ASSERT_TRUE(dj::getDJSFromXML(prefix + "default.djs", back, backCover, quant, quantOn, type));
    EXPECT_EQ(back.title, info.title);
    EXPECT_EQ(backCover, QStringLiteral("cover.png"));
    EXPECT_EQ(type, 2);

    // Unpacking again replaces the files of the same names and keeps others.
    writeFile(dir, "samples/Party/kick.wav", 5);
    // kick.wav was just cut to 5 bytes, so finding its 70000 bytes again proves it was replaced.
    // mine.wav is not in the archive and must survive.
    writeFile(dir, "samples/Party/mine.wav", 5);
    ASSERT_TRUE(extract(archive, prefix));
    EXPECT_EQ(contents(prefix + "kick.wav"), contents(kick));
    EXPECT_TRUE(QFileInfo::exists(prefix + "mine.wav"));
}

TEST(SamplePackArchive, OtherFormatsAndFoldersUnpackBelowThePrefix)
{
    QTemporaryDir dir;
    // The entries cover a folder with an entry of its own, a name with a leading "./" that must
    // vanish, and a file whose folders a and a/b have no entries and must be made on the way.
    const std::vector<Made> entries = {{"drums/", AE_IFDIR}, {"drums/kick.wav", AE_IFREG, "kick"},
                                       {"./top.wav", AE_IFREG, "top"}, {"a/b/c.wav", AE_IFREG, "deep"}};
    for (const char *format : {"pax", "zip", "7zip"}) {
        SCOPED_TRACE(format);
        const QString archive = dir.filePath(QStringLiteral("p.") + format);
        ASSERT_TRUE(makeArchive(archive, entries, format));
        // Each format unpacks into its own folder, so files left by one cannot make up for files
        // missing from the next.
        const QString prefix = dir.filePath(QStringLiteral("to-") + format + "/");
        ASSERT_TRUE(extract(archive, prefix));
        EXPECT_EQ(tree(prefix), (QStringList{"a", "a/b", "a/b/c.wav", "drums", "drums/kick.wav", "top.wav"}));
        EXPECT_EQ(contents(prefix + "a/b/c.wav"), QByteArray("deep"));
    }
    EXPECT_FALSE(extract(dir.filePath("missing.djz"), dir.filePath("x/")));
    QFile notArchive(dir.filePath("text.djz"));
    ASSERT_TRUE(notArchive.open(QIODevice::WriteOnly));
    notArchive.write("just some words, no archive");
    notArchive.close();
    EXPECT_FALSE(extract(notArchive.fileName(), dir.filePath("y/")));
}

TEST(SamplePackArchive, HostileArchivesAreRefusedAndWriteNothingOutsideTheTarget)
{
    // The target samples/Pack/ lies two levels down in the temporary folder, beside "outside". An
    // entry "../../x" would thus land in the temporary folder itself, where the tree check below
    // would find it.
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside");
    QDir().mkpath(outside);
    writeFile(dir, "outside/victim.wav", 10);
    const QByteArray absolute = QFile::encodeName(dir.filePath("outside/absolute.wav"));
    // Each case is one archive to refuse as a whole: by where a path leads, by the type of an
    // entry, or by how much it unpacks to. In the first case a harmless entry comes before the bad
    // one, and the result must still be false.
    const struct
    {
        const char *name;
        std::vector<Made> entries;
    } cases[] = {
        {"a path climbing out", {{"good.wav", AE_IFREG, "ok"}, {"../../x", AE_IFREG, "bad"}}},
        {"a path climbing out from a folder", {{"a/../../outside/x", AE_IFREG, "bad"}}},
        {"an absolute path", {{absolute.toStdString(), AE_IFREG, "bad"}}},
        {"a symbolic link, then a file through it",
         {{"link", AE_IFLNK, {}, -1, QFile::encodeName(outside).toStdString()}, {"link/x", AE_IFREG, "bad"}}},
        {"a symbolic link to a file", {{"victim.wav", AE_IFLNK, {}, -1, "../../outside/victim.wav"}}},
        {"a hard link", {{"victim.wav", AE_IFREG, {}, -1, QFile::encodeName(dir.filePath("outside/victim.wav")).toStdString(), true}}},
        {"a device", {{"dev", AE_IFCHR}}},
        {"a pipe", {{"fifo", AE_IFIFO}}},
        {"100,000 entries", {{"many.wav", AE_IFREG, "x", -1, {}, false, 100000}}},
        {"a 1 GB expansion", {{"huge.wav", AE_IFREG, {}, qint64(1) << 30}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = dir.filePath("hostile.djz");
        QFile::remove(archive);
        ASSERT_TRUE(makeArchive(archive, c.entries));
        EXPECT_LT(QFileInfo(archive).size(), 8 * 1024 * 1024); // small on disk, whatever it expands to
        const QString prefix = dir.filePath("samples/Pack/");
        EXPECT_FALSE(extract(archive, prefix));
        EXPECT_EQ(tree(outside), QStringList{"victim.wav"});
        // The victim was written with size 10, so its content is ten times 'a' + 10; a write
        // through a link would change it.
        EXPECT_EQ(contents(dir.filePath("outside/victim.wav")), QByteArray(10, char('a' + 10)));
        // Lists whatever lies in the temporary folder besides the target, "outside" and the
        // archive; nothing else may have appeared.
        EXPECT_EQ(tree(dir.path()).filter(QRegularExpression("^(?!samples|outside|hostile\\.djz)")), QStringList());
        // An empty huge.wav may be left behind, but none of its data.
        EXPECT_FALSE(QFileInfo::exists(prefix + "huge.wav") && QFileInfo(prefix + "huge.wav").size() > 0);
        // Removes what the case left, so that no link or file of one archive affects the next.
        QDir(dir.filePath("samples")).removeRecursively();
    }
}

// An mtree listing names a file of this machine as an entry's data.
TEST(SamplePackArchive, AListingThatTakesLocalFilesIsNoArchive)
{
    QTemporaryDir dir;
    writeFile(dir, "secret.txt", 10);
    QFile listing(dir.filePath("listing.djz"));
    ASSERT_TRUE(listing.open(QIODevice::WriteOnly));
    listing.write("#mtree\nkick.wav type=file contents=" + QFile::encodeName(dir.filePath("secret.txt")) + "\n");
    listing.close();
    // libarchive's own mtree reader would hand out the bytes of secret.txt as the data of
    // kick.wav, so this format must not be among those accepted, although the listing is well
    // formed.
    EXPECT_FALSE(extract(listing.fileName(), dir.filePath("samples/Pack/")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("samples/Pack/kick.wav")));
}

TEST(SamplePackArchive, LinksAlreadyInTheTargetAreNotFollowed)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("outside"));
    writeFile(dir, "outside/victim.wav", 10);
    const QString prefix = dir.filePath("samples/Pack/");
    QDir().mkpath(prefix);
    // One link stands in place of the file to be written, the other in place of a folder on the
    // way to it. Following the first would overwrite victim.wav; following the second would put
    // x.wav into "outside".
    ASSERT_TRUE(QFile::link(dir.filePath("outside/victim.wav"), prefix + "kick.wav"));
    ASSERT_TRUE(QFile::link(dir.filePath("outside"), prefix + "drums"));
    const QString archive = dir.filePath("p.djz");
    for (const char *path : {"kick.wav", "drums/x.wav"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(makeArchive(archive, {{path, AE_IFREG, "bad"}}));
        EXPECT_FALSE(extract(archive, prefix));
        EXPECT_EQ(contents(dir.filePath("outside/victim.wav")), QByteArray(10, char('a' + 10)));
        EXPECT_EQ(tree(dir.filePath("outside")), QStringList{"victim.wav"});
    }
}

TEST(SamplePackArchive, PackNamesMakeDirectChildrenOfTheSamplesFolder)
{
    // Spaces and dots are fine inside a name. Refused are an empty name, a dot at the start, a dot
    // or space at the end, and either kind of slash anywhere, so that "..", which would lead out
    // of the samples folder, never passes.
    const struct
    {
        const char *name;
        bool valid;
    } cases[] = {{"Party", true}, {"My Pack 2", true}, {"a.b", true}, {"", false}, {".", false}, {"..", false},
                 {"...", false}, {".hidden", false}, {"dot.", false}, {"space ", false}, {"a/b", false},
                 {"../x", false}, {"a\\b", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(dj::dbase::isValidPackName(name), c.valid);
        const QString folder = dj::dbase::packFolderPath(QStringLiteral("/home/u/Samples"), name);
        // A valid name gives a path ending in a slash, the form unpacking takes as its prefix. A
        // refused name gives an empty string rather than the samples folder itself.
        EXPECT_EQ(folder, c.valid ? QStringLiteral("/home/u/Samples/") + name + "/" : QString());
    }
}
