/*
 * Writes a deck's sample pack out, either as a folder under the samples folder or as one archive.
 * The dialog settles where the pack goes, hands a copy of the pack to a worker thread, and shows
 * progress until the thread reports its result. A save gets there through onAcceptButtonPressed
 * and an export through start_pack; both go on to startThread. The thread gives the samples bare
 * names, writes the description, and then copies or archives the files. Its signals come back to
 * receiveUnpackProgress and UploadFinished, and the latter closes the dialog.
 */
#include "view/deck/sample_pack_widget.h"

#include "common/app_folders.h"
#include "common/file_name_validator.h"
#include "common/text_utils.h"
#include "dbase/sample_pack_archive.h"
#include "dbase/sample_pack_file.h"
#include "view/deck/sample_pack_cell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace dj {

namespace {

// A generated cover and the description are written straight into the pack folder, past the copy
// list, so exportFiles has to add them by these names.
const QString kCoverName = QStringLiteral("cover.png");
const QString kDescriptionName = QStringLiteral("default.djs");

const char *const kDialogStyle =
    "QDialog {font: 11px 'Roboto Bold'; background: #262626; border-width: 4px;}"
    "QProgressBar {border: 1px solid grey; border-radius: 2px; text-align: center;}"
    "QProgressBar::chunk {background-color: #05B8CC; width: 10px;}"
    "QPushButton:disabled {border: 1px solid #111111; color: #4C4C4C; background-color: rgba(38, 38, 38, 50%);}"
    "QPushButton::menu-indicator {image: none;}";

// A name for a sample file not yet taken in the pack: a clash gets a counter
// before the name's first dot.
QString uniqueName(const QString &fileName, QSet<QString> &taken)
{
    // The split is at the first dot, not the last: "kick.01.wav" gives the stem "kick" and the
    // suffix "01.wav", so a clash becomes "kick_1.01.wav".
    const QString base = fileName.section(QLatin1Char('.'), 0, 0);
    const QString suffix = fileName.section(QLatin1Char('.'), 1);
    // A name without a dot has an empty suffix and must not gain a trailing dot.
    const auto named = [&](const QString &stem) { return suffix.isEmpty() ? stem : stem + QLatin1Char('.') + suffix; };
    QString candidate = named(base);
    // With "kick.wav" and "kick_1.wav" taken, another "kick.wav" passes n = 1 and ends as
    // "kick_2.wav".
    for (int n = 1; taken.contains(candidate); ++n)
        candidate = named(base + QLatin1Char('_') + QString::number(n));
    taken.insert(candidate);
    return candidate;
}

// Compares the whole artist text with both spellings, ignoring case; a longer text that merely
// contains the name does not match.
bool isVendorArtist(const QString &artist)
{
    return artist.compare(QLatin1String("Loopmasters"), Qt::CaseInsensitive) == 0
           || artist.compare(QLatin1String("Loopmaster"), Qt::CaseInsensitive) == 0;
}

} // namespace

PackThread::PackThread(AUDIOPackInfo info, QString packFolder)
    : pack_folder(std::move(packFolder)), pack_info(std::move(info))
{
}

// Blocks until run() has returned. The wait belongs in this destructor, not a base one, because
// run() uses pack_info and pack_folder, which are destroyed right after this body.
PackThread::~PackThread()
{
    wait();
}

// The order matters: sample paths in pack_info become bare names and the cover and artist are
// settled first, because saveDJSToXML is then given those values. The samples are only listed on
// the way; copying or archiving them comes last. Either branch emits UploadFinished once.
void PackThread::run()
{
    QSet<QString> taken;
    // Maps a source path to the name it got, so a file used by several cells is listed once and
    // those cells share one name. The key is the path exactly as the cell holds it.
    QHash<QString, QString> handled;
    QVector<Copy> copies;
    qint64 total = 0;
    for (QVector<PackSample> &sampler : pack_info.samples) {
        for (PackSample &sample : sampler) {
            const QString source = sample.file;
            // An empty cell keeps its empty file name and takes no part in the copying.
            if (source.isEmpty())
                continue;
            if (const auto known = handled.constFind(source); known != handled.cend()) {
                sample.file = *known;
                continue;
            }
            const QString name = uniqueName(QFileInfo(source).fileName(), taken);
            handled.insert(source, name);
            const QString from = common::normalizePath(source);
            const QString to = common::normalizePath(pack_folder + name);
            const qint64 size = QFileInfo(source).size();
            total += size;
            // When a pack is saved over its own folder, a sample can already be in place. It must
            // not be listed then, but its size still counts in the total.
            if (from != to)
                copies.append({from, to, size});
            sample.file = name;
        }
    }

    QString coverName;
    const QFileInfo cover(pack_info.media.coverPath);
    const bool vendor = isVendorArtist(pack_info.media.artist);
    const bool generatedCover = vendor || pack_info.media.coverPath.isEmpty() || !cover.isFile();
    // The built-in picture replaces a missing or unset cover, and also the pack's own cover when
    // the artist matches isVendorArtist. It is saved directly into the folder, so neither the copy
    // list nor the total includes it.
    if (generatedCover) {
        QImage(QStringLiteral(":/sampler/QUAVEX_DefaultArtWork.png")).save(pack_folder + kCoverName, "PNG");
        coverName = kCoverName;
        if (vendor)
            pack_info.media.artist = QStringLiteral("QUAVEX");
    } else {
        coverName = cover.fileName();
        // Unlike a sample, the cover is listed even if it already lies in the pack folder;
        // saveFiles skips such a pair.
        copies.append({common::normalizePath(cover.filePath()), common::normalizePath(pack_folder + coverName),
                       cover.size()});
        total += cover.size();
    }

    const int descriptionSize = saveDJSToXML(pack_folder + kDescriptionName, pack_info.media, pack_info.samples,
                                             coverName, pack_info.quantization, pack_info.quantizationOn != 0,
                                             pack_info.defaultSampleType);
    // An export's folder is the temporary one made by start_pack, so it goes whether or not the
    // archive succeeded. A save's folder is the result itself and stays.
    if (pack_info.mode == 2) {
        const bool result = exportFiles(copies, total, generatedCover, descriptionSize);
        // Gone before the dialog hears the result. The removal unlinks links, never follows them.
        QDir(pack_folder).removeRecursively();
        emit UploadFinished(result);
        return;
    }
    emit UploadFinished(saveFiles(copies, total));
}

// Reports progress by bytes, not by files: with a total of 400, a first file of 100 gives 25
// percent. The first failed copy ends the save, and files copied before it stay in the folder.
bool PackThread::saveFiles(const QVector<Copy> &copies, qint64 total)
{
    qint64 sum = 0;
    for (const Copy &copy : copies) {
        // Removing the target first would delete the source if both were the same file.
        if (copy.source != copy.target) {
            // QFile::copy refuses to overwrite, so an older file of that name has to go first.
            QFile::remove(copy.target);
            if (!QFile::copy(copy.source, copy.target))
                return false;
        }
        sum += copy.size;
        // Files that are all empty give a total of 0, which must not become the divisor.
        if (total > 0)
            emit statusChanged(float(double(sum) / double(total) * 100.0));
    }
    return true;
}

// Samples are not gathered in the folder first: each entry points at the file's original place,
// and the copy's target only supplies its name in the archive.
bool PackThread::exportFiles(const QVector<Copy> &copies, qint64 total, bool generatedCover, qint64 descriptionSize)
{
    QVector<dbase::PackArchiveEntry> entries;
    // The source is a path on disk and takes the file system's encoding, while the name inside the
    // archive is UTF-8.
    const auto add = [&entries](const QString &source, const QString &name, qint64 size) {
        if (!source.isEmpty() && !name.isEmpty())
            entries.append({QFile::encodeName(source), name.toUtf8(), size});
    };
    for (const Copy &copy : copies)
        add(copy.source, QFileInfo(copy.target).fileName(), copy.size);
    // Adds what run() left out of the total: 1000 bytes of samples, 200 of description and 300 of
    // generated cover make 1500. A cover of the pack's own is already counted.
    qint64 all = total + descriptionSize;
    if (generatedCover) {
        const qint64 coverSize = QFileInfo(pack_folder + kCoverName).size();
        add(pack_folder + kCoverName, kCoverName, coverSize);
        all += coverSize;
    }
    add(pack_folder + kDescriptionName, kDescriptionName, descriptionSize);
    // The lambda captures nothing; the thread travels beside it as a plain QObject and is cast
    // back before emitting.
    dbase::ArchiveProgress progress{[](float percent, QObject *thread) {
                                        if (auto *self = qobject_cast<PackThread *>(thread))
                                            emit self->statusChanged(percent);
                                    },
                                    this};
    // The temporary wide string lives until the end of this full expression, so its pointer is
    // valid for the call but must not be kept.
    return dbase::createPackArchive(progress, archive_path.toStdWString().c_str(), entries, all);
}

// Builds the widgets for both uses and starts no thread; an export's caller must still call
// start_pack. The body has to read pack_info, since info has been moved from.
sample_pack_widget::sample_pack_widget(AUDIOPackInfo info, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , _labelInfo(new QLabel(tr("Sample pack name:"), this))
    , _packNameLineEdit(new QLineEdit(this))
    , _progressBar(new QProgressBar(this))
    , m_progressSpacer(new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum))
    , _confirmPushButton(new QPushButton(tr("Ok"), this))
    , _cancelButton(new QPushButton(tr("Cancel"), this))
    , pack_info(std::move(info))
{
    setWindowTitle(tr("Unpack Samples"));
    setFixedSize(346, 160);
    setStyleSheet(QLatin1String(dbase::kPackControlsStyle) + QLatin1String(kDialogStyle));
    _labelInfo->setObjectName(QStringLiteral("_labelInfo"));
    _packNameLineEdit->setObjectName(QStringLiteral("_packNameLineEdit"));
    _progressBar->setObjectName(QStringLiteral("_progressBar"));
    _confirmPushButton->setObjectName(QStringLiteral("_confirmPushButton"));
    _cancelButton->setObjectName(QStringLiteral("_cancelButton"));

    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QVBoxLayout;
    inner->setSpacing(0);
    inner->setSizeConstraint(QLayout::SetMinimumSize);
    outer->addLayout(inner);
    auto *nameRow = new QVBoxLayout;
    nameRow->setSpacing(15);
    nameRow->setContentsMargins(20, 15, 20, 15);
    QFont labelFont(QStringLiteral("Roboto Bold"));
    labelFont.setPixelSize(11);
    labelFont.setLetterSpacing(QFont::PercentageSpacing, 125);
    _labelInfo->setFont(labelFont);
    _labelInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _labelInfo->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    nameRow->addWidget(_labelInfo);
    _packNameLineEdit->setFixedSize(306, 28);
    _packNameLineEdit->setValidator(new QFNameValidator(_packNameLineEdit));
    nameRow->addWidget(_packNameLineEdit);
    inner->addLayout(nameRow);
    inner->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(4);
    line->setStyleSheet(QStringLiteral(
        "background-color: black; border-top: 1px solid #333333; border-bottom: 1px solid #333333;"));
    inner->addWidget(line);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(10);
    buttonRow->setContentsMargins(20, 15, 20, 15);
    _progressBar->setMinimumHeight(30);
    _progressBar->setRange(0, 100);
    _progressBar->setValue(0);
    _progressBar->setAlignment(Qt::AlignCenter);
    buttonRow->addWidget(_progressBar);
    // Fills the row while the progress bar is hidden, which keeps the buttons at the right. The
    // layout owns it; the pointer is kept so that showWorking can resize it.
    buttonRow->addItem(m_progressSpacer);
    _confirmPushButton->setFixedSize(90, 30);
    _cancelButton->setFixedSize(90, 30);
    buttonRow->addWidget(_confirmPushButton);
    buttonRow->addWidget(_cancelButton);
    buttonRow->addItem(new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Minimum));
    inner->addLayout(buttonRow);

    if (pack_info.mode == 1) {
        _progressBar->hide();
        _packNameLineEdit->setText(pack_info.media.title);
        connect(_confirmPushButton, &QPushButton::clicked, this, &sample_pack_widget::onAcceptButtonPressed);
        connect(_cancelButton, &QPushButton::clicked, this, &sample_pack_widget::onCancelButtonPressed);
    } else {
        showWorking();
    }
}

// Deleting the thread waits for its run to end, so closing the dialog early can block here.
// Without a thread the pointer is null and nothing happens.
sample_pack_widget::~sample_pack_widget()
{
    delete pack_thread;
}

void sample_pack_widget::showEvent(QShowEvent *)
{
    // The window system places the dialog.
}

void sample_pack_widget::showWorking()
{
    _cancelButton->hide();
    m_progressSpacer->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    _progressBar->show();
    _labelInfo->setText(tr("Please wait..."));
    _packNameLineEdit->hide();
    _confirmPushButton->hide();
    // A spacer resized after it joined a layout takes effect only once the layout is invalidated.
    if (layout())
        layout()->invalidate();
}

void sample_pack_widget::onAcceptButtonPressed()
{
    const QString name = _packNameLineEdit->text();
    // The pack's folder is a direct child of the samples folder; another name stays for the user to mend.
    pack_folder = dbase::packFolderPath(common::getSamplesPath(), name);
    if (pack_folder.isEmpty())
        return;
    if (QFileInfo::exists(pack_folder)) {
        QMessageBox box(this);
        box.setWindowTitle(tr("Unpack Samples"));
        box.setStyleSheet(QStringLiteral("QDialog {background:#000000;color:white;}"));
        box.setText(name + QStringLiteral(" already exists."));
        box.setStandardButtons(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        QPushButton *replace = box.addButton(tr("Replace"), QMessageBox::ActionRole);
        QPushButton *rename = box.addButton(tr("Rename"), QMessageBox::ActionRole);
        box.exec();
        // Rename returns to the open dialog so another name can be typed. Replace does not empty
        // the folder: saveFiles swaps files of the same name, and other samples there stay.
        if (box.clickedButton() == rename) {
            pack_folder.clear();
            return;
        }
        if (box.clickedButton() != replace) {
            // Nothing was written there: the window loads nothing.
            pack_folder.clear();
            done(0);
            return;
        }
    } else {
        // The folder must exist before the thread starts, as neither QFile::copy nor QImage::save
        // creates one.
        QDir().mkpath(pack_folder);
    }
    showWorking();
    // Must come before startThread, which copies pack_info into the thread; a later change would
    // not reach the description.
    pack_info.media.title = name;
    startThread(pack_folder, QString());
}

void sample_pack_widget::onCancelButtonPressed()
{
    done(0);
}

void sample_pack_widget::start_pack(const QString &archivePath)
{
    // A folder of our own in the shared temporary place, which the pack thread removes at its end.
    QTemporaryDir folder(QStandardPaths::writableLocation(QStandardPaths::TempLocation)
                         + QStringLiteral("/quavex.djz-XXXXXX"));
    // The folder object dies when this function returns, while the thread is still working;
    // automatic removal would take the folder away from under it.
    folder.setAutoRemove(false);
    if (!folder.isValid()) {
        // Shown once the caller has opened the dialog.
        QMetaObject::invokeMethod(this, [this] { UploadFinished(false); }, Qt::QueuedConnection);
        return;
    }
    // QTemporaryDir gives a path without a final separator, and the thread appends file names
    // directly. The pack_folder member stays empty, so pack_name() reports nothing for an export.
    startThread(folder.path() + QLatin1Char('/'), archivePath);
}

// A dialog runs at most one pack; a second call does nothing. archive_path and the connections are
// set before start(), since run() may read the one and emit through the others at once.
void sample_pack_widget::startThread(const QString &folder, const QString &archivePath)
{
    if (pack_thread)
        return;
    pack_thread = new PackThread(pack_info, folder);
    pack_thread->archive_path = archivePath;
    // The thread emits from run() while the dialog lives in the thread that made it, so Qt queues
    // these signals and the slots may touch widgets.
    connect(pack_thread, &PackThread::statusChanged, this, &sample_pack_widget::receiveUnpackProgress);
    connect(pack_thread, &PackThread::UploadFinished, this, &sample_pack_widget::UploadFinished);
    pack_thread->start(QThread::LowPriority);
}

void sample_pack_widget::receiveUnpackProgress(float status)
{
    _progressBar->setValue(int(status));
}

void sample_pack_widget::UploadFinished(bool status)
{
    if (status) {
        // The last reported value can be below 100, because samples already in place count in the
        // total but are not copied.
        _progressBar->setValue(_progressBar->maximum());
        done(1);
        return;
    }
    showPackError(this, tr("Error"), tr("Pack error!"), QString());
    done(0);
}

} // namespace dj
