/*
 * Drives the library check page as a small state machine around one worker. Each action sets the
 * page to its working look with showJobState and then hands the job to startJob, which starts it
 * or keeps it waiting. While it runs, signals of the library feed the progress bar and texts; when
 * it ends, analizeFinished either starts the waiting job or lets showResult read the worker's
 * lists and counts. Those lists also decide which action buttons appear, so they are read between
 * jobs and cleared once their entries are dealt with.
 */
#include "view/browser/check_lib_widget.h"

#include "common/dialog_styles.h"
#include "dbase/analize_database_thread.h"
#include "dbase/vplaylist_database.h"
#include "platform/runtime_assert.h"
#include "ui_check_lib_widget.h"

#include <QFileDialog>
#include <QPainter>
#include <QStyleOption>

#include <algorithm>
#include <utility>

namespace dj::view {

using dbase::LibraryJob;

namespace {

const char LabelSheet[] = "QLabel {font-family: \"roboto\"; font-size: 13px;color: #b3b3b3;}";
// Used on the status label while missing tracks are being removed; RemovedSheet takes its place
// when that job ends.
const char RemovingSheet[] = "QLabel { background-color : black; color : white; }";
const char RemovedSheet[] =
    "QLabel {background-color: qlineargradient(x1:0,y1:1,x2:1,y2:1, stop:0 #499EB5, stop:1 #1C1A1E) ; "
    "margin-right:4px; margin-left:4px; padding-left: 2px;}";
const char ProgressSheet[] = "QProgressBar::chunk {background-color: #05B8CC; width: 10px; }QProgressBar {border: "
                             "1px solid grey; border-radius: 2px; text-align: center; color: white;}";

// White text over transparent mid tones.
QPalette labelPalette(QPalette palette)
{
    // All three groups are set so that the colours stay the same when the window loses focus or a
    // label is disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, QPalette::WindowText, Qt::white);
        for (const QPalette::ColorRole role : {QPalette::Midlight, QPalette::Dark, QPalette::Mid})
            palette.setBrush(group, role, Qt::transparent);
    }
    return palette;
}

} // namespace

// The worker is built from the library pointer, so library must stay declared before worker in the
// class. The worker is also declared after ui and is therefore destroyed before it.
CheckLibWidget::CheckLibWidget(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::CheckLibWidget>())
    , library(dbase::VPlaylistDatabase::instance())
    , worker(std::make_unique<dbase::AnalizeDatabaseThread>(library))
{
    ui->setupUi(this);
    const QPalette palette = labelPalette(ui->busylabel->palette());
    // The palette goes to every label on the page, while the style sheet below goes to five named
    // ones; the count labels label_11, label_22 and label_33 are not among them.
    for (QLabel *label : findChildren<QLabel *>())
        label->setPalette(palette);
    for (QLabel *label : {ui->busylabel, ui->label_1, ui->label_2, ui->label_3, ui->status})
        label->setStyleSheet(QLatin1String(LabelSheet));
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setStyleSheet(QLatin1String(common::darkButtonStyle));
    ui->progressBar->setStyleSheet(QLatin1String(ProgressSheet));
    // Before the first job: the counts of none, nothing to do.
    for (QWidget *widget : std::initializer_list<QWidget *>{ui->busylabel, ui->status, ui->progressBar,
                                                             ui->checkAnalize, ui->checkRemove, ui->checkRelocate})
        widget->hide();
    setAutoFillBackground(true);

    connect(library, &dbase::VPlaylistDatabase::update_analize_progresbar, this, &CheckLibWidget::updatePB);
    connect(library, &dbase::VPlaylistDatabase::update_status, this, &CheckLibWidget::updatestatus);
    connect(worker.get(), &dbase::AnalizeDatabaseThread::jobFinished, this, &CheckLibWidget::analizeFinished);
}

// The worker's own destructor stops its job and waits for the end.
CheckLibWidget::~CheckLibWidget() = default;

// The waiting job is dropped first, otherwise the end of the stopped job would start it. The
// working flag stays set until analizeFinished handles that end, so isWorking can still be true
// after this call.
void CheckLibWidget::stopAnalysis()
{
    pendingJob = 0;
    worker->stop();
}

// A plain QWidget subclass does not draw a style sheet background by itself; painting the
// PE_Widget primitive makes it do so.
void CheckLibWidget::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

// Shows or hides the three captions together with their three counts.
void CheckLibWidget::setGridVisible(bool visible)
{
    for (QLabel *label : {ui->label_1, ui->label_11, ui->label_2, ui->label_22, ui->label_3, ui->label_33})
        label->setVisible(visible);
}

// Hiding the action buttons first keeps the user from starting another action from them during the
// job. The texts and the progress value are reset here, so call it before startJob, whose job may
// report progress soon after.
void CheckLibWidget::showJobState(int kind)
{
    for (QWidget *button : {ui->checkAnalize, ui->checkRemove, ui->checkRelocate})
        button->hide();
    setGridVisible(false);
    switch (kind) {
    case dbase::CountJob:
        ui->busylabel->setText(tr("Working..."));
        ui->busylabel->show();
        ui->status->hide();
        ui->progressBar->setValue(0);
        ui->progressBar->show();
        break;
    case dbase::AnalyseJob:
    case dbase::ReanalyseAllJob:
    case dbase::ImportJob:
        ui->progressBar->show();
        ui->busylabel->setText(tr("Working..."));
        ui->busylabel->show();
        ui->status->clear();
        // Re-analysing everything keeps the status label hidden; updatePB still writes to it, but
        // the bar shows the overall progress.
        ui->status->setVisible(kind != dbase::ReanalyseAllJob);
        ui->progressBar->setValue(0);
        break;
    case dbase::RemoveMissingJob:
        ui->status->setStyleSheet(QLatin1String(RemovingSheet));
        ui->status->setText(tr("Removing missing tracks : "));
        ui->status->show();
        ui->progressBar->show();
        ui->progressBar->setValue(0);
        break;
    case dbase::RelocateJob:
        // Uses the relocation counters, so they must be set beforehand; with 12 missing files it
        // starts as 0 of 12.
        ui->busylabel->setText(
            tr("Working... succeded to relocate %1 track(s) of %2").arg(relocatedCount).arg(missingAtStart));
        ui->busylabel->show();
        ui->status->clear();
        ui->status->show();
        break;
    default:
        break;
    }
}

// There is one waiting place, and a newer request replaces an older one together with its
// argument. If analysing and then removing are asked for during a count, only the removal follows.
void CheckLibWidget::startJob(int kind, const QString &argument)
{
    pendingJob = kind;
    pendingArgument = argument;
    if (!working)
        startPendingJob();
}

// Call it only when no job is running. The argument reaches the worker here rather than in
// startJob, so a running job's folder or file is not changed under it. Emptying the waiting place
// before the start keeps the same job from being started again when it ends.
void CheckLibWidget::startPendingJob()
{
    const int kind = std::exchange(pendingJob, 0);
    if (kind == dbase::RelocateJob)
        worker->relocationFolder = pendingArgument;
    else if (kind == dbase::ImportJob)
        worker->importFile = pendingArgument;
    working = true;
    worker->startJob(kind);
}

void CheckLibWidget::StartCountFilesToProcess()
{
    showJobState(dbase::CountJob);
    startJob(dbase::CountJob);
}

void CheckLibWidget::checkAnalizeClicked()
{
    showJobState(dbase::AnalyseJob);
    startJob(dbase::AnalyseJob);
}

void CheckLibWidget::checkRemoveClicked()
{
    showJobState(dbase::RemoveMissingJob);
    startJob(dbase::RemoveMissingJob);
}

void CheckLibWidget::checkRelocateClicked()
{
    relocatedCount = 0;
    relocationRefusals.clear();
    // Taken before the job can change the list, as the fixed total for the progress text.
    missingAtStart = worker->missing.size();
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Save Path"), QStringLiteral("./"),
                                                             QFileDialog::ShowDirsOnly);
    // A cancelled dialog leaves the page as it was, because the working look is set only after
    // this check.
    if (folder.isEmpty())
        return;
    showJobState(dbase::RelocateJob);
    startJob(dbase::RelocateJob, folder);
}

void CheckLibWidget::ReanalyzeLib()
{
    // The totals of an earlier run must go before new reports arrive, or their percentages would
    // count into the new average.
    fileProgress.clear();
    progressSum = 0;
    trackTotal = library->trackCount();
    showJobState(dbase::ReanalyseAllJob);
    startJob(dbase::ReanalyseAllJob);
}

void CheckLibWidget::importLibrary()
{
    showJobState(dbase::ImportJob);
    // A cancelled dialog imports nothing and says so.
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Database to import"), QStringLiteral("./"),
                                                      QStringLiteral("*.db"));
    startJob(dbase::ImportJob, file);
}

// During a relocation, 100 percent marks one file as handled, and the text tells whether it was
// refused or relocated. Refusals are collected for the final report, successes are counted, and
// other reports just show their text.
void CheckLibWidget::updatePB(QString status, int procent)
{
    const int job = worker->job();
    if (job == dbase::RelocateJob && procent == 100 && dbase::VPlaylistDatabase::isRelocationRefusal(status)) {
        relocationRefusals.append(status);
        ui->status->setText(status);
    } else if (job == dbase::RelocateJob && procent == 100) {
        ++relocatedCount;
        ui->busylabel->setText(
            tr("Working... succeded to relocate %1 track(s) of %2").arg(relocatedCount).arg(missingAtStart));
    } else {
        ui->status->setText(status);
    }
    int value = procent;
    if (job == dbase::ReanalyseAllJob) {
        // Keeps the sum of the latest percentage of each file by adding only the change, so
        // several files can progress at once. With 4 tracks, a first file at 50 gives 50 / 4 = 12;
        // at 100 it gives 25; a second file at 40 then makes 140 / 4 = 35. The old value has to be
        // read before the insert replaces it.
        progressSum += procent - fileProgress.value(status, 0);
        fileProgress.insert(status, procent);
        // With no tracks there is nothing to average, and the division below would be by zero.
        if (trackTotal == 0)
            return;
        value = progressSum / trackTotal;
    }
    ui->progressBar->setValue(value);
}

// General messages go to the busy label, which leaves the status label to the texts from updatePB.
void CheckLibWidget::updatestatus(QString status)
{
    ui->busylabel->setText(status);
}

void CheckLibWidget::analizeFinished()
{
    // Asking takes the worker's lock, after which its lists are the page's again.
    if (!QUAVEX_ASSERT(!worker->isBusy()))
        return;
    // Cleared before the waiting job is looked at, since startPendingJob sets it again. When a job
    // was waiting, the result of the ended one is not shown.
    working = false;
    if (pendingJob != 0) {
        startPendingJob();
        return;
    }
    // While the library is still busy, the page keeps its working look and shows no result.
    if (library->isBusy())
        return;
    showResult(worker->job());
}

// Reads the list as it is now, so showResult calls it after any clearing.
void CheckLibWidget::showAnalyseButton()
{
    ui->checkAnalize->setVisible(!worker->toAnalyse.isEmpty());
}

void CheckLibWidget::showMissingButtons()
{
    const bool missing = !worker->missing.isEmpty();
    ui->checkRemove->setVisible(missing);
    ui->checkRelocate->setVisible(missing);
}

// The number in a message often comes from a worker list, so each case builds its text before
// clearing that list. showJobState hid the grid and the buttons, so a case has to show again
// whatever still applies.
void CheckLibWidget::showResult(int kind)
{
    const QString analysed = QStringLiteral("Analysis done. %1 file checked");
    switch (kind) {
    case dbase::CountJob:
        ui->label_11->setText(QString::number(worker->toAnalyse.size()));
        ui->label_22->setText(QString::number(worker->missing.size()));
        ui->label_33->setText(QString::number(worker->count));
        ui->busylabel->hide();
        ui->progressBar->hide();
        ui->status->hide();
        setGridVisible(true);
        showAnalyseButton();
        showMissingButtons();
        break;
    case dbase::AnalyseJob:
        ui->busylabel->setText(analysed.arg(worker->toAnalyse.size()));
        worker->toAnalyse.clear();
        ui->busylabel->show();
        ui->progressBar->hide();
        ui->status->hide();
        // The first pair stays hidden, as its count of unanalysed tracks no longer holds.
        for (QLabel *label : {ui->label_2, ui->label_22, ui->label_3, ui->label_33})
            label->show();
        showMissingButtons();
        break;
    case dbase::RemoveMissingJob:
        ui->busylabel->setText(QStringLiteral("%1 missing file(s) removed.").arg(worker->missing.size()));
        // Clearing the list keeps the remove and relocate buttons from coming back for tracks
        // already dealt with.
        worker->missing.clear();
        ui->busylabel->show();
        ui->progressBar->hide();
        ui->status->setPalette(labelPalette(ui->status->palette()));
        ui->status->setStyleSheet(QLatin1String(RemovedSheet));
        ui->status->hide();
        ui->label_3->show();
        ui->label_33->show();
        showAnalyseButton();
        break;
    case dbase::RelocateJob:
        // The count is read again because the job may have changed the list; the other two counts
        // keep their earlier text.
        ui->label_22->setText(QString::number(worker->missing.size()));
        ui->busylabel->hide();
        ui->progressBar->hide();
        showAnalyseButton();
        showMissingButtons();
        setGridVisible(true);
        // The files found with another size stay missing, and say so under the count.
        ui->status->setText((QStringList(tr("Succeded to relocate %1 track(s)").arg(relocatedCount))
                             + relocationRefusals)
                                .join(QLatin1Char('\n')));
        ui->status->show();
        break;
    case dbase::ReanalyseAllJob:
        // This job covers the whole library, so the number is the library's track count and not
        // the size of toAnalyse.
        ui->busylabel->setText(analysed.arg(library->trackCount()));
        worker->toAnalyse.clear();
        ui->busylabel->show();
        ui->progressBar->hide();
        ui->status->hide();
        showMissingButtons();
        break;
    case dbase::ImportJob:
        // A library that cannot be imported (paths of a removable volume) added nothing.
        ui->busylabel->setText(
            QStringLiteral("Import done. %1 files added to database").arg(std::max(worker->count, 0)));
        // No action button or count is shown after an import; a new count job brings them back.
        worker->toAnalyse.clear();
        ui->busylabel->show();
        ui->progressBar->hide();
        ui->status->hide();
        break;
    default:
        break;
    }
}

// Leaves the page without waiting for the job to end, so a stopped job may still report its end
// afterwards.
void CheckLibWidget::CloseCheckLibPanel()
{
    stopAnalysis();
    emit back();
}

} // namespace dj::view
