// The party dialog against a local HTTPS party service: the three requests
// of an upload and what they carry, the replacement question, show mode, each
// error box, Cancel, and the QR code shown, saved and printed.

#include "view/online/party_upload_widget.h"

#include "common/settings_manager.h"
#include "dbase/track_record.h"
#include "tests/dbase/library_fixture.h"
#include "tests/support/file_dialog_answerer.h"
#include "tests/support/local_https_server.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/qr_reader.h"
#include "tests/support/wait_for.h"
#include "view/online/qr_widget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace dj::test {

namespace {

// The status parameter lets a test play a server error under the same JSON content type, and the
// body need not be valid JSON.
ScriptedAnswer json(const QByteArray &body, int status = 200)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = body;
    answer.contentType = "application/json";
    return answer;
}

// At 38 bytes this is more than a version 4 QR code holds at level H (34 bytes in byte mode) and
// fits version 5 (44 bytes). The upload test relies on that when it counts 37 modules, so a longer
// or shorter link may need a new number there.
constexpr char kLink[] = "https://party.example.invalid/p/Xy7Qa9";

// Gives each test its own HTTPS server, settings and three tracks, but no dialog: a test first
// scripts the server, then calls open(). The helpers below find the dialog's children by object
// name, so renaming a child in the form breaks them at run time and not at compile time.
class PartyDialog : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // The test authority has to be trusted before the first request, or the handshake with the
        // local server would fail and the tests would see connection errors.
        trustTestAuthority();
        server = std::make_unique<LocalHttpsServer>();
        // The server's address is known only once it exists, so the setting is written after the
        // server is made and before a dialog is opened.
        setConnect(party_upload_widget::kServiceKey, server->url(QStringLiteral("/api/")).toString());
        // A fixed identity makes the first path predictable: GET /api/dj/uid-1.
        settings_manager::instance()->set_value(SETTINGS_GENERAL, QStringLiteral("party-uid"), QStringLiteral("uid-1"));
        // The length is text in seconds. 3725.9 becomes 01:02:05 in the upload: 3600 + 120 + 5,
        // with the fraction dropped rather than rounded up to 06.
        addTrack(QStringLiteral("/music/One.mp3"), QStringLiteral("One"), QStringLiteral("Ann"), QStringLiteral("A"),
                 QStringLiteral("3725.9"));
        // The quotes in the title have to arrive escaped in the JSON body, and the missing album
        // as an empty string.
        addTrack(QStringLiteral("/music/Two.mp3"), QStringLiteral("Two \"2\""), QStringLiteral("Bob"), QString(),
                 QStringLiteral("45"));
        // Without a length the upload carries 00:00:00, and without an artist or album, empty
        // strings; the track is not left out.
        addTrack(QStringLiteral("/music/Three.mp3"), QStringLiteral("Three"), QString(), QString(), QString());
        // The dialog is not given the tracks: it takes the library's current list, so this has to
        // be set before an upload starts.
        library()->setCurrentTracks(tracks, 0);
    }
    void TearDown() override
    {
        // The dialog goes first, since it may still have a request open to the server. The
        // settings are closed before the base fixture takes down what it set up.
        dialog.reset();
        server.reset();
        settings_manager::save_and_close();
        LibraryTest::TearDown();
    }

    static void setConnect(const char *key, const QString &value)
    {
        settings_manager::instance()->set_value(SETTINGS_CONNECT, QLatin1String(key), value);
    }

    void addTrack(const QString &path, const QString &title, const QString &artist, const QString &album,
                  const QString &length)
    {
        // The fields are filled by hand after the track is built from its path, so the tests need
        // no real audio files under /music.
        const dbase::TrackPtr track = dbase::TrackPtr::create(QFileInfo(path), false, false);
        track->setValue(dbase::TrackField::absolutepath, path);
        track->setValue(dbase::TrackField::title, title);
        track->setValue(dbase::TrackField::artist, artist);
        track->setValue(dbase::TrackField::album, album);
        track->setValue(dbase::TrackField::length, length);
        tracks.append(track);
    }

    // The service's answers to a DJ with an inactive (or active) party.
    void scriptService(bool active = false)
    {
        // The code in this answer, M4ST3R, becomes the first segment of the next two paths, so the
        // three entries have to be changed together.
        server->setSequence("GET", QStringLiteral("/api/dj/uid-1"), {json(R"({"uniq_code":"M4ST3R"})")});
        // An active party brings its link, code and name along, which show mode displays; an
        // inactive one has nothing but the flag. The state decides whether an upload goes straight
        // on or asks first.
        server->setSequence("GET", QStringLiteral("/api/M4ST3R/playlist/"),
                            {json(active ? R"({"is_actived":true,"short_url":"https://party.example.invalid/p/Old1",)"
                                           R"("code":"0815","name":"Old party"})"
                                         : R"({"is_actived":false})")});
        // The new party's code, 4711, differs from the old one's 0815, so a test can tell from the
        // label whose answer is on show.
        server->setSequence("PUT", QStringLiteral("/api/M4ST3R/playlist/upload"),
                            {json(QByteArray(R"({"short_url":")") + kLink + R"(","code":"4711"})")});
    }

    // Replaces an earlier dialog, which is destroyed by the assignment. The spy is attached before
    // open(), so that a dialog that ends quickly is still counted. In show mode the exchange
    // starts without a click, so the server's answers and any message box answerer have to be
    // ready before this call.
    party_upload_widget &open(bool showExisting)
    {
        dialog = std::make_unique<party_upload_widget>(showExisting);
        finished = std::make_unique<QSignalSpy>(dialog.get(), &QDialog::finished);
        dialog->open();
        return *dialog;
    }
    template <typename T>
    T *child(const char *name) const
    {
        T *found = dialog->findChild<T *>(QLatin1String(name));
        // ASSERT_TRUE returns without a value and so cannot be used in a function that returns
        // one. A missing child is recorded here with its name, and null goes back to the caller.
        EXPECT_TRUE(found) << name;
        return found;
    }
    QString text(const char *label) const { return child<QLabel>(label)->text(); }
    void click(const char *button) const { child<QPushButton>(button)->click(); }
    // isVisible() also depends on the ancestors, so this says something useful only while the
    // dialog itself is open.
    bool shows(const char *name) const { return child<QWidget>(name)->isVisible(); }
    // The QR widget stays hidden until the exchange has succeeded, which makes it the mark the
    // tests wait for.
    bool resultShown() const { return shows("_QRWidget"); }
    // Waits for the dialog's end; its result.
    int result()
    {
        EXPECT_TRUE(waitForSignals(*finished));
        // -1 is neither Rejected (0) nor Accepted (1), so a dialog that never ended fails the
        // comparison whichever result was expected.
        return finished->isEmpty() ? -1 : finished->at(0).at(0).toInt();
    }
    QStringList requests() const
    {
        // Each entry is the method, a space and the path, in the server's order, so one comparison
        // checks the number, the order and the targets. The query is not part of it.
        QStringList made;
        for (const LocalHttpsServer::Request &request : server->requests())
            made << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
        return made;
    }

    std::unique_ptr<LocalHttpsServer> server;
    dbase::TrackList tracks;
    std::unique_ptr<party_upload_widget> dialog;
    // Watches the dialog of the latest open(); result() reads the first finished signal from it.
    std::unique_ptr<QSignalSpy> finished;
};

TEST_F(PartyDialog, UploadAsksTheCodeAndTheStateThenPutsThePlaylist)
{
    scriptService();
    open(false);
    EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(child<QLineEdit>("_partyNameLineEdit")->text(), QStringLiteral("My Party"));
    EXPECT_EQ(child<QLineEdit>("_partyNameLineEdit")->maxLength(), 40);
    EXPECT_TRUE(shows("_startUploadPushButton"));
    EXPECT_FALSE(shows("_privateParty"));
    EXPECT_FALSE(resultShown());
    // The new name has to show up in the request's body and in the labels after the upload, in
    // place of the default "My Party".
    child<QLineEdit>("_partyNameLineEdit")->setText(QStringLiteral("Friday"));

    click("_startUploadPushButton");
    // Read straight after the click, before the test waits for an answer: the status and the bar
    // have to change at once and not when the service replies.
    EXPECT_EQ(text("_statusLabel"), QStringLiteral("Uploading Friday to server."));
    EXPECT_TRUE(shows("_uploadPartyProgressBar"));
    // Stops the test on a timeout, because the code below reads the third request by its index.
    ASSERT_TRUE(waitFor([this] { return resultShown(); }));

    EXPECT_EQ(requests(), (QStringList{QStringLiteral("GET /api/dj/uid-1"), QStringLiteral("GET /api/M4ST3R/playlist/"),
                                       QStringLiteral("PUT /api/M4ST3R/playlist/upload")}));
    const LocalHttpsServer::Request put = server->requests().at(2);
    // Compared byte for byte, so key order and spacing count: the keys are alphabetical and
    // nothing is padded. The tracks keep the library's order, nb_piste is their number, and
    // id_piste is the track's path.
    EXPECT_EQ(put.body, QByteArray(R"({"is_private":false,"name":"Friday","nb_piste":3,"pistes":[)"
                                   R"({"album":"A","artist":"Ann","id_piste":"/music/One.mp3","time":"01:02:05","title":"One"},)"
                                   R"({"album":"","artist":"Bob","id_piste":"/music/Two.mp3","time":"00:00:45","title":"Two \"2\""},)"
                                   R"({"album":"","artist":"","id_piste":"/music/Three.mp3","time":"00:00:00","title":"Three"}]})"));
    EXPECT_EQ(put.headers.value("content-type"), QByteArray("application/json"));
    // The length is counted in bytes of the encoded body, not in characters of the text.
    EXPECT_EQ(put.headers.value("content-length"), QByteArray::number(put.body.size()));
    for (const LocalHttpsServer::Request &request : server->requests()) {
        // trimmed() removes the space that would be left at the end when the application has no
        // version set.
        EXPECT_EQ(request.headers.value("user-agent"), ("QUAVEX " + QCoreApplication::applicationVersion()).trimmed().toUtf8());
        EXPECT_EQ(request.headers.value("x-custom-user-agent"), request.headers.value("user-agent"));
    }

    EXPECT_EQ(text("_partyCodeLabel"), QStringLiteral("Party code: 4711"));
    EXPECT_EQ(text("_masterCodeLabel"), QStringLiteral("My MASTER code: M4ST3R"));
    EXPECT_EQ(text("_uploadSuccessLabel"), QStringLiteral("Friday successfully created."));
    EXPECT_EQ(text("_statusLabel"), QStringLiteral("Friday with QUAVEX Master."));
    // The link appears twice, as the target and as the text, so the user can both click it and
    // read it.
    EXPECT_EQ(text("_uploadURLLabel"), QStringLiteral("<a href=\"%1\">%1</a>").arg(QLatin1String(kLink)));
    EXPECT_FALSE(shows("_uploadPartyProgressBar"));
    EXPECT_FALSE(shows("_startUploadPushButton"));
    EXPECT_FALSE(shows("_cancelUploadPushButton"));
    const QImage code = child<QRWidget>("_QRWidget")->image();
    ASSERT_FALSE(code.isNull());
    // The image has no margin, so its width divided by the 37 modules of a version 5 code gives
    // the pixels per module that the reader is told. Without a reader on the machine, this one
    // check is left out and the test goes on.
    if (qrReaderPresent())
        EXPECT_EQ(readQrImage(code, code.width() / 37).value_or("?"), QByteArray(kLink)) << "version 5 at level H";

    click("_okPushButton");
    EXPECT_EQ(result(), int(QDialog::Accepted));
}

// A master code from the service goes into the next path as one segment of
// it: it cannot climb out of the API root nor start a query.
TEST_F(PartyDialog, TheServicesCodeStaysOneSegmentOfThePath)
{
    server->setSequence("GET", QStringLiteral("/api/dj/uid-1"), {json(R"({"uniq_code":"../x?y"})")});
    // Has to exist before the click: the error box waits for an answer, and without one the dialog
    // would not finish.
    MessageBoxAnswerer boxes;
    open(false);
    click("_startUploadPushButton");
    EXPECT_EQ(result(), int(QDialog::Rejected)) << "404 for the unknown code";
    // One request for the code and one for the state. The second got an error, so no PUT may
    // follow.
    ASSERT_EQ(server->requests().size(), 2);
    // The slash becomes %2F and the question mark %3F. Unescaped, /api/../x?y/playlist/ would mean
    // the path /x with the query y/playlist/.
    EXPECT_EQ(server->requests().at(1).path, QStringLiteral("/api/..%2Fx%3Fy/playlist/"));
    EXPECT_TRUE(server->requests().at(1).query.isEmpty());
}

TEST_F(PartyDialog, AMissingIdentityIsMadeStoredAndSent)
{
    // Takes back the identity that SetUp stored, as on a first start.
    settings_manager::instance()->set_value(SETTINGS_GENERAL, QStringLiteral("party-uid"), QString());
    open(false);
    // The identity exists as soon as the dialog is open, before any click, which lets the test
    // script the path that contains it.
    const QString uid = settings_manager::instance()->get_value(SETTINGS_GENERAL, QStringLiteral("party-uid"));
    ASSERT_FALSE(uid.isEmpty());
    server->setSequence("GET", QStringLiteral("/api/dj/") + uid, {json(R"({"uniq_code":"M4ST3R"})")});
    // The test looks no further than the second request, so the state needs no real content here.
    // A box that may follow is answered by the answerer below.
    server->setSequence("GET", QStringLiteral("/api/M4ST3R/playlist/"), {json("[]")});
    MessageBoxAnswerer boxes;
    click("_startUploadPushButton");
    ASSERT_TRUE(waitFor([this] { return server->requests().size() >= 2; }));
    EXPECT_EQ(server->requests().at(0).path, QStringLiteral("/api/dj/") + uid);
    // The first dialog goes away even if its exchange is still running. A second one has to find
    // the stored identity and keep it, or the service would see a new DJ each time.
    dialog.reset();
    open(false);
    EXPECT_EQ(settings_manager::instance()->get_value(SETTINGS_GENERAL, QStringLiteral("party-uid")), uid);
}

TEST_F(PartyDialog, AnActivePartyIsReplacedOnlyOnYes)
{
    for (const QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "Cancel");
        // A new server starts its list of requests at zero, so the counts below belong to one
        // round. Its address is new as well, so the setting has to be rewritten and the answers
        // scripted again before the dialog opens.
        server = std::make_unique<LocalHttpsServer>();
        setConnect(party_upload_widget::kServiceKey, server->url(QStringLiteral("/api/")).toString());
        scriptService(true);
        MessageBoxAnswerer boxes(answer);
        open(false);
        click("_startUploadPushButton");
        if (answer == QMessageBox::Cancel) {
            EXPECT_EQ(result(), int(QDialog::Rejected));
            // The question comes after the two GETs and before the PUT, so Cancel leaves the old
            // party on the server as it was.
            EXPECT_EQ(requests().size(), 2) << "nothing uploaded";
        } else {
            ASSERT_TRUE(waitFor([this] { return resultShown(); }));
            EXPECT_EQ(requests().size(), 3);
            // 4711 is from the upload's answer. The old party's 0815 here would mean that the
            // state's answer was shown instead.
            EXPECT_EQ(text("_partyCodeLabel"), QStringLiteral("Party code: 4711"));
        }
        ASSERT_EQ(boxes.seen().size(), 1);
        EXPECT_EQ(boxes.seen().at(0).title, QStringLiteral("Playlist exists"));
        EXPECT_EQ(boxes.seen().at(0).text, QStringLiteral("You have already a Party. Replace it?"));
        EXPECT_EQ(boxes.seen().at(0).icon, QMessageBox::Question);
    }
}

TEST_F(PartyDialog, ShowModeShowsTheActivePartyWithoutUploading)
{
    // The PUT is scripted as well, so an unwanted upload would be answered normally and show up in
    // the list of requests below.
    scriptService(true);
    open(true);
    EXPECT_EQ(child<QProgressBar>("_uploadPartyProgressBar")->maximum(), 200);
    // Nothing is clicked: in show mode the dialog starts the exchange by itself.
    ASSERT_TRUE(waitFor([this] { return resultShown(); }));
    EXPECT_EQ(requests(), (QStringList{QStringLiteral("GET /api/dj/uid-1"), QStringLiteral("GET /api/M4ST3R/playlist/")}));
    EXPECT_EQ(child<QLineEdit>("_partyNameLineEdit")->text(), QStringLiteral("Old party"));
    // The leading zero survives because the code is a string in the JSON and has to stay one on
    // its way to the label.
    EXPECT_EQ(text("_partyCodeLabel"), QStringLiteral("Party code: 0815"));
    EXPECT_EQ(text("_masterCodeLabel"), QStringLiteral("My MASTER code: M4ST3R"));
    EXPECT_EQ(text("_statusLabel"), QStringLiteral("Old party with QUAVEX Master."));
    EXPECT_TRUE(text("_uploadURLLabel").contains(QStringLiteral("https://party.example.invalid/p/Old1")));
    // The bar ends at half of its maximum of 200, since show mode leaves out the upload.
    EXPECT_EQ(child<QProgressBar>("_uploadPartyProgressBar")->value(), 100);
}

TEST_F(PartyDialog, ShowModeWithoutAnActivePartySaysSo)
{
    scriptService(false);
    // Made before open(), because the exchange that leads to the box starts without a click.
    MessageBoxAnswerer boxes;
    open(true);
    EXPECT_EQ(result(), int(QDialog::Rejected));
    ASSERT_EQ(boxes.seen().size(), 1);
    EXPECT_EQ(boxes.seen().at(0).title, QStringLiteral("No playlist"));
    EXPECT_EQ(boxes.seen().at(0).text, QStringLiteral("No playlist uploaded to server"));
    EXPECT_EQ(boxes.seen().at(0).icon, QMessageBox::Critical);
}

// Every dead end of the exchange ends in one critical box and a rejected dialog.
TEST_F(PartyDialog, EachFailureShowsItsBoxAndClosesTheDialog)
{
    // 3006 bytes in all, of which the box shows the first 2000: "<html>" and 1994 times x. This
    // keeps a long error page from filling the screen.
    const QByteArray garbage = QByteArray("<html>") + QByteArray(3000, 'x');
    ScriptedAnswer huge = json(QByteArray());
    // 2 * 1024 * 1024 is 2097152 bytes, the number quoted in the expected text and twice the 1 MiB
    // limit.
    huge.generatedSize = 2 * 1024 * 1024;
    const struct
    {
        const char *name;
        QString base; // empty: the local server
        ScriptedAnswer codeAnswer;
        QString title, text;
        // How many requests the local server has to see. It is 0 where the address is refused
        // before anything is sent, and 1 where the first answer already ends the exchange.
        int requests;
    } cases[] = {
        {"server error", QString(), json("{}", 500), QStringLiteral("The server returned error "),
         QStringLiteral("The party service: the server answered 500"), 1},
        {"not JSON", QString(), json(garbage), QStringLiteral("Could not parse server reply"),
         QString::fromLatin1(garbage.left(2000)), 1},
        {"reply over 1 MiB", QString(), huge, QStringLiteral("The server returned error "),
         QStringLiteral("The party service: the answer is too large (2097152 bytes)"), 1},
        {"placeholder address", QStringLiteral("https://party-api.example.invalid/api/"), json("{}"),
         QStringLiteral("The server returned error "), QStringLiteral("The party service is not configured"), 0},
        {"plain http", QStringLiteral("http://127.0.0.1:9/api/"), json("{}"), QStringLiteral("The server returned error "),
         QStringLiteral("The party service is not configured"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so that c.requests can be compared with its whole list.
        server = std::make_unique<LocalHttpsServer>();
        setConnect(party_upload_widget::kServiceKey,
                   c.base.isEmpty() ? server->url(QStringLiteral("/api/")).toString() : c.base);
        // Scripted even when the case points elsewhere: a request that reached the local server
        // after all would be counted below.
        server->setSequence("GET", QStringLiteral("/api/dj/uid-1"), {c.codeAnswer});
        MessageBoxAnswerer boxes;
        open(false);
        click("_startUploadPushButton");
        // Waits for the dialog's end, so the list of boxes is complete when it is checked next.
        EXPECT_EQ(result(), int(QDialog::Rejected));
        ASSERT_EQ(boxes.seen().size(), 1);
        EXPECT_EQ(boxes.seen().at(0).title, c.title);
        EXPECT_EQ(boxes.seen().at(0).text, c.text);
        EXPECT_EQ(boxes.seen().at(0).icon, QMessageBox::Critical);
        EXPECT_EQ(server->requests().size(), c.requests);
    }
}

TEST_F(PartyDialog, CancelStopsTheRequestUnderWayOrClosesAtOnce)
{
    {
        // With no request under way, Cancel closes without a box. The block ends this answerer
        // before the second half makes its own.
        MessageBoxAnswerer boxes;
        open(false);
        click("_cancelUploadPushButton");
        EXPECT_EQ(result(), int(QDialog::Rejected));
        EXPECT_TRUE(boxes.seen().isEmpty());
        EXPECT_TRUE(server->requests().isEmpty());
    }
    ScriptedAnswer held = json(R"({"uniq_code":"M4ST3R"})");
    // The server takes the request but keeps back its answer until release(), so the cancel is
    // certain to come while the dialog is waiting.
    held.held = true;
    server->setSequence("GET", QStringLiteral("/api/dj/uid-1"), {held});
    MessageBoxAnswerer boxes;
    open(false);
    click("_startUploadPushButton");
    // A click before the request has arrived would not test the cancelling of a running exchange.
    ASSERT_TRUE(waitFor([this] { return server->requests().size() == 1; }));
    click("_cancelUploadPushButton");
    EXPECT_EQ(result(), int(QDialog::Rejected));
    ASSERT_EQ(boxes.seen().size(), 1);
    EXPECT_EQ(boxes.seen().at(0).title, QStringLiteral("The server returned error "));
    EXPECT_EQ(boxes.seen().at(0).text, QStringLiteral("Operation canceled"));
    // The answer is let go after the dialog has ended. The 50 ms give a wrongly continued exchange
    // time to send its next request, which would raise the count to 2.
    server->release();
    QTest::qWait(50);
    EXPECT_EQ(server->requests().size(), 1) << "nothing after the cancelled request";
}

TEST_F(PartyDialog, SaveWritesTheCodeAndAsksBeforeReplacingAFile)
{
    scriptService();
    open(false);
    click("_startUploadPushButton");
    ASSERT_TRUE(waitFor([this] { return resultShown(); }));
    const QString png = home().path(QStringLiteral("party.png"));
    {
        FileDialogAnswerer files;
        files.answer(png);
        click("_savePushButton");
        // The file dialog is answered from the event loop, so the file appears some time after the
        // click and has to be waited for.
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(png); }));
        EXPECT_EQ(files.captions(), QStringList{QStringLiteral("Save")});
    }
    QImage saved(png, "PNG");
    ASSERT_FALSE(saved.isNull());
    // The file holds the framed image and not the bare one from image(). QImage's comparison looks
    // at the format too, and a PNG may load in another one, hence the conversion.
    EXPECT_EQ(saved, child<QRWidget>("_QRWidget")->framedImage().convertToFormat(saved.format()));
    // The file itself holds the quiet zone a reader needs.
    if (qrReaderPresent())
        EXPECT_EQ(readQrFile(png).value_or("?"), QByteArray(kLink));

    // The same name again: the dialog asks, and No keeps the file.
    QFile file(png);
    // The picture is replaced by a short text, so that any overwriting shows when the file is read
    // back.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("kept");
    file.close();
    {
        // Held by pointer so that it can be dropped before the block ends. The test then handles
        // the save dialog itself, without the answerer stepping in again.
        auto files = std::make_unique<FileDialogAnswerer>();
        MessageBoxAnswerer boxes(QMessageBox::No);
        files->answer(png);
        click("_savePushButton");
        ASSERT_TRUE(waitFor([&] { return !boxes.seen().isEmpty(); }));
        // The question names the file without its folder.
        EXPECT_EQ(boxes.seen().at(0).text, QStringLiteral("party.png already exists.\nDo you want to replace it?"));
        files.reset();
        // No leaves the save dialog open; the user then cancels it.
        QFileDialog *saveDialog = dialog->findChild<QFileDialog *>();
        ASSERT_TRUE(saveDialog);
        saveDialog->reject();
        EXPECT_FALSE(saveDialog->isVisible());
        // An object given to deleteLater() normally waits for the event loop. Running those
        // deletions now keeps an old save dialog from being found or answered in the next step.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("kept"));
    file.close();

    // A name whose last three characters are no image format saves nothing.
    const QString jpeg = home().path(QStringLiteral("party.jpeg"));
    {
        FileDialogAnswerer files;
        files.answer(jpeg);
        click("_savePushButton");
        ASSERT_TRUE(waitFor([&] { return files.seen().size() == 1; }));
        // That no file is written cannot be waited for as an event, so the test allows 100 ms for
        // one to appear.
        QTest::qWait(100);
    }
    EXPECT_FALSE(QFileInfo::exists(jpeg));
}

TEST_F(PartyDialog, PrintPutsTheNameAndTheCodeOnAPage)
{
    scriptService();
    open(false);
    click("_startUploadPushButton");
    ASSERT_TRUE(waitFor([this] { return resultShown(); }));
    const QString pdf = home().path(QStringLiteral("party.pdf"));
    bool answered = false;
    // Answered as a person printing to a file would; the first time cancelled.
    const auto answerPrintDialog = [&](bool print) {
        // To be called before the click: the timer fires in the event loop once the print dialog
        // is up. The flag is cleared here so that the second round does not pass on the first
        // one's answer.
        answered = false;
        // print is copied because the timer fires after this lambda has returned. The other names
        // refer to the test's own variables, which live longer.
        QTimer::singleShot(0, [&, print] {
            QPrintDialog *printDialog = dialog->findChild<QPrintDialog *>();
            // A failed assertion here leaves just the timer's lambda. answered then stays false,
            // and the wait after the click stops the test.
            ASSERT_TRUE(printDialog);
            EXPECT_EQ(printDialog->printer()->resolution(), QPrinter(QPrinter::ScreenResolution).resolution());
            // Sends the page to a file, so the test needs no real printer and leaves something to
            // inspect.
            printDialog->printer()->setOutputFormat(QPrinter::PdfFormat);
            printDialog->printer()->setOutputFileName(pdf);
            printDialog->done(print ? QDialog::Accepted : QDialog::Rejected);
            answered = true;
        });
    };
    answerPrintDialog(false);
    click("_printPushButton");
    ASSERT_TRUE(waitFor([&] { return answered; }));
    QTest::qWait(50);
    EXPECT_FALSE(QFileInfo::exists(pdf)) << "nothing printed";

    answerPrintDialog(true);
    click("_printPushButton");
    // The dialog's answer comes before the printing, so a non-empty file is waited for as well.
    ASSERT_TRUE(waitFor([&] { return answered && QFileInfo(pdf).size() > 0; }));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // The search works on the raw file, where the picture's dictionary is plain text. It proves
    // that an image is on the page, not that the code can be read.
    EXPECT_TRUE(bytes.contains("/Subtype /Image")) << "the QR code's picture";
}

} // namespace

} // namespace dj::test
