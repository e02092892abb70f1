#include "dbase/sample_pack_archive.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace dj::dbase {

namespace {
constexpr int kBlock = 8192;

struct WriterFree
{
    void operator()(struct archive *writer) const { archive_write_free(writer); }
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
        written += length;
        if (progress.callback && total > 0)
            progress.callback(float(double(written) / double(total) * 100.0), progress.thread);
    }
    return true;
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
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        result = false;
    return result;
}

} // namespace dj::dbase
