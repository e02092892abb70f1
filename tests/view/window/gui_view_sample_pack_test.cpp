// The main window base's answer to a deck's sample pack (property 135): a
// save asks for the name, gathers the pack into the samples folder and loads
// it into the deck; an export asks for the archive first, and a cancelled
// choice shows nothing.

#include "common/app_folders.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"
#include "tests/view/hub_actions.h"
#include "tests/view/library_shutdown.h"
#include "tests/view/skin_harness.h"
#include "dbase/sample_pack_file.h"
#include "view/deck/sample_pack_info_dialog.h"
#include "view/deck/sample_pack_widget.h"
#include "view/deck/sample_unpack_widget.h"
#include "view/window/gui_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>

namespace {

struct Window
{
    Window()
        : actions(harness.hub)
    {
    }

    // Builds a pack of one sample backed by a real file, so that gathering or exporting it has
    // something to copy. The mode picks the window's answer in the tests below: 0 runs the editor,
    // 1 saves and 2 exports.
    dj::AUDIOPackInfo pack(int mode)
    {
        dj::AUDIOPackInfo info;
        info.mode = mode;
        info.media.title = QStringLiteral("Deck 4 samples");
        const QString path = home.path(QStringLiteral("loops/beat.wav"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // EXPECT and not ASSERT, because a fatal assertion can only return from a function that
        // returns void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
        dj::PackSample sample;
        sample.title = QStringLiteral("beat");
        sample.file = path;
        // One inner list of four entries, of which only the first is filled. The import test reads
        // the same entry back as value(0).value(0).
        info.samples = {{sample, {}, {}, {}}};
        return info;
    }

    // Runs the pending events first, so that a dialog opened from a queued call exists by the time
    // it is looked up. The search covers the hub's whole child tree and ignores visibility: a
    // hidden dialog is found too, and null means that none was created.
    template<typename Dialog>
    Dialog *open() const
    {
        QCoreApplication::processEvents();
        return harness.hub.findChild<Dialog *>();
    }

    // The UI_LOAD actions sent since the window was made, in order. Nothing clears them between
    // calls, so a test that expects a single load has to check the count as well as the first
    // entry.
    std::vector<dj::test::HubAction> loads() const
    {
        std::vector<dj::test::HubAction> sent;
        for (const dj::test::HubAction &action : actions.sent) {
            if (action.action == dj::UI_LOAD)
                sent.push_back(action);
        }
        return sent;
    }

    // The order of these members matters. The temporary home comes first, so it is in place before
    // anything else is built and is removed last. The hub inside the harness has to exist before
    // the recorder that is built on it, and it is destroyed after that recorder.
    dj::test::TempHome home;
    dj::test::LibraryShutdown library;
    dj::test::SkinHarness harness;
    dj::test::HubActions actions;
    dj::test::MessageBoxAnswerer answerer; // "Pack error!" fails a test rather than holding it
};

} // namespace

TEST(GUIViewSamplePack, ASavedPackLoadsIntoItsDeck)
{
    Window window;
    window.harness.property(dj::AUDIO_PACK_INFO, 4, window.pack(1));
    auto *dialog = window.open<dj::sample_pack_widget>();
    ASSERT_NE(dialog, nullptr);
    // The name typed here becomes the folder below the samples path, so "My Pack" yields "/My
    // Pack/default.djs" with the sample copied next to it.
    dialog->findChild<QLineEdit *>(QStringLiteral("_packNameLineEdit"))->setText(QStringLiteral("My Pack"));
    dialog->findChild<QPushButton *>(QStringLiteral("_confirmPushButton"))->click();
    // The load can arrive after the click has returned, so the test waits for it instead of
    // reading the list at once.
    ASSERT_TRUE(dj::test::waitFor([&] { return !window.loads().empty(); }));
    const dj::test::HubAction load = window.loads().front();
    EXPECT_EQ(load.channel, 4);
    EXPECT_EQ(load.value.kind, dj::CV_AUTO);
    EXPECT_EQ(load.value.text, dj::common::getSamplesPath() + QStringLiteral("/My Pack/default.djs"));
    EXPECT_TRUE(QFileInfo::exists(dj::common::getSamplesPath() + QStringLiteral("/My Pack/beat.wav")));
}

TEST(GUIViewSamplePack, ACancelledSaveLoadsNothing)
{
    Window window;
    window.harness.property(dj::AUDIO_PACK_INFO, 2, window.pack(1));
    auto *dialog = window.open<dj::sample_pack_widget>();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton *>(QStringLiteral("_cancelButton"))->click();
    // Gives a load queued by the cancel the chance to arrive. Without this the empty list would
    // prove nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.loads().empty());
}

TEST(GUIViewSamplePack, AnExportAsksForTheArchiveFirst)
{
    Window window;
    window.harness.property(dj::AUDIO_PACK_INFO, 3, window.pack(2));
    auto *chooser = window.open<QFileDialog>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Save Sample Pack"));
    // The pack dialog already exists while the archive is being chosen, but stays hidden until
    // there is a choice.
    EXPECT_EQ(window.harness.hub.findChild<dj::sample_pack_widget *>()->isVisible(), false);
    chooser->reject();
    QCoreApplication::processEvents();
    // processEvents() does not reliably carry out deleteLater() here, so deferred deletions are
    // delivered explicitly. Otherwise findChild() could still return the dialog that the rejection
    // has given up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.harness.hub.findChild<dj::sample_pack_widget *>(), nullptr);

    // The suggestion: the pack's title on the desktop.
    const QString archive = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                            + QStringLiteral("/Deck 4 samples.djz");
    // The desktop folder of a fresh temporary home may not exist, and the suggested archive can
    // only be accepted and written where its folder does.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(archive).absolutePath()));
    window.harness.property(dj::AUDIO_PACK_INFO, 3, window.pack(2));
    chooser = window.open<QFileDialog>();
    ASSERT_NE(chooser, nullptr);
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the cast
    // still runs the file dialog's own version, with its suggested name.
    static_cast<QDialog *>(chooser)->accept();
    // A guarded pointer, because the dialog may be deleted once the export ends. The wait below
    // therefore takes either a null pointer or a hidden dialog as the end.
    const QPointer<dj::sample_pack_widget> dialog = window.harness.hub.findChild<dj::sample_pack_widget *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_TRUE(dj::test::waitFor([&] { return !dialog || !dialog->isVisible(); }));
    EXPECT_GT(QFileInfo(archive).size(), 0);
    // An export only writes the archive; the deck keeps what it has.
    EXPECT_TRUE(window.loads().empty());
}

// A ".djz" that a load names is imported: the window loads the unpacked
// description into the deck, never the archive.
TEST(GUIViewSamplePack, AnExportedPackLoadsBackThroughTheImport)
{
    Window window;
    const QString archive = window.home.path(QStringLiteral("Desktop/Deck 4 samples.djz"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(archive).absolutePath()));
    {
        dj::sample_pack_widget exporter(window.pack(2), nullptr);
        // The spy is connected before the packing starts, so an early finish is not missed. The
        // enclosing block destroys the exporter before the import begins.
        QSignalSpy finished(&exporter, &QDialog::finished);
        exporter.start_pack(archive);
        exporter.open();
        ASSERT_TRUE(dj::test::waitForSignals(finished));
    }
    window.harness.hub.receive_action(dj::UI_LOAD, 2, dj::control_value::text_value(archive));
    // Checked before any events run: the archive's own path must not have been passed on while the
    // unpacking is still to come.
    EXPECT_TRUE(window.loads().empty());
    ASSERT_NE(window.open<dj::sample_unpack_widget>(), nullptr);
    ASSERT_TRUE(dj::test::waitFor([&] { return !window.loads().empty(); }));
    ASSERT_EQ(window.loads().size(), 1u);
    // The folder takes the archive's name without its extension: "Deck 4 samples.djz" unpacks into
    // "Deck 4 samples".
    const QString description = dj::common::getSamplesPath() + QStringLiteral("/Deck 4 samples/default.djs");
    EXPECT_EQ(window.loads().front().channel, 2);
    EXPECT_EQ(window.loads().front().value.text, description);
    QVector<QVector<dj::PackSample>> samples;
    ASSERT_TRUE(dj::getSamplerFromXML(description, samples));
    // The description holds a bare file name and not the path that the exporter was given, so the
    // sample is looked for beside the description.
    EXPECT_EQ(samples.value(0).value(0).file, QStringLiteral("beat.wav"));
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(description).absolutePath() + QStringLiteral("/beat.wav")));
}

// Mode 0 runs the pack editor; once accepted the pack is announced and its
// quantisation applied.
TEST(GUIViewSamplePack, TheEditorRequestRunsThePackEditor)
{
    Window window;
    dj::AUDIOPackInfo pack = window.pack(0);
    pack.media.path = QStringLiteral("/packs/Pack/default.djs");
    pack.quantization = 4.0f;
    bool shown = false;
    // Queued before the request, because the editor is modal and the property call returns only
    // after it has closed. The timer fires inside the editor's own event loop. If no editor is
    // active, shown stays false and the test fails below.
    QTimer::singleShot(0, [&shown] {
        auto *editor = qobject_cast<dj::dbase::SamplePackInfoDialog *>(QApplication::activeModalWidget());
        if (!editor)
            return;
        shown = editor->isVisible();
        editor->findChild<QPushButton *>(QStringLiteral("apply"))->click();
    });
    window.harness.property(dj::AUDIO_PACK_INFO, 1, pack);
    EXPECT_TRUE(shown);
    std::vector<dj::UIActionEnum> actions;
    for (const dj::test::HubAction &action : window.actions.sent) {
        actions.push_back(action.action);
        EXPECT_EQ(action.channel, 1);
    }
    // The order is part of the check, since the entries below are read by position: 1 is the
    // announcement with the pack's path, 2 the quantisation size and 3 the switch that turns
    // quantisation on.
    EXPECT_EQ(actions, (std::vector<dj::UIActionEnum>{dj::UI_SAMPLER_DEFAULT_TYPE, dj::UI_DATABASE,
                                                      dj::UI_SAMPLER_QUANTIZATION_SIZE,
                                                      dj::UI_TOGGLE_SAMPLER_QUANTIZATION}));
    ASSERT_EQ(window.actions.sent.size(), 4u);
    EXPECT_EQ(window.actions.sent[1].value.text, pack.media.path);
    EXPECT_EQ(window.actions.sent[2].value.value, 4.0);
    EXPECT_EQ(window.actions.sent[3].value.kind, dj::CV_SET);
    EXPECT_EQ(window.actions.sent[3].value.value, 1.0);
}
