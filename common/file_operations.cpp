/*
 * Copies, moves, trashes and deletes files, asking the user and showing progress only on the GUI
 * thread. A copy or move becomes a list of source and target pairs for TransferRun::run(), which
 * first settles replacements by questions and then carries the pairs out in order, stopping at the
 * first failure or cancel. A move is tried as a rename; across volumes it becomes a copy followed
 * by removal of the source. One Progress object serves a whole run and also carries the user's
 * cancel.
 */
#include "common/file_operations.h"

#include "common/text_utils.h"
#include "platform/drive_eject.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>
#include <QVector>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <memory>

namespace dj::common {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("FileOperations", text);
}

bool onGuiThread()
{
    // The cast gives null when there is no application object or it is not a widget one, so a
    // console program counts as off the GUI thread.
    const auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    return application && QThread::currentThread() == application->thread();
}

// A box of plain text: file names are never read as markup.
QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString &title, const QString &text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton byDefault)
{
    QMessageBox box(icon, title, text, buttons);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(byDefault);
    return QMessageBox::StandardButton(box.exec());
}

void tell(const QString &title, const QString &text)
{
    if (onGuiThread())
        ask(QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

QString quoted(const QString &path)
{
    return QStringLiteral("\u201c%1\u201d").arg(QDir::toNativeSeparators(path));
}

QString vanished(const QString &path)
{
    return tr("%1 cannot be found: it was moved or deleted.").arg(quoted(path));
}

// The progress window of one operation, shown only on the GUI thread and
// only once the operation takes a while.
class Progress
{
public:
    Progress(const QString &title, qint64 total)
        : m_total(std::max<qint64>(total, 1))
    {
        // Without a dialog advance() only counts and cancelled() stays false, so an operation off
        // the GUI thread runs to its end or first failure.
        if (!onGuiThread())
            return;
        // A fixed scale of 1000 steps, because the dialog counts in int and a byte total above
        // 2147483647 would not fit.
        m_dialog = std::make_unique<QProgressDialog>(QString(), tr("Cancel"), 0, 1000);
        m_dialog->setWindowTitle(title);
        // setValue() on a modal dialog also processes events: that is how a click on Cancel is
        // noticed while the copy loops run.
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setMinimumDuration(500);
        m_dialog->setValue(0);
    }

    // Amounts are in the unit of the total, bytes for transfers and files for the trash: 3 of 12
    // gives step 3 * 1000 / 12 = 250. The cap covers a source that grew after it was measured.
    void advance(qint64 amount)
    {
        m_done += amount;
        if (m_dialog)
            m_dialog->setValue(int(std::min<qint64>(1000, m_done * 1000 / m_total)));
    }
    bool cancelled() const { return m_dialog && m_dialog->wasCanceled(); }
    void close() { m_dialog.reset(); }

private:
    std::unique_ptr<QProgressDialog> m_dialog;
    qint64 m_total;
    qint64 m_done = 0;
};

struct Transfer
{
    QString source;
    QString target;
};

// The copies or moves of one call, under one progress window.
class TransferRun
{
public:
    TransferRun(const QString &title, bool move)
        : m_title(title)
        , m_move(move)
    {
    }

    bool run(const QVector<Transfer> &transfers)
    {
        qint64 total = 0;
        for (const Transfer &transfer : transfers)
            total += QFileInfo(transfer.source).size();
        // Every replacement is agreed before the progress window can show: up, it
        // would cover a question and take its answer.
        QSet<QString> agreed;
        for (const Transfer &transfer : transfers) {
            const QFileInfo existing(transfer.target);
            // A missing source or a folder as target fails later without a question. isSymLink()
            // is needed beside exists(), which is false for a link whose target is gone.
            if (transfer.source != transfer.target && isExistingFile(transfer.source) && !existing.isDir()
                && (existing.exists() || existing.isSymLink()) && !agreed.contains(transfer.target)
                && mayReplace(transfer.target))
                agreed.insert(transfer.target);
        }
        Progress progress(m_title, total);
        bool all = true;
        for (const Transfer &transfer : transfers) {
            if (progress.cancelled())
                return false;
            const Outcome outcome = transferOne(transfer, agreed.contains(transfer.target), progress);
            if (outcome == Outcome::Failed)
                return false;
            all = all && outcome == Outcome::Done;
        }
        return all && !progress.cancelled();
    }

private:
    // Skipped lets the run go on, Failed ends it; both make run() return false.
    enum class Outcome { Done, Skipped, Failed };

    Outcome transferOne(const Transfer &transfer, bool replaceAgreed, Progress &progress)
    {
        const QString &source = transfer.source;
        const QString &target = transfer.target;
        if (source == target)
            return Outcome::Done;
        // Checked again here: the questions took time, and earlier transfers of the same run may
        // have changed either path.
        if (!isExistingFile(source)) {
            warn(progress, vanished(source));
            return Outcome::Failed;
        }
        const QFileInfo existing(target);
        const bool replace = existing.exists() || existing.isSymLink();
        if (replace) {
            if (existing.isDir()) {
                warn(progress, tr("%1 is a folder and cannot be replaced by a file.").arg(quoted(target)));
                return Outcome::Failed;
            }
            // Also met without a question: of /a/x.wav and /b/x.wav going into an empty folder,
            // the second finds the first one there, has no agreement and is skipped.
            if (!replaceAgreed)
                return Outcome::Skipped;
        }
        if (m_move) {
            const QByteArray from = QFile::encodeName(source);
            const QByteArray to = QFile::encodeName(target);
            if (rename(from, to, replace)) {
                progress.advance(QFileInfo(target).size());
                return Outcome::Done;
            }
            // EXDEV means the two paths lie on different file systems, where a rename cannot work;
            // that error alone falls through to copying.
            if (errno != EXDEV) {
                // One arg() call fills all places at once, so a file name that itself contains %2
                // is not taken for a place.
                warn(progress, tr("%1 cannot be moved to %2: %3").arg(quoted(source), quoted(target), qt_error_string(errno)));
                return Outcome::Failed;
            }
        }
        // A copy, or a move to another volume: the source goes once its copy is complete.
        if (!copyContents(source, target, progress))
            return Outcome::Failed;
        if (m_move && !QFile::remove(source)) {
            warn(progress, tr("%1 was copied to %2 but cannot be removed.").arg(quoted(source), quoted(target)));
            return Outcome::Failed;
        }
        return Outcome::Done;
    }

    // Never over a file that came in the meantime, unless replacing was agreed.
    static bool rename(const QByteArray &from, const QByteArray &to, bool replace)
    {
        // A plain rename takes the target's place in one step; with a symbolic link there, the
        // link itself is replaced, not the file it points to.
        if (replace)
            return ::rename(from.constData(), to.constData()) == 0;
        // Fails with EEXIST when a target appeared since the check, and the move then ends with a
        // message.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return true;
        // File systems without the no-replace rename: the check above stands for it.
        if (errno == EINVAL && !QFileInfo::exists(QFile::decodeName(to)))
            return ::rename(from.constData(), to.constData()) == 0;
        return false;
    }

    bool mayReplace(const QString &target) const
    {
        if (!onGuiThread())
            return false;
        const QFileInfo file(target);
        const QString text = tr("%1 already exists in %2.\nReplace it?")
                                 .arg(quoted(file.fileName()), quoted(file.absolutePath()));
        return ask(QMessageBox::Question, m_title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               == QMessageBox::Yes;
    }

    // Unsupported may be returned only while no byte has been copied, because copyThrough() then
    // starts from the beginning of both files.
    enum class Pass { Done, Unsupported, Failed };

    // The kernel copies from file to file itself where the file systems let
    // it, chunk by chunk for the progress window; elsewhere the bytes pass
    // through here. A failure or a cancel drops the copy.
    bool copyBytes(QFile &in, QFile &out, Progress &progress)
    {
        Pass pass = copyInKernel(in, out, progress);
        if (pass == Pass::Unsupported)
            pass = copyThrough(in, out, progress);
        // copyThrough() also returns Done when a cancel ended its loop, so the cancel is checked
        // here before the copy counts as complete.
        return pass == Pass::Done && !progress.cancelled();
    }

    Pass copyInKernel(QFile &in, QFile &out, Progress &progress) const
    {
        // 8 MiB a call (8 << 20 = 8388608 bytes): the window is updated and a cancel noticed only
        // between calls.
        constexpr size_t chunk = size_t(8) << 20;
        bool started = false;
        while (!progress.cancelled()) {
            // Null offsets make the kernel use and advance both files' own positions, so each call
            // goes on where the last one ended.
            const ssize_t copied = ::copy_file_range(in.handle(), nullptr, out.handle(), nullptr, chunk, 0);
            // On the first call these errors mean that the kernel cannot copy between these files;
            // after a first chunk the same codes count as failures.
            if (copied < 0 && !started
                && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF))
                return Pass::Unsupported;
            if (copied < 0) {
                warn(progress, tr("%1 cannot be copied to %2: %3")
                                  .arg(quoted(in.fileName()), quoted(out.fileName()), qt_error_string(errno)));
                return Pass::Failed;
            }
            // Some file systems give nothing instead of refusing.
            if (copied == 0)
                return started || in.size() == 0 ? Pass::Done : Pass::Unsupported;
            started = true;
            progress.advance(copied);
        }
        // Reached only by a cancel, so nothing is told.
        return Pass::Failed;
    }

    Pass copyThrough(QFile &in, QFile &out, Progress &progress) const
    {
        constexpr qint64 chunk = 1 << 20;
        while (!in.atEnd() && !progress.cancelled()) {
            const QByteArray bytes = in.read(chunk);
            if (bytes.isEmpty() && in.error() != QFile::NoError) {
                warn(progress, tr("%1 cannot be read: %2").arg(quoted(in.fileName()), in.errorString()));
                return Pass::Failed;
            }
            if (out.write(bytes) != bytes.size()) {
                warn(progress, tr("%1 cannot be written: %2").arg(quoted(out.fileName()), out.errorString()));
                return Pass::Failed;
            }
            progress.advance(bytes.size());
        }
        return Pass::Done;
    }

    // Written beside the target and put in its place when complete: a failed
    // or cancelled copy leaves what was there. Only a move, whose source goes
    // next, waits for its copy to reach the disk.
    bool copyContents(const QString &source, const QString &target, Progress &progress)
    {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) {
            warn(progress, tr("%1 cannot be read: %2").arg(quoted(source), in.errorString()));
            return false;
        }
        const QFileInfo place(target);
        // The same folder keeps the later rename within one file system: for /c/x.wav the copy
        // grows as /c/.x.wav.XXXXXX, the X's replaced to make the name unique. Leaving early
        // deletes it.
        QTemporaryFile out(place.absolutePath() + QStringLiteral("/.") + place.fileName() + QStringLiteral(".XXXXXX"));
        if (!out.open()) {
            warn(progress, tr("%1 cannot be written: %2").arg(quoted(target), out.errorString()));
            return false;
        }
        if (!copyBytes(in, out, progress))
            return false;
        // The order matters: buffered bytes go out, a move waits for the disk, and only then does
        // the copy take the target's name, so an error in the first two leaves the old target in
        // place.
        if (!out.flush() || (m_move && ::fdatasync(out.handle()) != 0)
            || ::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(target).constData()) != 0) {
            warn(progress, tr("%1 cannot be written: %2").arg(quoted(target), qt_error_string(errno)));
            return false;
        }
        out.setAutoRemove(false);
        // The copy keeps the file's date and permissions, as a file manager's does.
        QFile copy(target);
        // ReadWrite opens without emptying the file; setFileTime() needs it open. The permissions
        // come last, since those of a read-only source could prevent this opening. Neither step's
        // failure fails the copy.
        if (copy.open(QIODevice::ReadWrite))
            copy.setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime);
        copy.close();
        QFile::setPermissions(target, in.permissions());
        return true;
    }

    // A failure ends the operation: its window goes first so that it cannot cover the message.
    void warn(Progress &progress, const QString &text) const
    {
        progress.close();
        tell(m_title, text);
    }

    QString m_title;
    bool m_move;
};

bool transferInto(const QStringList &sources, const QString &folder, const QString &title, bool move)
{
    if (!QFileInfo(folder).isDir()) {
        tell(title, tr("The folder %1 does not exist.").arg(quoted(folder)));
        return false;
    }
    QVector<Transfer> transfers;
    for (const QString &path : sources) {
        const QString source = normalizePath(path);
        transfers.append({source, joinPath(folder, QFileInfo(source).fileName())});
    }
    return TransferRun(title, move).run(transfers);
}

// The set holds the canonical paths of the folders being walked right now, from the top down to
// this one. If /m/a/back links to /m, that path is already in it and the walk turns back.
void collectFiles(const QString &folder, QSet<QString> &ancestors, QStringList &files)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || ancestors.contains(canonical))
        return;
    ancestors.insert(canonical);
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                   QDir::Name | QDir::DirsFirst);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir())
            collectFiles(entry.absoluteFilePath(), ancestors, files);
        else
            files.append(entry.absoluteFilePath());
    }
    // Taken out on leaving, so a folder reached by two separate links is listed under both; only a
    // loop is stopped.
    ancestors.remove(canonical);
}

} // namespace

bool copyFile(const QString &source, const QString &destination)
{
    if (source == destination)
        return true;
    return TransferRun(tr("Copy file"), false).run({{source, destination}});
}

bool copyFiles(const QStringList &sources, const QString &folder)
{
    return transferInto(sources, folder, tr("Copy file"), false);
}

bool moveFile(const QString &source, const QString &destination)
{
    if (source == destination)
        return true;
    return TransferRun(tr("Moving file"), true).run({{source, destination}});
}

bool moveFiles(const QStringList &sources, const QString &folder)
{
    return transferInto(sources, folder, tr("Moving file"), true);
}

bool deleteFiles(const QStringList &paths)
{
    QStringList files;
    for (const QString &path : paths) {
        // Normalised before comparing, so two spellings of one path that normalise alike are asked
        // about and trashed once.
        const QString file = normalizePath(path);
        if (isExistingFile(file) && !files.contains(file))
            files.append(file);
    }
    if (files.isEmpty())
        return true;
    if (!onGuiThread())
        return false;
    const QString title = tr("Deleting files");
    constexpr int namesShown = 5;
    QString text = files.size() == 1 ? tr("Move this file to the trash?")
                                     : tr("Move these %1 files to the trash?").arg(files.size());
    // With 7 files the question lists 5 names and then "and 2 more"; with 5 or fewer that last
    // line is left out.
    for (int i = 0; i < std::min<int>(files.size(), namesShown); ++i)
        text += QLatin1Char('\n') + QFileInfo(files.at(i)).fileName();
    if (files.size() > namesShown)
        text += QLatin1Char('\n') + tr("and %1 more").arg(files.size() - namesShown);
    if (ask(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel)
        != QMessageBox::Yes)
        return false;
    // Qt 5 puts what it trashes into the current folder when the home's trash
    // folder's parent is missing (a new account): the trash is made first.
    const QString trash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    for (const char *part : {"/files", "/info"})
        QDir().mkpath(trash + QLatin1String(part));
    QFile::setPermissions(trash, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Progress progress(title, files.size());
    for (const QString &file : files) {
        // A cancel stops before the next file; those already moved stay in the trash.
        if (progress.cancelled())
            return false;
        if (!QFile::moveToTrash(file)) {
            progress.close();
            tell(title, tr("%1 cannot be moved to the trash.").arg(quoted(file)));
            return false;
        }
        progress.advance(1);
    }
    return true;
}

bool deleteFile(const QString &path, bool useShell)
{
    if (!useShell)
        return QFile::remove(path);
    const QString title = tr("Deleting file");
    if (!isExistingFile(path)) {
        tell(title, vanished(path));
        return false;
    }
    // ask() builds a widget, so the thread check has to come first and short-circuit it.
    if (!onGuiThread()
        || ask(QMessageBox::Question, title,
               tr("Delete this file for good?\n%1").arg(QFileInfo(path).fileName()),
               QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel)
               != QMessageBox::Yes)
        return false;
    // A QFile object rather than the static remove(), so that errorString() can say why it failed.
    QFile file(path);
    if (!file.remove()) {
        tell(title, tr("%1 cannot be deleted: %2").arg(quoted(path), file.errorString()));
        return false;
    }
    return true;
}

bool ejectDrive(const QString &root)
{
    return platform::ejectDrive(root, QDBusConnection::systemBus());
}

bool isExistingFile(const QString &path)
{
    // isFile() follows links: a link to a file counts, a dangling one does not.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QStringList listAllFiles(const QString &folder)
{
    QStringList files;
    if (!QFileInfo(folder).isDir())
        return files;
    QSet<QString> ancestors;
    collectFiles(folder, ancestors, files);
    return files;
}

QString joinPath(const QString &folder, const QString &name)
{
    if (name.startsWith(QLatin1Char('/')))
        return name;
    // The root folder already ends in a slash: "/" and "x.wav" are joined as "/x.wav", not
    // "//x.wav".
    const QString separator = folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
    return normalizePath(folder + separator + name);
}

} // namespace dj::common
