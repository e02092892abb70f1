/*
 * Packs files into a 7zip archive and unpacks archives below a chosen folder, both through
 * libarchive. createPackArchive() writes its entries one after another with writeEntry().
 * extractPackArchive() reads one header at a time and hands it to a PackExtractor, which checks
 * path, type and size and keeps the entry and byte totals across the whole archive; the first
 * failure ends the run. extractPackArchiveInto() has this done in a hidden staging folder beside
 * the target and moves the result into place only after the whole archive came through.
 * packFolderPath() turns a pack's name into its folder path and makes nothing.
 */
#include "dbase/sample_pack_archive.h"

#include "common/text_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace dj::dbase {

namespace {
constexpr int kBlock = 8192;

constexpr size_t kReadBlock = 10240;

struct WriterFree
{
    void operator()(struct archive *writer) const { archive_write_free(writer); }
};
struct ReaderFree
{
    void operator()(struct archive *reader) const { archive_read_free(reader); }
};
struct EntryFree
{
    void operator()(archive_entry *entry) const { archive_entry_free(entry); }
};

// Writes one entry's header and data; false when its source does not open.
bool writeEntry(struct archive *writer, const PackArchiveEntry &element, ArchiveProgress &progress, qint64 &written,
                qint64 total)
{
    const std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry_set_pathname_utf8(entry.get(), element.name.constData());
    archive_entry_set_size(entry.get(), element.size);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_write_header(writer, entry.get());
    QFile source(QFile::decodeName(element.source));
    if (!source.open(QIODevice::ReadOnly))
        return false;
    char block[kBlock];
    for (qint64 length; (length = source.read(block, kBlock)) > 0;) {
        archive_write_data(writer, block, size_t(length));
        // The count runs on across the entries, so the percentage is that of the whole pack: 8192
        // of 32768 bytes gives 25. A total of 0 or less means no reports.
        written += length;
        if (progress.callback && total > 0)
            progress.callback(float(double(written) / double(total) * 100.0), progress.thread);
    }
    return true;
}

// The parts of an entry path below the prefix; empty when the path is
// absolute, holds "..", or names nothing.
QStringList safeParts(const archive_entry *entry)
{
    const char *utf8 = archive_entry_pathname_utf8(const_cast<archive_entry *>(entry));
    const char *raw = archive_entry_pathname(const_cast<archive_entry *>(entry));
    const QString path = utf8 ? QString::fromUtf8(utf8) : raw ? QFile::decodeName(raw) : QString();
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return {};
    QStringList parts;
    // "kit/./a//b.wav" becomes kit, a and b.wav. Only a whole part ".." is refused, so "a..b"
    // passes.
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return {};
        if (part != QLatin1String("."))
            parts.append(part);
    }
    return parts;
}

// A folder below the root, made as needed; each step must be a real folder
// (not a link) that stays under the root.
bool makeFolder(const QString &root, const QStringList &parts, int count)
{
    // mkdir() also reports EEXIST for a file or a link of that name, which is why lstat() looks at
    // each step: it does not follow links, so even a link to a folder fails. With a count of 0
    // nothing is made.
    QString path = root;
    for (int i = 0; i < count; ++i) {
        path += QLatin1Char('/') + parts.at(i);
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0755) != 0 && errno != EEXIST)
            return false;
        struct stat status {};
        if (::lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
            return false;
    }
    return true;
}

class PackExtractor
{
public:
    PackExtractor(struct archive *reader, ArchiveProgress &progress, qint64 total, QString root)
        : m_reader(reader)
        , m_progress(progress)
        , m_total(total)
        , m_root(std::move(root))
    {
    }

    // One entry: a folder, or a regular file written through a descriptor
    // that refuses to follow a link planted at its name.
    bool extract(archive_entry *entry)
    {
        // Folders count as entries too. Links are refused because a later entry could be written
        // through one to a place outside the root.
        if (++m_entries > kMaxPackEntries || archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return false;
        const QStringList parts = safeParts(entry);
        const mode_t type = archive_entry_filetype(entry);
        // A folder entry without parts, such as "./", is passed over; a file without parts ends
        // the extraction.
        if (type == AE_IFDIR)
            return parts.isEmpty() || makeFolder(m_root, parts, parts.size());
        if (type != AE_IFREG || parts.isEmpty())
            return false;
        // A declared size above what is left of kMaxPackBytes is refused before the file is made;
        // copyData() checks the real bytes in any case.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > kMaxPackBytes - m_written)
            return false;
        if (!makeFolder(m_root, parts, parts.size() - 1))
            return false;
        const QByteArray target = QFile::encodeName(m_root + QLatin1Char('/') + parts.join(QLatin1Char('/')));
        const int file = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (file < 0)
            return false;
        const bool written = copyData(file);
        // close() stands first so that the file is closed even when the copy failed, and its own
        // error counts as a failure.
        return ::close(file) == 0 && written;
    }

private:
    // Copies the current entry's data blocks until ARCHIVE_EOF. Two limits apply: offset plus size
    // bounds where one file may end, as a sparse entry can place a few bytes very far out, and
    // m_written bounds the bytes of all files together. Skipped ranges between blocks read as
    // zeros.
    bool copyData(int file)
    {
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int result = archive_read_data_block(m_reader, &block, &size, &offset);
            if (result == ARCHIVE_EOF)
                return true;
            if (result < ARCHIVE_WARN)
                return false;
            // A sparse entry's holes come as offsets past what was written.
            if (offset + qint64(size) > kMaxPackBytes || (m_written += qint64(size)) > kMaxPackBytes)
                return false;
            if (::lseek(file, offset, SEEK_SET) < 0 || !writeAll(file, static_cast<const char *>(block), size))
                return false;
            report();
        }
    }

    static bool writeAll(int file, const char *data, size_t size)
    {
        while (size > 0) {
            // write() may take less than it was given: if it takes 4096 of 10240 bytes, the next
            // round goes on with the other 6144. A result of 0 is a failure, so the loop cannot
            // spin.
            const ssize_t n = ::write(file, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }

    void report()
    {
        if (!m_progress.callback || !m_progress.thread || m_total <= 0)
            return;
        // Filter -1 is the one nearest the file, so this counts the archive's own compressed
        // bytes, and m_total must be the archive's size for the percentage to fit: 500 of 2000
        // gives 25.
        const la_int64_t read = archive_filter_bytes(m_reader, -1);
        m_progress.callback(float(double(read) / (double(m_total) / 100.0)), m_progress.thread);
    }

    struct archive *m_reader;
    ArchiveProgress &m_progress;
    qint64 m_total;
    QString m_root;
    int m_entries = 0;
    qint64 m_written = 0;
};

// Every archive format libarchive reads except mtree, a text listing whose
// entries take their data from files on this machine.
void supportPackFormats(struct archive *reader)
{
    // Formats are named one by one because archive_read_support_format_all() would bring in mtree
    // as well.
    archive_read_support_format_7zip(reader);
    archive_read_support_format_ar(reader);
    archive_read_support_format_cab(reader);
    archive_read_support_format_cpio(reader);
    archive_read_support_format_iso9660(reader);
    archive_read_support_format_lha(reader);
    archive_read_support_format_rar(reader);
    archive_read_support_format_rar5(reader);
    archive_read_support_format_tar(reader);
    archive_read_support_format_warc(reader);
    archive_read_support_format_xar(reader);
    archive_read_support_format_zip(reader);
}

} // namespace

bool createPackArchive(ArchiveProgress &progress, const wchar_t *archivePath, QVector<PackArchiveEntry> &entries,
                       qint64 total)
{
    const QVector<PackArchiveEntry> list = std::move(entries);
    entries.clear();
    const std::unique_ptr<struct archive, WriterFree> writer(archive_write_new());
    if (!writer || archive_write_set_format_7zip(writer.get()) != ARCHIVE_OK
        || archive_write_set_format_option(writer.get(), "7zip", "compression", "bzip2") != ARCHIVE_OK
        || archive_write_set_format_option(writer.get(), "7zip", "compression-level", "6") != ARCHIVE_OK
        || archive_write_open_filename_w(writer.get(), archivePath) != ARCHIVE_OK)
        return false;
    bool result = true;
    qint64 written = 0;
    for (const PackArchiveEntry &element : list) {
        if (!writeEntry(writer.get(), element, progress, written, total)) {
            result = false;
            break;
        }
    }
    // Closing writes out what is still due, so its failure counts even when every entry went in.
    // It also runs after a failed entry.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        result = false;
    return result;
}

bool extractPackArchive(ArchiveProgress &progress, const wchar_t *archivePath, const wchar_t *destinationPrefix,
                        qint64 total)
{
    const QString prefix = QString::fromWCharArray(destinationPrefix);
    if (prefix.isEmpty() || !QDir().mkpath(prefix))
        return false;
    // Entries land below the prefix's real place; nothing in the archive may move it.
    const QString root = QFileInfo(prefix).canonicalFilePath();
    if (root.isEmpty())
        return false;
    const std::unique_ptr<struct archive, ReaderFree> reader(archive_read_new());
    if (!reader)
        return false;
    archive_read_support_filter_all(reader.get());
    supportPackFormats(reader.get());
    if (archive_read_open_filename_w(reader.get(), archivePath, kReadBlock) != ARCHIVE_OK)
        return false;
    PackExtractor extractor(reader.get(), progress, total, root);
    archive_entry *entry = nullptr;
    // Ends well only at ARCHIVE_EOF. ARCHIVE_WARN still lets the entry through; anything worse, or
    // a refused entry, ends the run and leaves the files written so far where they are.
    for (int result; (result = archive_read_next_header(reader.get(), &entry)) != ARCHIVE_EOF;) {
        if (result < ARCHIVE_WARN || !extractor.extract(entry))
            return false;
    }
    return true;
}

namespace {
// Moves the files of one folder into another, folder by folder; a rename
// replaces a file, or the link standing there, in one step.
bool moveInto(const QString &from, const QString &to)
{
    // exists() follows links and is false for a dangling one, hence the separate isSymLink(). A
    // free name takes the whole folder in one rename; otherwise the two are merged, and files that
    // only the destination has stay.
    const QFileInfo place(to);
    if (!place.exists() && !place.isSymLink())
        return QDir().rename(from, to);
    if (!place.isDir() || place.isSymLink())
        return false;
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir()) {
            if (!moveInto(entry.filePath(), target))
                return false;
            continue;
        }
        const QFileInfo existing(target);
        // rename() acts on a link itself, so a link to a folder may be replaced by a file, while a
        // real folder in the way is a failure. Files moved before a failure stay moved.
        if ((existing.isDir() && !existing.isSymLink())
            || ::rename(QFile::encodeName(entry.filePath()).constData(), QFile::encodeName(target).constData()) != 0)
            return false;
    }
    return true;
}
} // namespace

bool extractPackArchiveInto(ArchiveProgress &progress, const QString &archivePath, const QString &targetFolder,
                            qint64 total)
{
    // cleanPath() drops a trailing slash, which would leave fileName() empty: "/s/Kit/" gives
    // "Kit".
    const QFileInfo target(QDir::cleanPath(targetFolder));
    if (!QDir().mkpath(target.absolutePath()))
        return false;
    // Staging stands beside the target, so renaming it to a new target stays on one file system.
    // Its destructor removes what is left there on each return.
    QTemporaryDir staging(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                          + QStringLiteral(".unpacking-XXXXXX"));
    if (!staging.isValid())
        return false;
    const QString prefix = staging.path() + QLatin1Char('/');
    if (!extractPackArchive(progress, archivePath.toStdWString().c_str(), prefix.toStdWString().c_str(), total))
        return false;
    // A new pack folder is the staging folder itself: it takes a folder's usual permissions.
    QFile::setPermissions(staging.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                              | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                              | QFile::ExeOther);
    return moveInto(staging.path(), target.filePath());
}

// Accepts only what can be one visible folder name: "Kit 1.2" passes; "Kit.", ".Kit" and "a/b" do
// not. The leading dot rule also shuts out "." and "..".
bool isValidPackName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && !name.contains(QChar(0)) && !name.startsWith(QLatin1Char('.')) && !name.endsWith(QLatin1Char('.'))
           && !name.endsWith(QLatin1Char(' '));
}

QString packFolderPath(const QString &samplesFolder, const QString &name)
{
    if (!isValidPackName(name) || samplesFolder.isEmpty())
        return {};
    const QString samples = common::normalizePath(QDir(samplesFolder).absolutePath());
    const QString folder = common::normalizePath(samples + QLatin1Char('/') + name);
    // Checks after normalising that the folder is still a direct child of the samples folder. An
    // empty result means refused; otherwise the path ends in "/" and need not exist.
    if (QFileInfo(folder).absolutePath() != samples)
        return {};
    return folder + QLatin1Char('/');
}

} // namespace dj::dbase
