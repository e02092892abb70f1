// The sample-pack archive writer: 7-Zip entries at the top level, progress by
// bytes written, and a source that does not open ends the archive there.

#include "dbase/sample_pack_archive.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <utility>
#include <vector>

namespace {

using dj::dbase::PackArchiveEntry;

QString writeFile(const QTemporaryDir &dir, const QString &name, int size)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(size, char('a' + size % 26)));
    return path;
}

PackArchiveEntry entryFor(const QString &path, const char *name, qint64 size)
{
    return {QFile::encodeName(path), QByteArray(name), size};
}

// The names and data sizes of an archive's entries, in order.
std::vector<std::pair<std::string, qint64>> readArchive(const QString &path)
{
    std::vector<std::pair<std::string, qint64>> entries;
    struct archive *reader = archive_read_new();
    archive_read_support_filter_all(reader);
    archive_read_support_format_all(reader);
    if (archive_read_open_filename(reader, QFile::encodeName(path).constData(), 10240) == ARCHIVE_OK) {
        archive_entry *entry = nullptr;
        while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
            qint64 read = 0;
            char block[4096];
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
    ASSERT_EQ(progress.size(), 4u);
    const float expected[] = {32.768f, 65.536f, 80.0f, 100.0f};
    for (size_t i = 0; i < progress.size(); ++i)
        EXPECT_FLOAT_EQ(progress[i], expected[i]);
    using Entries = std::vector<std::pair<std::string, qint64>>;
    EXPECT_EQ(readArchive(archive), (Entries{{"kick.wav", 20000}, {"default.djs", 5000}}));
    QFile head(archive);
    ASSERT_TRUE(head.open(QIODevice::ReadOnly));
    EXPECT_EQ(head.read(6), QByteArray("7z\xBC\xAF\x27\x1C", 6));
}

TEST(SamplePackArchive, ASourceThatDoesNotOpenEndsTheArchive)
{
    QTemporaryDir dir;
    QVector<PackArchiveEntry> entries = {entryFor(writeFile(dir, "a.wav", 3000), "a.wav", 3000),
                                         entryFor(dir.filePath("gone.wav"), "gone.wav", 100),
                                         entryFor(writeFile(dir, "c.wav", 10), "c.wav", 10)};
    dj::dbase::ArchiveProgress holder;
    const QString archive = dir.filePath("pack.djz");
    EXPECT_FALSE(dj::dbase::createPackArchive(holder, archive.toStdWString().c_str(), entries, 3110));
    EXPECT_TRUE(entries.isEmpty());
    const auto read = readArchive(archive);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.front(), (std::pair<std::string, qint64>{"a.wav", 3000}));
    for (const auto &entry : read)
        EXPECT_NE(entry.first, "c.wav");

    // An archive where no file can be made writes nothing.
    QVector<PackArchiveEntry> more = {entryFor(dir.filePath("a.wav"), "a.wav", 3000)};
    EXPECT_FALSE(dj::dbase::createPackArchive(holder, dir.filePath("no/such/folder/p.djz").toStdWString().c_str(),
                                              more, 3000));
    EXPECT_TRUE(more.isEmpty());
}
