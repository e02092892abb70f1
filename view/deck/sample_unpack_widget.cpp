/*
 * Unpacks a sample pack archive into a folder under the samples folder, then sends the requested
 * action with its text pointing at the unpacked description. The first show queues start(), which
 * derives the folder from the archive's name, asks before overwriting, and launches the worker
 * thread. Progress and result come back as signals. UploadFinished is the common end for success
 * and failure, including the cases where no thread was needed; declining to overwrite closes the
 * dialog directly. The action, channel and value wait in the dialog until then.
 */
#include "view/deck/sample_unpack_widget.h"

#include "common/app_folders.h"
#include "common/text_utils.h"
#include "dbase/sample_pack_archive.h"

#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QVBoxLayout>

namespace dj {

namespace {

const char *const kDialogStyle =
    "QDialog {background: #000000; border-width: 4px;}"
    "QLabel {font-weight: bold; color: #E6E6E6;}"
    "QPushButton {border-image: url(:/closeDialog/res/btn_normal.png); width: 120px; height: 23px;}"
    "QPushButton:disabled {border-image: url(:/closeDialog/res/btn_disabled.png);}"
    "QPushButton:hover {border-image: url(:/closeDialog/res/btn_hover.png);}"
    "QPushButton:pressed {border-image: url(:/closeDialog/res/btn_pressed.png);}"
    "QPushButton::menu-indicator {image: none;}"
    "QProgressBar {border: 1px solid grey; border-radius: 2px; text-align: center;}"
    "QProgressBar::chunk {background-color: #05B8CC; width: 10px;}";

const char *const kBoxButtons =
    "QPushButton {border-image: url(:/closeDialog/res/btn_normal.png); width: 75px; height: 23px; color: #ffffff;}"
    "QPushButton:disabled {border-image: url(:/closeDialog/res/btn_disabled.png);}"
    "QPushButton:hover {border-image: url(:/closeDialog/res/btn_hover.png);}"
    "QPushButton:pressed {border-image: url(:/closeDialog/res/btn_pressed.png);}";

// The context comes back as a plain QObject; the cast recovers the thread, and a null or foreign
// object is ignored.
void unpackProgressCallback(float progress, QObject *thread)
{
    if (auto *self = qobject_cast<UnpackThread *>(thread))
        emit self->statusChanged(progress);
}

} // namespace

UnpackThread::UnpackThread(QString archivePath, QString targetFolder)
    : archive_path(std::move(archivePath)), target_folder(std::move(targetFolder))
{
}

// Waits here because run() reads archive_path and target_folder, which are destroyed right after
// this body.
UnpackThread::~UnpackThread()
{
    wait();
}

void UnpackThread::run()
{
    const qint64 size = QFileInfo(archive_path).size();
    dbase::ArchiveProgress progress{unpackProgressCallback, this};
    emit UploadFinished(dbase::extractPackArchiveInto(progress, archive_path, target_folder, size));
}

// archive_path copies value.text before request_value moves value away. Members are initialised in
// the order the class declares them, so archive_path must stay declared ahead of request_value.
sample_unpack_widget::sample_unpack_widget(int action, int channel, control_value value, bool skipQuestion,
                                           QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , verticalLayoutWidget(new QWidget(this))
    , labelWait(new QLabel(tr("Please wait ..."), verticalLayoutWidget))
    , progressBar(new QProgressBar(verticalLayoutWidget))
    , archive_path(value.text)
    , request_value(std::move(value))
    , request_channel(channel)
    , request_action(action)
    , skip_question(skipQuestion)
{
    // Closing, also through done(), deletes the dialog, so it must be created with new and not
    // used by its caller afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Unpack Samples"));
    setFixedSize(558, 118);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setStyleSheet(QLatin1String(kDialogStyle));
    verticalLayoutWidget->setObjectName(QStringLiteral("verticalLayoutWidget"));
    // The layout belongs to this inner widget, not to the dialog, so its place is set by hand: 9 +
    // 541 = 550 of 558 leaves 8 pixels at the right, and 9 + 101 = 110 of 118 leaves 8 below.
    verticalLayoutWidget->setGeometry(9, 9, 541, 101);
    auto *layout = new QVBoxLayout(verticalLayoutWidget);
    layout->setObjectName(QStringLiteral("verticalLayout_2"));
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->setContentsMargins(0, 0, 0, 0);
    labelWait->setObjectName(QStringLiteral("labelWait"));
    labelWait->setAlignment(Qt::AlignCenter);
    labelWait->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(labelWait);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setMinimumHeight(30);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setAlignment(Qt::AlignCenter);
    progressBar->setOrientation(Qt::Horizontal);
    layout->addWidget(progressBar);
}

// Blocks until a running extraction ends; with no thread started the pointer is null and the
// delete does nothing.
sample_unpack_widget::~sample_unpack_widget()
{
    delete unpack_thread;
}

void sample_unpack_widget::showEvent(QShowEvent *)
{
    // The window system places the dialog; the work starts on the first show.
    if (unpack_thread)
        return;
    // Queued so that the show event finishes first: start() may open a question box or close the
    // dialog at once.
    QMetaObject::invokeMethod(this, &sample_unpack_widget::start, Qt::QueuedConnection);
}

void sample_unpack_widget::start()
{
    // Two shows before the first queued call runs would queue start() twice; the second call stops
    // here.
    if (unpack_thread)
        return;
    // The name ends at its first dot: "Drums.v2.djz" gives the folder name "Drums".
    const QString baseName = QFileInfo(archive_path).fileName().section(QLatin1Char('.'), 0, 0);
    // The folder is always a direct child of the samples folder: a name that
    // is no folder name there fails the import.
    const QString folder = dbase::packFolderPath(common::getSamplesPath(), baseName);
    if (folder.isEmpty()) {
        UploadFinished(false);
        return;
    }
    if (QFileInfo::exists(folder)) {
        target_folder = folder;
        // Skipping the question means using the folder that is already there, not overwriting it:
        // nothing is unpacked, and the action is sent for the existing pack.
        if (skip_question) {
            UploadFinished(true);
            return;
        }
        QMessageBox box(QMessageBox::NoIcon, tr("Unpack Samples"),
                        baseName + QStringLiteral(" already exists. Do you want to overwrite it?"),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setEscapeButton(QMessageBox::No);
        box.setStyleSheet(QStringLiteral("QDialog {background: #000000;} QLabel {color: #ffffff;}")
                          + QLatin1String(kBoxButtons));
        // Escape counts as No. The dialog then closes with 0 and sends no action.
        if (box.exec() != QMessageBox::Yes) {
            done(0);
            return;
        }
    }
    // The folder comes only with an archive that unpacked whole.
    target_folder = folder;
    unpack_thread = new UnpackThread(archive_path, target_folder);
    // Connected before the start so that no early signal is lost. The thread emits from run(), so
    // Qt queues the calls into the dialog's own thread.
    connect(unpack_thread, &UnpackThread::statusChanged, this, &sample_unpack_widget::receiveUnpackProgress);
    connect(unpack_thread, &UnpackThread::UploadFinished, this, &sample_unpack_widget::UploadFinished);
    unpack_thread->start(QThread::LowPriority);
}

void sample_unpack_widget::receiveUnpackProgress(float status)
{
    progressBar->setValue(int(status));
}

void sample_unpack_widget::UploadFinished(bool status)
{
    if (status) {
        progressBar->setValue(progressBar->maximum());
        control_value value = request_value;
        // The file name is appended directly, so target_folder must end with a separator. The rest
        // of the request goes out as it came in.
        value.text = target_folder + QStringLiteral("default.djs");
        // Sent before done(), which sets off the dialog's deletion.
        emit send_ui_action(UIActionEnum(request_action), request_channel, value);
        done(1);
        return;
    }
    showPackError(this, tr("Error"), tr("Unpack error!"), QLatin1String(kBoxButtons));
    // After a failure the dialog closes with 0, and the requested action is not sent.
    done(0);
}

} // namespace dj
