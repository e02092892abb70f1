/*
 * Drives the library check page against a real library on disk and compares its labels, buttons
 * and progress bar with what the library then holds. The fixture stores five tracks and deletes
 * two of their files. A test then starts a job through a button or a direct call, waits until the
 * page stops working, and reads the result. Remove, analyse and relocate work on what a count
 * found, so their tests run count() first. Folder and file dialogs are answered by a script queued
 * before the click that opens them.
 */
#include "dbase/vplaylist_database.h"
#include "tests/dbase/fake_analysis_thread.h"
#include "tests/dbase/library_fixture.h"
#include "tests/support/file_dialog_answerer.h"
#include "tests/support/permissions_enforced.h"
#include "tests/support/wait_for.h"
#include "tests/support/worker_gate.h"
#include "view/browser/check_lib_widget.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

#include <atomic>
#include <memory>

namespace dj::test {
namespace {

using dbase::TrackField;
using dbase::TrackPtr;

// The check page over a library of five stored tracks: two whose files are
// gone ("gone-1.mp3" of 1 byte, "gone-2.mp3" of 2 bytes), one whose tags were
// never read, two analysed.
class CheckLibPage : public LibraryTest
{
protected:
    // The library must be open before track() stores records in it, and the page is made last,
    // over the finished library.
    void SetUp() override
    {
        LibraryTest::SetUp();
        openLibrary();
        track(QStringLiteral("fine-1.mp3"), 1, true);
        track(QStringLiteral("fine-2.mp3"), 1, true);
        track(QStringLiteral("unread.mp3"), 1, false);
        gone << track(QStringLiteral("gone-1.mp3"), 1, true)->absolutePath()
             << track(QStringLiteral("gone-2.mp3"), 2, true)->absolutePath();
        // The files go only after their records were made from them, so the records keep the sizes
        // 1 and 2 that relocation compares with.
        for (const QString &path : gone)
            QFile::remove(path);
        page = std::make_unique<view::CheckLibWidget>();
        page->resize(640, 300);
        page->show();
    }
    void TearDown() override
    {
        // The page goes first, while the library its jobs work on is still open.
        page.reset();
        LibraryTest::TearDown();
        FakeAnalysisThread::uninstall();
    }

    // Stores one track backed by a real file. The flag sets both the tags-read mark and a tempo,
    // so a track passed false has neither and is the one the count reports as not analysed.
    TrackPtr track(const QString &name, int bytes, bool analysed)
    {
        const QString path = writeFile(home().path(QStringLiteral("Music")), name, bytes);
        const auto record = TrackPtr::create(QFileInfo(path), false, false);
        record->tagsRead = analysed;
        record->setValue(TrackField::bpm, analysed ? QStringLiteral("124") : QString());
        library()->addTrackToCache(record->absolutePath(), record);
        library()->saveTrack(record);
        return record;
    }
    // Returns the absolute path, the key under which the library is asked for the track. The
    // content is filler, as the tests depend on the length alone; the file is closed on return, so
    // its full size is then on disk.
    static QString writeFile(const QString &folder, const QString &name, int bytes)
    {
        QDir().mkpath(folder);
        QFile file(folder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
        return QFileInfo(file).absoluteFilePath();
    }

    // The widget is looked up by object name, which must exist on the page: the pointer is used
    // unchecked.
    QString text(const char *name) const { return page->findChild<QLabel *>(QLatin1String(name))->text(); }
    bool shown(const char *name) const
    {
        // Visibility is taken relative to the page, so the answer does not depend on whether the
        // window itself is on screen.
        return page->findChild<QWidget *>(QLatin1String(name))->isVisibleTo(page.get());
    }
    void click(const char *name) { page->findChild<QPushButton *>(QLatin1String(name))->click(); }
    // Waits for the job to end and its result to show.
    bool finished()
    {
        return waitFor([this] { return !page->isWorking(); });
    }
    void count()
    {
        page->StartCountFilesToProcess();
        ASSERT_TRUE(finished());
    }

    // Old absolute paths of the missing files: index 0 is the 1-byte file, index 1 the 2-byte one.
    QStringList gone;
    std::unique_ptr<view::CheckLibWidget> page;
    FileDialogAnswerer dialogs;
};

TEST_F(CheckLibPage, TheCountShowsTheTracksNotAnalysedMissingAndInTheLibrary)
{
    page->StartCountFilesToProcess();
    // Read before the event loop runs again, so this is the busy state: the bar is up and the
    // numbers are hidden.
    EXPECT_TRUE(shown("busylabel"));
    EXPECT_TRUE(shown("progressBar"));
    EXPECT_FALSE(shown("label_22"));
    ASSERT_TRUE(finished());

    EXPECT_EQ(text("label_11"), QStringLiteral("1"));
    EXPECT_EQ(text("label_22"), QStringLiteral("2"));
    EXPECT_EQ(text("label_33"), QStringLiteral("5"));
    for (const char *name : {"label_1", "label_11", "label_2", "label_22", "label_3", "label_33", "checkAnalize",
                             "checkRemove", "checkRelocate"})
        EXPECT_TRUE(shown(name)) << name;
    for (const char *name : {"busylabel", "progressBar", "status"})
        EXPECT_FALSE(shown(name)) << name;
}

TEST_F(CheckLibPage, RemoveMissingTakesTheMissingTracksOutOfTheLibrary)
{
    count();
    click("checkRemove");
    ASSERT_TRUE(finished());

    EXPECT_EQ(text("busylabel"), QStringLiteral("2 missing file(s) removed."));
    // The total still shows the count made before the removal; a new count brings it to 5 - 2 = 3.
    EXPECT_EQ(text("label_33"), QStringLiteral("5"));
    for (const char *name : {"busylabel", "label_3", "label_33", "checkAnalize"})
        EXPECT_TRUE(shown(name)) << name;
    for (const char *name : {"label_2", "label_22", "checkRemove", "checkRelocate", "status", "progressBar"})
        EXPECT_FALSE(shown(name)) << name;
    EXPECT_EQ(library()->countLibraryTracks(), 3);
    for (const QString &path : gone)
        EXPECT_FALSE(library()->getTrack(path)) << path.toStdString();

    // Counting again reads the library afresh: nothing is missing any more, so the remove button
    // stays hidden.
    count();
    EXPECT_EQ(text("label_22"), QStringLiteral("0"));
    EXPECT_EQ(text("label_33"), QStringLiteral("3"));
    EXPECT_FALSE(shown("checkRemove"));
}

// The analysis takes the tracks the count found not analysed, once: a second needs a new count.
TEST_F(CheckLibPage, AnalyseTracksAnalysesWhatTheCountFound)
{
    count();
    click("checkAnalize");
    ASSERT_TRUE(finished());

    // Of the five tracks only unread.mp3 was stored without tags, hence one file.
    EXPECT_EQ(text("busylabel"), QStringLiteral("Analysis done. 1 file checked"));
    for (const char *name : {"busylabel", "label_2", "label_22", "label_3", "label_33", "checkRemove", "checkRelocate"})
        EXPECT_TRUE(shown(name)) << name;
    for (const char *name : {"label_1", "label_11", "checkAnalize", "progressBar", "status"})
        EXPECT_FALSE(shown(name)) << name;
}

// A file of the same size takes its track; one of another size is reported
// as refused, not counted, and leaves its track missing.
TEST_F(CheckLibPage, RelocateMovesTheTracksWhoseFilesItFindsAndReportsAFileOfAnotherSize)
{
    count();
    const QString moved = home().path(QStringLiteral("moved/deeper"));
    // Same name and same size, 1 byte, as the first missing track. The second file below has 5
    // bytes where its record says 2.
    const QString found = writeFile(moved, QStringLiteral("gone-1.mp3"), 1);
    writeFile(moved, QStringLiteral("gone-2.mp3"), 5);
    // The answer names the parent of the folder holding the files, so the search has to go down
    // into subfolders.
    dialogs.answer(home().path(QStringLiteral("moved")));
    click("checkRelocate");
    ASSERT_TRUE(finished());

    EXPECT_EQ(dialogs.captions(), QStringList{QStringLiteral("Save Path")});
    EXPECT_EQ(text("status"),
              QStringLiteral("Succeded to relocate 1 track(s)\nFound file : gone-2.mp3with wrong file size!"));
    // Two were missing and one was relocated, which leaves 1.
    EXPECT_EQ(text("label_22"), QStringLiteral("1"));
    for (const char *name : {"status", "label_22", "checkRemove", "checkRelocate", "checkAnalize"})
        EXPECT_TRUE(shown(name)) << name;
    const TrackPtr relocated = library()->getTrack(found);
    ASSERT_TRUE(relocated);
    // The record names its new place; its stored path follows when it is saved.
    EXPECT_EQ(relocated->value(TrackField::filepath), QFileInfo(found).absolutePath());
    // The relocated track is no longer found under its old path, while the refused one still is.
    EXPECT_FALSE(library()->getTrack(gone[0]));
    EXPECT_TRUE(library()->getTrack(gone[1]));
}

TEST_F(CheckLibPage, CancellingTheRelocationFolderStartsNothing)
{
    count();
    // No answer was queued, so the folder dialog is cancelled.
    click("checkRelocate");

    EXPECT_EQ(dialogs.captions(), QStringList{QStringLiteral("Save Path")});
    EXPECT_FALSE(page->isWorking());
    EXPECT_EQ(text("label_22"), QStringLiteral("2"));
    EXPECT_TRUE(shown("checkRelocate"));
    EXPECT_FALSE(shown("busylabel"));
}

// Back leaves at once, also while the library holds the job; a job asked for
// meanwhile runs once the held one has ended, and shows its own result.
TEST_F(CheckLibPage, BackNeverWaitsForTheJobAndALaterJobFollowsIt)
{
    WorkerGate gate;
    std::atomic<bool> held{false};
    std::atomic<int> counts{0};
    // A direct connection runs the lambda in the thread that emits, so the gate holds the job and
    // leaves the test's thread free to click.
    QObject::connect(
        library(), &dbase::VPlaylistDatabase::update_analize_progresbar, library(),
        [&](const QString &, int percent) {
            // A count passes 20 percent once, so these reports number the jobs that got that far.
            if (percent != 20)
                return;
            ++counts;
            // The exchange returns true from the second job on, so only the first is held.
            if (!held.exchange(true))
                gate.hold();
        },
        Qt::DirectConnection);
    QSignalSpy back(page.get(), &view::CheckLibWidget::back);

    page->StartCountFilesToProcess();
    ASSERT_TRUE(gate.waitUntilHeld());
    click("backButton");
    EXPECT_EQ(back.count(), 1);
    // Back has been signalled although the held job has not ended.
    EXPECT_TRUE(page->isWorking());

    // The second count is asked for while the first still sits in the gate, which opens only
    // afterwards.
    page->stopAnalysis();
    page->StartCountFilesToProcess();
    gate.open();
    ASSERT_TRUE(finished());
    // Two reports of 20 percent prove that the second job really ran, not just that the first one
    // finished.
    EXPECT_EQ(counts, 2);
    EXPECT_EQ(text("label_22"), QStringLiteral("2"));
    EXPECT_EQ(text("label_33"), QStringLiteral("5"));
}

TEST_F(CheckLibPage, BackStopsAReanalysisOfTheLibrary)
{
    // The fake must be in place before the reanalysis makes its workers.
    FakeAnalysisThread::install();
    QSignalSpy back(page.get(), &view::CheckLibWidget::back);
    page->ReanalyzeLib();
    // The workers are made before the first track is queued, on the page's worker.
    ASSERT_TRUE(waitFor([this] { return FakeAnalysisThread::queuedPaths().size() == library()->trackCount(); }));
    // Guards the front() below, which needs at least one worker.
    ASSERT_FALSE(FakeAnalysisThread::made().empty());
    EXPECT_TRUE(page->isWorking());
    EXPECT_TRUE(library()->isAnalysisPassRunning());

    click("backButton");
    EXPECT_EQ(back.count(), 1);
    ASSERT_TRUE(finished());
    EXPECT_EQ(FakeAnalysisThread::made().front()->stops, 1);
    // The pass may end a little after the page has stopped working, so this waits too.
    EXPECT_TRUE(waitFor([this] { return !library()->isAnalysisPassRunning(); }));
}

// Reanalysing four tracks: after the first reports 100 and the second 50, the bar shows the mean, 37.
TEST_F(CheckLibPage, TheReanalysisBarShowsTheMeanOverTheLibrary)
{
    FakeAnalysisThread::install();
    // Leaves four tracks, the divisor of the mean.
    library()->removeTrack(library()->getTrack(gone[1]));
    page->ReanalyzeLib();
    page->updatePB(QStringLiteral("a"), 100);
    page->updatePB(QStringLiteral("b"), 20);
    // A later report for a track replaces its earlier one: (100 + 50) / 4 = 37.5, shown as 37.
    // Adding up both reports of b would give 170 / 4 = 42.
    page->updatePB(QStringLiteral("b"), 50);
    EXPECT_EQ(page->findChild<QProgressBar *>(QStringLiteral("progressBar"))->value(), 37);
    page->stopAnalysis();
    EXPECT_TRUE(finished());
}

// ---- Bad input ----

TEST_F(CheckLibPage, ARelocationFolderThatCannotBeReadFindsNothingAndLosesNothing)
{
    PermissionsEnforced permissions;
    // Under an account that ignores permission bits, such as root, the folder would be readable
    // and the test would prove nothing.
    ASSERT_TRUE(permissions.holds());
    count();
    const QString locked = home().path(QStringLiteral("locked"));
    // This file fits the missing track by name and size, so the locked folder alone keeps it from
    // being found.
    writeFile(locked, QStringLiteral("gone-1.mp3"), 1);
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    dialogs.answer(locked);
    click("checkRelocate");
    ASSERT_TRUE(finished());
    // Access is given back so that the folder can be cleaned up.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    EXPECT_EQ(text("status"), QStringLiteral("Succeded to relocate 0 track(s)"));
    EXPECT_EQ(text("label_22"), QStringLiteral("2"));
    EXPECT_EQ(library()->countLibraryTracks(), 5);
    for (const QString &path : gone)
        EXPECT_TRUE(library()->getTrack(path)) << path.toStdString();
}

TEST_F(CheckLibPage, AnImportOfNoDatabaseOrOfNoFileAddsNothing)
{
    // 300 bytes of the letter x, which is no database file.
    const QString broken = writeFile(home().path(QStringLiteral("other")), QStringLiteral("broken.db"), 300);
    // The null string stands for a dialog closed without a choice; both answers must end in the
    // same message.
    for (const QString &answer : {broken, QString()}) {
        SCOPED_TRACE(answer.toStdString());
        dialogs.answer(answer);
        page->importLibrary();
        ASSERT_TRUE(finished());
        EXPECT_EQ(text("busylabel"), QStringLiteral("Import done. 0 files added to database"));
        EXPECT_EQ(library()->countLibraryTracks(), 5);
    }
    // The captions add up over both rounds, so the dialog was opened once in each.
    EXPECT_EQ(dialogs.captions(), (QStringList{QStringLiteral("Database to import"), QStringLiteral("Database to import")}));
}

} // namespace
} // namespace dj::test
