// Saving and exporting a deck's sample pack: the pack thread gives every
// sample file a unique bare name, a cover and a description; a save copies
// the files into the pack's folder, an export packs them into one archive.

#include "common/app_folders.h"
#include "dbase/sample_pack_file.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"
#include "view/deck/sample_pack_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <vector>

namespace {

// Makes the folders above the file too. An existing file is overwritten, so a loop may ask for the
// same path again. The size tells apart files that share a bare name.
QString makeFile(const QString &path, int size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(size, 'x'));
    return path;
}

// The title drops just the last suffix: loop.120.wav gives loop.120.
dj::PackSample sample(const QString &path)
{
    dj::PackSample record;
    record.title = QFileInfo(path).completeBaseName();
    record.file = path;
    return record;
}

// A pack of deck 3: kick.wav from three folders, loop.120.wav from two, and
// the first kick again in another cell.
dj::AUDIOPackInfo packOf(const dj::test::TempHome &home, int mode)
{
    dj::AUDIOPackInfo pack;
    // The tests pass 1 for a save into a folder and 2 for an export into an archive.
    pack.mode = mode;
    pack.media.title = QStringLiteral("Deck 3 samples");
    const QString kick = makeFile(home.path(QStringLiteral("a/kick.wav")), 300);
    pack.samples = {{sample(kick), sample(makeFile(home.path(QStringLiteral("b/kick.wav")), 200)),
                     sample(makeFile(home.path(QStringLiteral("c/kick.wav")), 100)), dj::PackSample()},
                    {sample(makeFile(home.path(QStringLiteral("a/loop.120.wav")), 50)),
                     sample(makeFile(home.path(QStringLiteral("b/loop.120.wav")), 60)), sample(kick), dj::PackSample()}};
    return pack;
}

// Flattens the cells sampler by sampler. Empty cells stay as empty strings, so the positions line
// up with kPackNames.
QStringList filesOf(const QVector<QVector<dj::PackSample>> &samples)
{
    QStringList files;
    for (const QVector<dj::PackSample> &sampler : samples) {
        for (const dj::PackSample &cell : sampler)
            files.append(cell.file);
    }
    return files;
}

// The names expected for packOf, in cell order. The number goes before the first dot, so the
// second loop.120.wav becomes loop_1.120.wav. The first kick in its second cell is the same file
// and shares kick.wav instead of getting a fourth name.
const QStringList kPackNames = {QStringLiteral("kick.wav"), QStringLiteral("kick_1.wav"), QStringLiteral("kick_2.wav"),
                                QString(), QStringLiteral("loop.120.wav"), QStringLiteral("loop_1.120.wav"),
                                QStringLiteral("kick.wav"), QString()};

// The pack's texts and cover name as the description in folder gives them.
struct Description
{
    dj::AudioMediaInfo info;
    QString cover;
};

// The folder must end in a slash, as the file name is simply appended. A failed read is reported
// and gives whatever was filled so far; ASSERT_TRUE can't be used in a function that returns a
// value.
Description describedIn(const QString &folder)
{
    Description description;
    float quant = 0.0f;
    bool quantOn = false;
    int type = 0;
    EXPECT_TRUE(dj::getDJSFromXML(folder + QStringLiteral("default.djs"), description.info, description.cover, quant,
                                  quantOn, type));
    return description;
}

// Runs a pack thread to its end; its result. The result comes through Qt's
// queue to this thread: a QSignalSpy would take it on the pack thread and fill
// its list there, unseen by the race checker behind QThread::wait.
bool runThread(dj::PackThread &thread)
{
    QObject receiver;
    std::vector<bool> results;
    // The receiver lives on this thread, so the queued call touches results here and needs no
    // lock.
    QObject::connect(&thread, &dj::PackThread::UploadFinished, &receiver,
                     [&results](bool result) { results.push_back(result); }, Qt::QueuedConnection);
    thread.start();
    EXPECT_TRUE(thread.wait(dj::test::patienceMs()));
    EXPECT_TRUE(dj::test::waitFor([&results] { return !results.empty(); }));
    // Delivers any result still queued, so that a thread reporting twice is caught by the size
    // check below.
    QCoreApplication::sendPostedEvents(&receiver);
    return results.size() == 1 && results.front();
}

// Lists name and size in the order the entries lie in the archive, which the export test compares.
// An archive that can't be opened gives an empty list.
std::vector<std::pair<QString, qint64>> archiveEntries(const QString &path)
{
    std::vector<std::pair<QString, qint64>> entries;
    struct archive *reader = archive_read_new();
    archive_read_support_format_all(reader);
    archive_read_support_filter_all(reader);
    if (archive_read_open_filename(reader, QFile::encodeName(path).constData(), 10240) == ARCHIVE_OK) {
        archive_entry *entry = nullptr;
        // The entry belongs to the reader and is reused for the next header, so its name is copied
        // right away.
        while (archive_read_next_header(reader, &entry) == ARCHIVE_OK)
            entries.emplace_back(QString::fromUtf8(archive_entry_pathname(entry)), archive_entry_size(entry));
    }
    archive_read_free(reader);
    return entries;
}

// Clicks the button named text of the next message box that opens.
void answerNextBox(const QString &text, QString *shown)
{
    // On the heap, as it must outlive this function; it deletes itself after the answer.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, text, shown] {
        // Null or another dialog means that the box isn't up yet, and the timer tries again 10 ms
        // later.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        *shown = box->text();
        for (QAbstractButton *button : box->buttons()) {
            // The button is matched by its exact text. If none matches, the box stays open and the
            // waiting click doesn't return.
            if (button->text() == text)
                button->click();
        }
        timer->deleteLater();
    });
    timer->start(10);
}

} // namespace

TEST(SamplePackSave, SamplesGetUniqueNamesAndTheCoverAndDescriptionLieBeside)
{
    dj::test::TempHome home;
    const QString folder = home.path(QStringLiteral("pack/"));
    QDir().mkpath(folder);
    dj::AUDIOPackInfo pack = packOf(home, 1);
    // The vendor's name in odd capitals: the match ignores case, and the description carries
    // another artist instead, as checked below.
    pack.media.artist = QStringLiteral("loopMASTERS");
    dj::PackThread thread(pack, folder);
    ASSERT_TRUE(runThread(thread));

    for (const QString &name : kPackNames) {
        if (!name.isEmpty()) {
            EXPECT_TRUE(QFileInfo::exists(folder + name)) << name.toStdString();
        }
    }
    // 200 bytes is the size of b/kick.wav, so the second name holds the second file and not
    // another copy of the first.
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("kick_1.wav")).size(), 200);
    EXPECT_EQ(QImage(folder + QStringLiteral("cover.png")).size(), QSize(600, 600));
    QVector<QVector<dj::PackSample>> read;
    ASSERT_TRUE(dj::getSamplerFromXML(folder + QStringLiteral("default.djs"), read));
    EXPECT_EQ(filesOf(read), kPackNames);
    const Description description = describedIn(folder);
    EXPECT_EQ(description.info.artist, QStringLiteral("QUAVEX"));
    EXPECT_EQ(description.cover, QStringLiteral("cover.png"));
}

TEST(SamplePackSave, ThePacksOwnCoverIsCopiedUnlessTheArtistIsTheVendor)
{
    dj::test::TempHome home;
    // The vendor's name counts without its last letter too, but not with a further word behind it.
    // An empty artist is no match and keeps the pack's own cover.
    const struct
    {
        const char *artist;
        const char *cover;
    } cases[] = {{"Loopmasters Ltd", "art.jpg"}, {"Loopmaster", "cover.png"}, {"", "art.jpg"}};
    int run = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.artist);
        // A folder for each run, so a cover left by an earlier case can't satisfy a later one.
        const QString folder = home.path(QStringLiteral("pack%1/").arg(++run));
        QDir().mkpath(folder);
        dj::AUDIOPackInfo pack = packOf(home, 1);
        pack.media.artist = QLatin1String(c.artist);
        // The cover is 40 bytes of x and no real image, so it has to be copied as a file, without
        // decoding.
        pack.media.coverPath = makeFile(home.path(QStringLiteral("covers/art.jpg")), 40);
        dj::PackThread thread(pack, folder);
        ASSERT_TRUE(runThread(thread));
        EXPECT_EQ(describedIn(folder).cover, QLatin1String(c.cover));
        EXPECT_TRUE(QFileInfo::exists(folder + QLatin1String(c.cover)));
    }
}

TEST(SamplePackSave, AVanishedSampleFailsTheSave)
{
    dj::test::TempHome home;
    const QString folder = home.path(QStringLiteral("pack/"));
    QDir().mkpath(folder);
    dj::AUDIOPackInfo pack = packOf(home, 1);
    // This path is never created. It takes the second cell, after one that can be copied.
    pack.samples[0][1].file = home.path(QStringLiteral("gone/snare.wav"));
    dj::PackThread thread(pack, folder);
    EXPECT_FALSE(runThread(thread));
    // A failed save doesn't remove what it copied before the failure.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("kick.wav")));
}

TEST(SamplePackExport, TheArchiveHoldsTheSamplesCoverAndDescriptionAndTheFolderGoes)
{
    dj::test::TempHome home;
    const QString archive = home.path(QStringLiteral("Desktop/Deck 3 samples.djz"));
    QDir().mkpath(QFileInfo(archive).absolutePath());
    dj::sample_pack_widget dialog(packOf(home, 2), nullptr);
    // An export has its target already and doesn't ask for a name. isVisibleTo() is needed because
    // the dialog isn't shown yet, when isVisible() would be false for any child.
    EXPECT_FALSE(dialog.findChild<QLineEdit *>(QStringLiteral("_packNameLineEdit"))->isVisibleTo(&dialog));
    // Set up before the pack starts, so that the end can't be missed.
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.start_pack(archive);
    dialog.open();
    ASSERT_TRUE(dj::test::waitForSignals(finished));
    EXPECT_EQ(finished.front().front().toInt(), 1);

    // The order is part of the check: samples in cell order, then cover and description. kick.wav
    // is packed once though two cells use it, and empty cells add nothing.
    std::vector<QString> names;
    for (const auto &entry : archiveEntries(archive))
        names.push_back(entry.first);
    const std::vector<QString> expected = {QStringLiteral("kick.wav"),     QStringLiteral("kick_1.wav"),
                                           QStringLiteral("kick_2.wav"),   QStringLiteral("loop.120.wav"),
                                           QStringLiteral("loop_1.120.wav"), QStringLiteral("cover.png"),
                                           QStringLiteral("default.djs")};
    EXPECT_EQ(names, expected);
    const QDir temporary(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
    // Lists hidden entries as well, so no working folder of the export may be left under that
    // name.
    EXPECT_TRUE(temporary.entryList({QStringLiteral("quavex.djz*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

// Saving asks for the name; a name taken asks again: Rename goes back to the
// name, Cancel ends without writing, Replace writes into the folder.
TEST(SamplePackSave, ATakenNameAsksWhatToDo)
{
    dj::test::TempHome home;
    // The folder is made without a description, so a default.djs in it later shows that a save
    // wrote there.
    const QString taken = dj::common::getSamplesPath() + QStringLiteral("/Loops");
    ASSERT_TRUE(QDir().mkpath(taken));
    // Replace must come last: all cases share the folder, and the description it writes would
    // break the others' check that nothing was written.
    const struct
    {
        const char *answer;
        int result; // -1: the dialog is still open
        bool written;
    } cases[] = {{"Rename", -1, false}, {"Cancel", 0, false}, {"Replace", 1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        dj::sample_pack_widget dialog(packOf(home, 1), nullptr);
        auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("_packNameLineEdit"));
        EXPECT_EQ(name->text(), QStringLiteral("Deck 3 samples"));
        // The slash and the colon are dropped, which turns this into the taken name Loops.
        name->setText(QStringLiteral("Lo/op:s"));
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        QString shown;
        // Must precede the click, which doesn't return while the box is open.
        answerNextBox(QLatin1String(c.answer), &shown);
        dialog.findChild<QPushButton *>(QStringLiteral("_confirmPushButton"))->click();
        EXPECT_EQ(shown, QStringLiteral("Loops already exists."));
        if (c.result >= 0) {
            ASSERT_TRUE(dj::test::waitForSignals(finished));
            EXPECT_EQ(finished.front().front().toInt(), c.result);
        } else {
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_TRUE(name->isVisible());
        }
        EXPECT_EQ(QFileInfo::exists(taken + QStringLiteral("/default.djs")), c.written);
        // The dialog gives a pack name just when the save went through.
        EXPECT_EQ(dialog.pack_name().isEmpty(), !c.written);
    }
}

// A name that would make no plain folder of the samples folder stays in the
// field for the user to mend; nothing is written.
TEST(SamplePackSave, ANameThatMakesNoPackFolderIsNotTaken)
{
    dj::test::TempHome home;
    const QString samples = dj::common::getSamplesPath();
    // The empty name would mean the samples folder itself and .. the one above it. The others
    // begin with a dot or end in a dot or a space.
    for (const char *typed : {"", "..", ".hidden", "dot.", "space "}) {
        SCOPED_TRACE(typed);
        dj::sample_pack_widget dialog(packOf(home, 1), nullptr);
        auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("_packNameLineEdit"));
        name->setText(QLatin1String(typed));
        dialog.open();
        dialog.findChild<QPushButton *>(QStringLiteral("_confirmPushButton"))->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(name->isVisible());
        EXPECT_TRUE(dialog.pack_name().isEmpty());
        // Hidden entries are listed too, or a folder made for .hidden would go unseen.
        EXPECT_TRUE(QDir(samples).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
}
