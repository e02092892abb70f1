// Importing a ".djz" pack: the archive unpacks into the samples folder's
// folder of its base name and the load goes out again naming the unpacked
// description; a folder already there asks first, unless the request says
// not to; an archive that does not unpack loads nothing.

#include "common/app_folders.h"
#include "dbase/sample_pack_archive.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"
#include "view/deck/sample_unpack_widget.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>

namespace {

// Parent folders are made first, since QFile creates none of its own. WriteOnly cuts an existing
// file to nothing before writing, which lets a test replace what was there.
QString makeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
    return path;
}

// An archive of a kick and a description, as an export writes it.
QString makePack(const dj::test::TempHome &home, const QString &name)
{
    // The file sizes have to agree with the entries below: 5000 bytes of 'k', and 18 bytes of
    // description counting its newline. Their sum, 5018, is the total handed to createPackArchive.
    const QString kick = makeFile(home.path(QStringLiteral("src/kick.wav")), QByteArray(5000, 'k'));
    const QString description = makeFile(home.path(QStringLiteral("src/default.djs")), "<pack title=\"P\"/>\n");
    QVector<dj::dbase::PackArchiveEntry> entries = {{QFile::encodeName(kick), "kick.wav", 5000},
                                                    {QFile::encodeName(description), "default.djs", 18}};
    const QString archive = home.path(QStringLiteral("Desktop/") + name);
    QDir().mkpath(QFileInfo(archive).absolutePath());
    dj::dbase::ArchiveProgress none;
    // A function that returns a value can't use an ASSERT macro, so a failed export is recorded
    // here and the test runs on.
    EXPECT_TRUE(dj::dbase::createPackArchive(none, archive.toStdWString().c_str(), entries, 5018));
    return archive;
}

// The result starts at -1, a value the tests never expect, so a dialog that never reported its end
// differs from one that ended with 0 or 1. Sends are counted, not just noted, to catch a load that
// goes out twice.
struct Import
{
    dj::UIActionEnum action = dj::UI_NOTHING;
    int channel = 0;
    dj::control_value value;
    int sent = 0;
    int result = -1;
};

// Runs one import dialog to its end.
Import runImport(const QString &archive, bool skipQuestion)
{
    // The text is the only part the dialog should change. The 7 and "kept" are there so a test can
    // see that the rest of the request reaches the second load as it was.
    dj::control_value value = dj::control_value::text_value(archive, QStringLiteral("kept"));
    value.value = 7;
    // With no parent and no delete here, the dialog has to delete itself once it is finished; the
    // wait below ends only when it has.
    auto *dialog = new dj::sample_unpack_widget(dj::UI_LOAD, 3, value, skipQuestion, nullptr);
    Import import;
    // Both handlers write into the local import, so the function must not return while the dialog
    // can still signal. They are connected before show(), so nothing the running dialog sends is
    // missed.
    QObject::connect(dialog, &dj::sample_unpack_widget::send_ui_action,
                     [&import](dj::UIActionEnum action, int channel, const dj::control_value &sent) {
                         import.action = action;
                         import.channel = channel;
                         import.value = sent;
                         ++import.sent;
                     });
    QObject::connect(dialog, &QDialog::finished, [&import](int result) { import.result = result; });
    // QPointer turns null when the dialog is destroyed, so the wait covers its deletion as well as
    // its finished signal.
    const QPointer<dj::sample_unpack_widget> alive(dialog);
    dialog->show();
    EXPECT_TRUE(dj::test::waitFor([&] { return alive.isNull(); }));
    return import;
}

} // namespace

TEST(SampleUnpack, ThePackUnpacksIntoItsBaseNameAndLoadsAgain)
{
    dj::test::TempHome home;
    dj::test::MessageBoxAnswerer answerer;
    // Two dots tell the base name from the name without its suffix: the folder expected is
    // "Party", cut at the first dot, not "Party.Pack".
    const QString archive = makePack(home, QStringLiteral("Party.Pack.djz"));
    const Import import = runImport(archive, false);
    const QString folder = dj::common::getSamplesPath() + QStringLiteral("/Party/");
    EXPECT_EQ(import.result, 1);
    ASSERT_EQ(import.sent, 1);
    EXPECT_EQ(import.action, dj::UI_LOAD);
    EXPECT_EQ(import.channel, 3);
    // cleanPath drops the folder's trailing slash, so exactly one slash stands before the file
    // name in the expected text.
    EXPECT_EQ(import.value.text, QDir::cleanPath(folder) + QStringLiteral("/default.djs"));
    EXPECT_EQ(import.value.value, 7.0);
    EXPECT_EQ(import.value.extra, QVariant(QStringLiteral("kept")));
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("kick.wav")).size(), 5000);
    EXPECT_TRUE(answerer.seen().isEmpty());
}

TEST(SampleUnpack, AnExistingFolderAsksUnlessTheRequestSkipsTheQuestion)
{
    dj::test::TempHome home;
    dj::test::MessageBoxAnswerer answerer;
    const QString archive = makePack(home, QStringLiteral("Loops.djz"));
    const QString kick = dj::common::getSamplesPath() + QStringLiteral("/Loops/kick.wav");
    // The old kick has 3 bytes and the packed one 5000, so its size afterwards tells whether the
    // archive was unpacked over it.
    makeFile(kick, "old");
    // The cases share one folder and run in this order. Yes comes last because it leaves a kick of
    // 5000 bytes, while the two before it expect the old 3 bytes still there.
    const struct
    {
        const char *what;
        bool skip;
        QMessageBox::StandardButton answer;
        int boxes;
        int sent;
        qint64 kickSize; // afterwards
    } cases[] = {
        {"No loads nothing", false, QMessageBox::No, 1, 0, 3},
        {"skipping loads the pack there without unpacking", true, QMessageBox::NoButton, 0, 1, 3},
        {"Yes unpacks over it", false, QMessageBox::Yes, 1, 1, 5000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The answerer keeps its boxes across the cases, so each case counts only those added
        // since this point.
        const int before = answerer.seen().size();
        if (c.boxes > 0)
            answerer.answer(c.answer);
        const Import import = runImport(archive, c.skip);
        EXPECT_EQ(answerer.seen().size() - before, c.boxes);
        if (c.boxes > 0) {
            EXPECT_EQ(answerer.seen().last().text, QStringLiteral("Loops already exists. Do you want to overwrite it?"));
            EXPECT_EQ(answerer.seen().last().title, QStringLiteral("Unpack Samples"));
        }
        EXPECT_EQ(import.sent, c.sent);
        // The dialog ends with 1 when the load went out and 0 when it did not, so the count of
        // sends serves for both checks.
        EXPECT_EQ(import.result, c.sent);
        EXPECT_EQ(QFileInfo(kick).size(), c.kickSize);
    }
}

TEST(SampleUnpack, ArchivesThatDoNotUnpackLoadNothing)
{
    dj::test::TempHome home;
    dj::test::MessageBoxAnswerer answerer;
    const QString samples = dj::common::getSamplesPath();
    QDir().mkpath(samples);
    // The files are written while this table is built; Gone.djz is only a path. For ".djz" the
    // base name is empty, which leaves no folder name to unpack into.
    const struct
    {
        const char *what;
        QString archive;
    } cases[] = {
        {"not an archive", makeFile(home.path(QStringLiteral("Desktop/Broken.djz")), "no archive here")},
        {"a missing archive", home.path(QStringLiteral("Desktop/Gone.djz"))},
        {"a name with no base", makeFile(home.path(QStringLiteral("Desktop/.djz")), "x")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const int before = answerer.seen().size();
        const Import import = runImport(c.archive, false);
        EXPECT_EQ(import.sent, 0);
        EXPECT_EQ(import.result, 0);
        // Stopping here matters, because last() on an empty list is not allowed. Exactly one box
        // also means that no question about overwriting came before the error.
        ASSERT_EQ(answerer.seen().size() - before, 1);
        EXPECT_EQ(answerer.seen().last().text, QStringLiteral("Unpack error!"));
        EXPECT_EQ(answerer.seen().last().title, QStringLiteral("Error"));
    }
    // No folder was made for them.
    EXPECT_EQ(QDir(samples).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// An archive refused after some of its files unpacked leaves nothing of them:
// no new folder, and an existing one as it was.
TEST(SampleUnpack, AnArchiveRefusedHalfwayLeavesNothingOfIt)
{
    dj::test::TempHome home;
    dj::test::MessageBoxAnswerer answerer(QMessageBox::Yes);
    const QString kick = makeFile(home.path(QStringLiteral("src/kick.wav")), QByteArray(5000, 'k'));
    // The order counts: the good kick comes first, so there is something to undo when the second
    // name is refused. That name climbs out of the pack's folder and would land beside it, in the
    // samples folder itself.
    QVector<dj::dbase::PackArchiveEntry> entries = {{QFile::encodeName(kick), "kick.wav", 5000},
                                                    {QFile::encodeName(kick), "../escape.wav", 5000}};
    const QString samples = dj::common::getSamplesPath();
    for (const char *name : {"Fresh", "Kept"}) {
        SCOPED_TRACE(name);
        const QString archive = home.path(QStringLiteral("Desktop/%1.djz").arg(QLatin1String(name)));
        QDir().mkpath(QFileInfo(archive).absolutePath());
        dj::dbase::ArchiveProgress none;
        // Each archive is built from its own copy, so the first call can't alter what the second
        // one packs.
        QVector<dj::dbase::PackArchiveEntry> copy = entries;
        ASSERT_TRUE(dj::dbase::createPackArchive(none, archive.toStdWString().c_str(), copy, 10000));
        const bool existing = QLatin1String(name) == QLatin1String("Kept");
        // Only "Kept" has a folder beforehand, so only it meets the overwrite question, which the
        // answerer meets with Yes.
        if (existing)
            makeFile(samples + QStringLiteral("/Kept/kick.wav"), "old");
        const Import import = runImport(archive, false);
        EXPECT_EQ(import.sent, 0);
        EXPECT_EQ(answerer.seen().last().text, QStringLiteral("Unpack error!"));
    }
    // Hidden entries are listed too, so a leftover working folder with a hidden name would also
    // fail the check.
    EXPECT_EQ(QDir(samples).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("Kept")});
    EXPECT_EQ(QDir(samples + QStringLiteral("/Kept")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("kick.wav")});
    // The size is still 3 although overwriting was agreed to and the archive held a kick of 5000
    // bytes.
    EXPECT_EQ(QFileInfo(samples + QStringLiteral("/Kept/kick.wav")).size(), 3);
    EXPECT_FALSE(QFileInfo::exists(samples + QStringLiteral("/escape.wav")));
}
