// The about page: the update button's states, the download progress, the
// update check's answers, the reset questions and the database backup.

#include "settings/about/settings_about.h"

#include "common/settings_manager.h"
#include "dbase/vplaylist_database.h"
#include "online/updates/update_checker.h"
#include "settings/window/settings_window.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/permissions_enforced.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace dj {
namespace {

// An update checker that answers from what the test sets.
class FakeChecker : public common::updateChecker
{
public:
    // Only counts the request and sends no answer; the answer signal comes from checkNewVersion,
    // so the two steps can be told apart.
    void checkForUpdates() override { ++requests; }
    // Emits at once, in the caller's thread, so a test sees the page's reaction as soon as the
    // click returns.
    void checkNewVersion() override { emit new_version_found(answer); }
    // The version is passed in and out: it is overwritten only when a newer one is offered, and
    // left as it was when the result is false.
    bool isNewerVersion(QString &version, int, const QString &, const QString &) override
    {
        if (offered.isEmpty())
            return false;
        version = offered;
        return true;
    }
    // False stands for an update without a setup file, which must keep the page from starting a
    // download.
    bool downloadSetup() override { return setupOffered; }
    void forwardToReply() override { ++forwards; }
    QString configurationProblem() const override { return QString(); }

    QString answer;
    QString offered;
    bool setupOffered = true;
    int requests = 0;
    int forwards = 0;
};

const QString kCheck = QStringLiteral("CHECK FOR UPDATE");
const QString kOffer = QStringLiteral("New version available");
const QString kNoUpdate = QStringLiteral("No new updates available.");

// The three things a user can see of the update button, compared as one value so that a failed row
// shows them together.
struct ButtonState
{
    QString text;
    bool enabled;
    bool progressShown;

    bool operator==(const ButtonState &o) const
    {
        return text == o.text && enabled == o.enabled && progressShown == o.progressShown;
    }
};

// GoogleTest prints a failed comparison through this operator. It must stay in the namespace of
// ButtonState to be found there.
std::ostream &operator<<(std::ostream &out, const ButtonState &s)
{
    return out << "{" << s.text.toStdString() << (s.enabled ? ", enabled" : ", disabled")
               << (s.progressShown ? ", progress shown}" : "}");
}

// Holds one page with its fake checker, its signal spies and the answers to its message boxes.
// Tests call freshPage before they use the page; those that build their own page leave this one
// empty.
class AboutPage : public ::testing::Test
{
public:
    // The page goes first, because it was given a plain pointer to the checker. existingInstance
    // is asked so that a test without a database does not create one just to shut it down, and the
    // settings close last, while the temporary home is still there.
    ~AboutPage() override
    {
        page.reset();
        if (dbase::VPlaylistDatabase *database = dbase::VPlaylistDatabase::existingInstance())
            database->shutdown(nullptr, nullptr);
        settings_manager::save_and_close();
    }

    void freshPage()
    {
        // The old page must go before its checker is replaced, or it would be left with a pointer
        // to a deleted object.
        page.reset();
        checker = std::make_unique<FakeChecker>();
        page = std::make_unique<settings_about>(checker.get());
        // As the program wires them.
        QObject::connect(checker.get(), &common::updateChecker::new_version_found, page.get(),
                         &settings_about::show_update_button);
        // The spies are made anew with each page, so their counts start at zero and belong to the
        // current page.
        applyEnabled = std::make_unique<QSignalSpy>(page.get(), &settings_about::set_apply_button_enable);
        reports = std::make_unique<QSignalSpy>(page.get(), &settings_about::logActionLabel);
    }

    ButtonState state() const
    {
        // The page is never shown here, so isVisible would be false for the bar in every state.
        // isHidden tells whether the bar itself was hidden.
        return {page->updateButton()->text(), page->updateButton()->isEnabled(), !page->progressBar()->isHidden()};
    }

    void answerYes()
    {
        // The answer has to be queued first, since get_update asks its question before it returns.
        // Without a queued answer the box gets No, so a plain get_update call is a refusal.
        answerer.answer(QMessageBox::Yes);
        page->get_update();
    }

    // Lists the boxes since the fixture was built. freshPage does not empty the list, so tests
    // look at the last text or at how the count grows.
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const auto &seen : answerer.seen())
            texts.append(seen.text);
        return texts;
    }

    // Declared first and so destroyed last, after everything that may still use the data folder.
    test::TempHome home;
    test::MessageBoxAnswerer answerer{QMessageBox::No};
    // Declared before the page, so that it outlives the page.
    std::unique_ptr<FakeChecker> checker;
    std::unique_ptr<settings_about> page;
    std::unique_ptr<QSignalSpy> applyEnabled;
    std::unique_ptr<QSignalSpy> reports;
};

// Runs 4 starting states against 8 events, 32 pairs in all, and compares the button after each.
TEST_F(AboutPage, UpdateButtonFollowsItsStateTable)
{
    const ButtonState idle{kCheck, true, false};
    const ButtonState offered{kOffer, true, false};
    const ButtonState downloading{kOffer, false, true};
    // Differs from idle only in the disabled button: a finished download can't be started again by
    // a click.
    const ButtonState downloaded{kCheck, false, false};
    const auto offer = [](AboutPage &t) { t.page->show_update_button(QStringLiteral("2.0")); };
    // Each entry takes a fresh page to its state by the page's own calls. The last one offers a
    // version, accepts it and then reports the setup as downloaded.
    const std::function<void(AboutPage &)> reach[] = {
        [](AboutPage &) {},
        offer,
        [&](AboutPage &t) {
            offer(t);
            t.answerYes();
        },
        [&](AboutPage &t) {
            offer(t);
            t.answerYes();
            t.page->hide_update_button();
        },
    };
    const char *stateNames[] = {"idle", "offered", "downloading", "downloaded"};
    // Some cells are easy to get wrong. Accepting from idle starts a download although no version
    // was offered, so the text stays at the check. A version found during a download changes
    // nothing, and one found after it changes the text but leaves the button disabled. An error, a
    // check and a revert lead back to idle from every state.
    const struct
    {
        const char *name;
        std::function<void(AboutPage &)> run;
        // Indexed by the same number as reach and stateNames, so the three lists must keep one
        // order.
        ButtonState after[4]; // from idle, offered, downloading, downloaded
    } events[] = {
        {"version found", offer, {offered, offered, downloading, {kOffer, false, false}}},
        {"update accepted", [](AboutPage &t) { t.answerYes(); },
         {{kCheck, false, true}, downloading, downloading, {kCheck, false, true}}},
        {"update refused", [](AboutPage &t) { t.page->get_update(); }, {idle, offered, downloading, downloaded}},
        {"progress", [](AboutPage &t) { t.page->update_progress_bar(30, 100); },
         {idle, offered, downloading, downloaded}},
        {"setup downloaded", [](AboutPage &t) { t.page->hide_update_button(); },
         {idle, idle, downloaded, downloaded}},
        {"error", [](AboutPage &t) { t.page->error_received(QString()); }, {idle, idle, idle, idle}},
        {"check", [](AboutPage &t) { EXPECT_TRUE(t.page->check_settings()); }, {idle, idle, idle, idle}},
        {"revert", [](AboutPage &t) { t.page->revert_settings(); }, {idle, idle, idle, idle}},
    };
    for (int from = 0; from < 4; ++from) {
        for (const auto &event : events) {
            SCOPED_TRACE(std::string(stateNames[from]) + " + " + event.name);
            // A new page for each pair keeps the result of one event from becoming the start of
            // the next.
            freshPage();
            reach[from](*this);
            event.run(*this);
            EXPECT_EQ(state(), event.after[from]);
        }
    }
}

TEST_F(AboutPage, AcceptingAndRefusingAreReportedAndTheOkButtonFollowsTheDownload)
{
    freshPage();
    page->show_update_button(QStringLiteral("2.0"));
    // Nothing is queued, so the box is answered with No and the refusal is the first report.
    page->get_update();
    answerYes();
    ASSERT_EQ(reports->count(), 2);
    EXPECT_EQ(reports->at(0), (QVariantList{QStringLiteral("Update refused"), QStringLiteral("2.0")}));
    EXPECT_EQ(reports->at(1), (QVariantList{QStringLiteral("Update accepted"), QStringLiteral("2.0")}));
    // Taking the entry out leaves the list empty, so the checks below count only what comes later.
    // Up to here the OK button was switched exactly once, to disabled.
    EXPECT_EQ(applyEnabled->takeFirst(), QVariantList{false});

    // check_settings leaves the OK button alone; revert and errors enable it.
    page->check_settings();
    EXPECT_TRUE(applyEnabled->isEmpty());
    // check_settings hands over to the checker through forwardToReply, and does so once.
    EXPECT_EQ(checker->forwards, 1);
    page->revert_settings();
    page->error_received(QStringLiteral("Download failed"));
    // One signal from the revert and one from the error.
    EXPECT_EQ(applyEnabled->count(), 2);
    EXPECT_EQ(boxTexts().last(), QStringLiteral("Download failed"));

    // Without a setup file nothing starts and nothing is reported.
    checker->setupOffered = false;
    // The question would be answered with Yes, yet the count of reports stays at 2: whether a
    // setup can be downloaded is settled before an acceptance is reported.
    answerYes();
    EXPECT_EQ(reports->count(), 2);
    EXPECT_TRUE(page->progressBar()->isHidden());
}

TEST_F(AboutPage, DownloadedUpdateShowsItsVersion)
{
    freshPage();
    page->show_update_button(QStringLiteral("2.5"));
    answerYes();
    // Reports the setup as downloaded. From then on the version label names the offered version.
    page->hide_update_button();
    EXPECT_EQ(page->versionLabel()->text(), QStringLiteral("Version: 2.5"));
}

// An expected 40 means the call was ignored, as 40 is set before each row. A total of zero is
// ignored, and so is more done than the total, as 150 of 100. 1 of 3 gives 33, rounded down. 0 of
// -1 sets the bar to 0, while 5 of -1 leaves it alone.
TEST_F(AboutPage, ProgressTakesOnlySharesOfAKnownTotal)
{
    const struct
    {
        qint64 done, total;
        int expected;
    } cases[] = {
        {50, 100, 50}, {10, 0, 40}, {0, 0, 40}, {0, -1, 0}, {5, -1, 40}, {150, 100, 40}, {100, 100, 100}, {1, 3, 33},
    };
    freshPage();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
        // The bar must not be hidden here, because a hidden bar ignores progress, as the end of
        // the test shows.
        page->progressBar()->show();
        // 40 is not the result of any accepted row, so an ignored call can't be taken for an
        // accepted one.
        page->progressBar()->setValue(40);
        page->update_progress_bar(c.done, c.total);
        EXPECT_EQ(page->progressBar()->value(), c.expected);
    }
    // A hidden bar takes nothing.
    page->progressBar()->setValue(40);
    page->progressBar()->hide();
    page->update_progress_bar(70, 100);
    EXPECT_EQ(page->progressBar()->value(), 40);
}

TEST_F(AboutPage, CheckAsksTheServerOnceAndAnswersOnlyWhenAsked)
{
    freshPage();
    // A first click without a known version asks the server; the empty answer
    // tells the user once.
    page->updateButton()->click();
    EXPECT_EQ(checker->requests, 1);
    EXPECT_EQ(boxTexts(), QStringList{kNoUpdate});
    // An empty answer that no click asked for must stay silent, so the count of boxes remains 1.
    page->show_update_button(QString());
    EXPECT_EQ(boxTexts().size(), 1);

    // With a known version the check compares again without a request.
    page->show_update_button(QStringLiteral("3.0"));
    // Puts the button back to its check state, so that the next click checks again instead of
    // accepting the offer. The version 3.0 stays known.
    page->error_received(QString());
    page->updateButton()->click();
    EXPECT_EQ(checker->requests, 1);
    EXPECT_EQ(boxTexts().size(), 2);
    // Makes isNewerVersion return true and hand back 3.1, so the click ends in an offer without a
    // box about missing updates.
    checker->offered = QStringLiteral("3.1");
    page->updateButton()->click();
    EXPECT_EQ(page->updateButton()->text(), kOffer);
}

TEST_F(AboutPage, WithoutAnUpdateServerThePageSaysSoAndTheCheckAsksNothing)
{
    // An address under example.invalid counts as not configured, just like an empty one. A real
    // host over plain http gets its own message.
    const struct
    {
        const char *address;
        QString problem;
    } cases[] = {
        {"", QStringLiteral("Updates are not configured.")},
        {"https://updates.example.invalid", QStringLiteral("Updates are not configured.")},
        {"http://updates.example.com", QStringLiteral("Updates are off: the update server must be reached over https.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        page.reset();
        // The real checker is used because its configurationProblem is under test; the fake one
        // always reports no problem.
        common::updateChecker real;
        // Stored before the page is built, since the status label is looked at straight after
        // construction.
        settings_manager::instance()->set_value(SETTINGS_ABOUT, QStringLiteral("update-server"),
                                                QLatin1String(c.address));
        settings_about about(&real);
        EXPECT_FALSE(about.updateStatusLabel()->isHidden());
        EXPECT_EQ(about.updateStatusLabel()->text(), c.problem);
        QSignalSpy answers(&real, &common::updateChecker::new_version_found);
        about.updateButton()->click();
        // The click repeats the text of the label in a message box instead of asking a server.
        EXPECT_EQ(boxTexts().last(), c.problem);
        EXPECT_EQ(answers.count(), 0);
        EXPECT_TRUE(real.findChildren<QObject *>().isEmpty()) << "a network manager was made";
    }
    // Configured, the page says nothing.
    common::updateChecker real;
    settings_manager::instance()->set_value(SETTINGS_ABOUT, QStringLiteral("update-server"),
                                            QStringLiteral("https://updates.example.com"));
    settings_about about(&real);
    EXPECT_TRUE(about.updateStatusLabel()->isHidden());
}

TEST_F(AboutPage, ToolsAndNewsShowTheirHelpWhileThePointerIsOverThem)
{
    freshPage();
    const struct
    {
        const char *name;
        QString help;
    } cases[] = {
        {"hResetAudioSettings", QStringLiteral("Allows you to restore the default audio settings for any QUAVEX certified "
                                               "controllers and sound cards.")},
        {"hResetAllSettings", QStringLiteral("Allows you to restore all the settings, and restarts QUAVEX.")},
        {"hDeleteMusicDatabase",
         QStringLiteral("Allows you to delete all your music database.<br>It will remove all the files from the song "
                        "library, playlists, favorites, and restart QUAVEX.<br>It will NOT delete the music files "
                        "from the Hard Drive.")},
        {"showNews", QStringLiteral("Check the last news from the QUAVEX team.")},
    };
    // updateInfo carries the help text, and an empty text means that the help is cleared.
    QSignalSpy info(page.get(), &settings_panel::updateInfo);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto *button = page->findChild<QPushButton *>(QLatin1String(c.name));
        ASSERT_TRUE(button);
        // The events are sent straight to the button, so no real pointer is needed. sendEvent
        // delivers at once and does not take ownership, so an event on the stack is fine.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(button, &enter);
        // takeLast needs an entry in the list, so the test stops here if the button announced
        // nothing.
        ASSERT_FALSE(info.isEmpty());
        EXPECT_EQ(info.takeLast().at(0).toString(), c.help);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(button, &leave);
        ASSERT_FALSE(info.isEmpty());
        EXPECT_EQ(info.takeLast().at(0).toString(), QString());
    }
}

TEST_F(AboutPage, AnOfferedUpdateOpensTheSettingsOnThisPage)
{
    // The settings manager builds its window through this factory, and the test needs the real
    // window with its tabs.
    settings_manager::set_window_factory([] { return new settings_window; });
    checker = std::make_unique<FakeChecker>();
    // Made with new and handed to the settings manager as a panel, so it is not kept in the
    // fixture's page.
    auto *about = new settings_about(checker.get());
    settings_manager::instance()->set_panel(SETTINGS_ABOUT, about);
    // A second panel gives the window another tab, so that finding the about page in front means
    // something.
    settings_manager::instance()->set_panel(SETTINGS_CONNECT, new settings_panel(SETTINGS_CONNECT));
    about->show_update_button(QStringLiteral("2.0"));
    about->show_about_window();
    auto *tabs = settings_manager::instance()->window()->findChild<QTabWidget *>();
    ASSERT_TRUE(tabs);
    EXPECT_TRUE(settings_manager::instance()->window()->isVisible());
    EXPECT_EQ(tabs->currentWidget(), about);
    EXPECT_EQ(about->updateButton()->text(), kOffer);
    // Closed here and not left to the fixture, so that the window goes while the factory is still
    // set. The factory is then emptied for the tests that follow.
    settings_manager::save_and_close();
    settings_manager::set_window_factory({});
}

TEST_F(AboutPage, BackupTakesTheFirstFreeName)
{
    // Numbering starts at 1 and only when the plain name is taken. In the last row QUAVEX_1.back
    // exists but the plain name is free, so the plain name wins.
    const struct
    {
        QStringList existing;
        const char *expected;
    } cases[] = {
        {{}, "QUAVEX.back"},
        {{"QUAVEX.back"}, "QUAVEX_1.back"},
        {{"QUAVEX.back", "QUAVEX_1.back"}, "QUAVEX_2.back"},
        {{"QUAVEX_1.back"}, "QUAVEX.back"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        // A new folder for each row, so that files from an earlier row can't take a name.
        QTemporaryDir folder;
        for (const QString &name : c.existing) {
            // Opening for writing creates an empty file, which is enough, as only the existence of
            // the name counts.
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // The path is passed without an ending; backupPath adds the number and .back.
        EXPECT_EQ(settings_about::backupPath(folder.filePath(QStringLiteral("QUAVEX"))),
                  folder.filePath(QLatin1String(c.expected)));
    }
}

// The second question, about restarting, comes only after a Yes to the first. That is why the
// first row has a single answer.
TEST_F(AboutPage, ResetAllSettingsRemovesConfigOnlyOnYes)
{
    const struct
    {
        const char *name;
        QList<QMessageBox::StandardButton> answers;
        bool removed;
        int restarts;
    } cases[] = {
        {"no", {QMessageBox::No}, false, 0},
        {"yes, restart later", {QMessageBox::Yes, QMessageBox::No}, true, 0},
        {"yes, restart now", {QMessageBox::Yes, QMessageBox::Yes}, true, 1},
    };
    const QString config = home.dataFolder() + QStringLiteral("/config.xml");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        page.reset();
        // Storing a value makes the save write config.xml, so each row starts with a file that can
        // be removed.
        settings_manager::instance()->set_value(SETTINGS_ABOUT, QStringLiteral("news-id"), QStringLiteral("7"));
        settings_manager::save_and_close();
        ASSERT_TRUE(QFile::exists(config));
        freshPage();
        // Watches the manager that exists after the save above, and counts the restart requests it
        // sends.
        QSignalSpy restarts(settings_manager::instance(), &settings_manager::do_action);
        for (QMessageBox::StandardButton answer : c.answers)
            answerer.answer(answer);
        // The page reacts to the release of the button, so that signal is invoked by name; no
        // mouse event is needed.
        QMetaObject::invokeMethod(page->findChild<QPushButton *>(QStringLiteral("hResetAllSettings")), "released");
        EXPECT_EQ(QFile::exists(config), !c.removed);
        EXPECT_EQ(restarts.count(), c.restarts);
        page.reset();
        // Saves a second time, because a store that still held its values would write the removed
        // file again.
        settings_manager::save_and_close();
        // A reset store writes nothing at exit.
        EXPECT_EQ(QFile::exists(config), !c.removed);
    }
}

TEST_F(AboutPage, DeletingTheDatabaseWaitsForItsBackup)
{
    // A library whose last change still sits in its write-ahead log.
    QSqlDatabase library = dbase::VPlaylistDatabase::instance()->mainConnection();
    ASSERT_TRUE(library.isOpen());
    ASSERT_TRUE(QSqlQuery(library).exec(QStringLiteral("CREATE TABLE kept(x)")));
    ASSERT_TRUE(QSqlQuery(library).exec(QStringLiteral("INSERT INTO kept VALUES ('library row')")));
    const QString database = home.dataFolder() + QStringLiteral("/QUAVEX.db");
    ASSERT_TRUE(QFile::exists(database));
    // Takes the first two backup names, so the backup of this test has to be QUAVEX_2.back.
    QFile::copy(database, home.dataFolder() + QStringLiteral("/QUAVEX.back"));
    QFile::copy(database, home.dataFolder() + QStringLiteral("/QUAVEX_1.back"));
    freshPage();
    const auto deleteDatabase = [this] {
        QMetaObject::invokeMethod(page->findChild<QPushButton *>(QStringLiteral("hDeleteMusicDatabase")), "released");
    };

    // NO leaves everything.
    answerer.answer(QMessageBox::No);
    deleteDatabase();
    // A No must not leave the mark that has the database deleted at exit.
    EXPECT_FALSE(dbase::VPlaylistDatabase::instance()->isDeleteOnExitRequested());

    // A data folder that takes no file: the error is shown, nothing is marked.
    {
        test::PermissionsEnforced enforced;
        // A privileged user is not bound by permission bits. The backup would then succeed and the
        // failure could not be tested, so the test stops here unless the limits hold.
        ASSERT_TRUE(enforced.holds());
        // Without the write permission no file can be created in the folder, though the database
        // in it can still be read.
        QFile::setPermissions(home.dataFolder(), QFile::ReadOwner | QFile::ExeOwner);
        answerer.answer(QMessageBox::Yes);
        deleteDatabase();
        // Given back before the checks, so that the later backup and the removal of the temporary
        // home can work.
        QFile::setPermissions(home.dataFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The order protects the library: when the backup fails, the database is not marked for
    // deletion.
    EXPECT_FALSE(dbase::VPlaylistDatabase::instance()->isDeleteOnExitRequested());
    ASSERT_FALSE(answerer.seen().isEmpty());
    EXPECT_EQ(answerer.seen().last().title, QStringLiteral("Error"));
    EXPECT_FALSE(QFile::exists(home.dataFolder() + QStringLiteral("/QUAVEX_2.back")));

    // YES, RESTART LATER: the copy goes to the first free name, then the mark.
    answerer.answer(QMessageBox::Yes);
    // Answers the second question, about restarting, so that the program is left running.
    answerer.answer(QMessageBox::No);
    deleteDatabase();
    const QString backup = home.dataFolder() + QStringLiteral("/QUAVEX_2.back");
    {
        // A connection of its own name keeps the check apart from the program's connection. The
        // copy and its query end with this block, as removeDatabase must not be called while
        // either still uses the connection.
        QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("backup check"));
        copy.setDatabaseName(backup);
        ASSERT_TRUE(copy.open());
        QSqlQuery rows(copy);
        ASSERT_TRUE(rows.exec(QStringLiteral("SELECT x FROM kept"))) << "the logged change is in the copy";
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.value(0).toString(), QStringLiteral("library row"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("backup check"));
    // Only the mark is set now. The database file is still there, because the deletion waits for
    // the exit.
    EXPECT_TRUE(dbase::VPlaylistDatabase::instance()->isDeleteOnExitRequested());
    EXPECT_TRUE(QFile::exists(database));
}

} // namespace
} // namespace dj
