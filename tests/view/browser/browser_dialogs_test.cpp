/*
 * Checks how the browser's small dialogs size themselves and judge a typed name. The name tests
 * run over a library that already holds one playlist and one folder, so a duplicate can be
 * provoked. They go through press(), which types a name, accepts the dialog and returns the texts
 * of the message boxes met on the way: an empty list means that nothing was refused. The dialog's
 * result and its stored name are then compared with that outcome.
 */
#include "view/browser/browser_dialogs.h"
#include "dbase/vplaylist_database.h"
#include "tests/dbase/library_fixture.h"
#include "tests/support/message_box_answerer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QThread>

namespace {

struct WheelCase
{
    QSize owner;
    int side;
};

} // namespace

// The wheel takes the owner's width, its height less 50, or 100, the least of them.
TEST(LoadingWheel, SideFollowsTheOwner)
{
    // The least of 200, 80 - 50 = 30 and 100 is 30; the least of 400, 600 - 50 = 550 and 100 is
    // 100. So one owner is bound by its height and the other by the fixed limit.
    for (const WheelCase &entry : {WheelCase{{200, 80}, 30}, WheelCase{{400, 600}, 100}}) {
        QWidget owner;
        owner.resize(entry.owner);
        owner.show();
        LoadingWheel wheel(&owner);
        QThread::msleep(25); // past the first 20 ms, when it may move
        wheel.updatePosition();
        EXPECT_EQ(wheel.size(), QSize(entry.side, entry.side));
    }
}

namespace dj::test {

namespace {

// A library holding the playlist "House" and the folder "Crates" in the top folder.
class BrowserDialogsTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        openLibrary();
        // The first argument tells the two apart: 0 makes a playlist, 1 a folder.
        library()->addPlaylistToFolder(QStringLiteral("#"), dbase::PlaylistPtr::create(0, "#", "House", ""), false);
        library()->addPlaylistToFolder(QStringLiteral("#"), dbase::PlaylistPtr::create(1, "#", "Crates", ""), false);
    }
    // Presses Ok with the name typed; the texts of the boxes shown on the way.
    template<typename Dialog>
    QStringList press(Dialog &dialog, const QString &name)
    {
        // Must exist before accept(), which may open a box that somebody has to answer.
        MessageBoxAnswerer answerer;
        // The dialog's type is a template parameter, so findChild needs the template keyword to
        // parse. The dialog must have a line edit, as the result is used unchecked.
        dialog.template findChild<QLineEdit *>()->setText(name);
        dialog.accept();
        QStringList texts;
        for (const auto &box : answerer.seen())
            texts.append(box.text);
        return texts;
    }
};

} // namespace

TEST_F(BrowserDialogsTest, TheNameDialogRefusesEmptyNamesAndDuplicatesByMode)
{
    const QString empty = QStringLiteral("Enter a valid file name first!");
    const QString playlist = QStringLiteral("A playlist with this name already exists!");
    const QString folder = QStringLiteral("A folder with this name already exists!");
    const struct
    {
        int mode;
        QString folder;
        QString name;
        QString refusal; // empty: accepted
    } cases[] = {
        {0, "#", "", empty},         {1, "#", "", empty},           {2, "#", "", empty},
        {3, "#", "", empty},         {0, "#", "House", playlist},   {1, "#", "Crates", folder},
        {2, "#", "House", ""},       {3, "#", "House", ""},         {0, "#", "Techno", ""},
        {0, "TIDAL://", "House", ""}, {0, "#/Crates", "House", ""}, {0, "#", "..", empty},
        {1, "#", ".", empty},        {2, "#", "  ", empty},
    };
    for (const auto &c : cases) {
        ExportFormatPopup dialog(nullptr, c.mode, c.folder, QString());
        const QStringList shown = press(dialog, c.name);
        EXPECT_EQ(shown, c.refusal.isEmpty() ? QStringList() : QStringList{c.refusal})
            << c.mode << c.folder.toStdString() << c.name.toStdString();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.refusal.isEmpty()) << c.mode << c.name.toStdString();
        // The dialog's name is compared only after an acceptance; a refusal promises nothing about
        // it.
        if (c.refusal.isEmpty())
            EXPECT_EQ(dialog.name, c.name);
    }
}

TEST_F(BrowserDialogsTest, RenamingAPlaylistRefusesItsOwnAndEmptyNames)
{
    const dbase::PlaylistPtr house = library()->getPlaylist(QStringLiteral("#/House"));
    ASSERT_TRUE(house);
    RenameDlg dialog(house, QStringLiteral("Rename Playlist"));
    EXPECT_EQ(dialog.findChild<QLineEdit *>()->text(), QStringLiteral("House"));
    // One dialog takes all the names in turn, the refused ones first, so that the result checked
    // after them cannot stem from an earlier acceptance.
    EXPECT_EQ(press(dialog, QStringLiteral("House")), QStringList{"A playlist with this name already exists!"});
    EXPECT_EQ(press(dialog, QString()), QStringList{"Please enter a name!"});
    EXPECT_EQ(press(dialog, QStringLiteral("..")), QStringList{"Enter a valid file name first!"});
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(house->name(), QStringLiteral("House"));
    EXPECT_TRUE(press(dialog, QStringLiteral("Deep House")).isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.newName, QStringLiteral("Deep House"));
}

TEST_F(BrowserDialogsTest, AFileRenameTheLibraryRefusesKeepsTheDialogOpen)
{
    QFile file(home().path(QStringLiteral("music/Old Name.mp3")));
    // The folder has to exist first, because opening a file for writing does not create its
    // directories.
    QDir().mkpath(QFileInfo(file).path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const dbase::TrackPtr track = dbase::TrackPtr::create(QFileInfo(file.fileName()), false, false);
    library()->addTrackToCache(track->absolutePath(), track);
    RenameDlg dialog(track, nullptr, QStringLiteral("Rename File"), QString());
    QLineEdit *edit = dialog.findChild<QLineEdit *>();
    // The edit shows the name without its suffix; the suffix comes back on renaming, so "New Name"
    // ends up on disk as "New Name.mp3".
    EXPECT_EQ(edit->text(), QStringLiteral("Old Name"));
    // A name holding a separator (typed past the validator) is refused.
    EXPECT_EQ(press(dialog, QStringLiteral("/")), QStringList{"The file cannot be renamed"});
    EXPECT_FALSE(dialog.wasRenamed());
    EXPECT_TRUE(press(dialog, QStringLiteral("New Name")).isEmpty());
    EXPECT_TRUE(dialog.wasRenamed());
    EXPECT_TRUE(QFileInfo::exists(home().path(QStringLiteral("music/New Name.mp3"))));
}

} // namespace dj::test
