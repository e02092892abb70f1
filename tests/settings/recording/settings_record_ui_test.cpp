// The recording page's values from the first start on: defaults written to
// the store and handed to the runtime record, stored values taken, bad ones
// replaced by their defaults; the settings cycle with its folder check.

#include "common/app_folders.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "settings/recording/settings_record_ui.h"
#include "settings/window/settings_window.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/recording_settings_page.h"
#include "tests/support/temp_home.h"
#include "tests/view/skin_harness.h"
#include "view/buttons/svg_check_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace dj::audio {
namespace {

class RecordPage : public ::testing::Test
{
protected:
    void SetUp() override { m_saved = app_settings::instance().recordSettings.value(); }
    void TearDown() override
    {
        app_settings::instance().recordSettings.set(m_saved);
        settings_manager::save_and_close();
    }

    static QString stored(SettingsCategory_enum category, const char *key)
    {
        return settings_manager::instance()->get_value(category, QString::fromLatin1(key));
    }
    static void store(const char *key, const QString &value,
                      SettingsCategory_enum category = SETTINGS_AUDIO)
    {
        settings_manager::instance()->set_value(category, QString::fromLatin1(key), value);
    }

    template <typename T>
    static T *child(settings_record_ui &page, const char *name)
    {
        T *found = page.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QLineEdit *folderField(settings_record_ui &page) { return child<QLineEdit>(page, "directoryEdit"); }

    // The settings window's OK: the check, and the save when it passes.
    static bool pressOk(settings_record_ui &page)
    {
        if (!page.check_settings())
            return false;
        page.save_settings();
        return true;
    }

    test::TempHome home;

private:
    RecordSettings m_saved;
};

TEST_F(RecordPage, AFreshStartStoresTheDefaultsAndRecordsIntoTheMixFolder)
{
    QSignalSpy announced(&app_settings::instance(), &app_settings::settings_changed);
    settings_record_ui page;
    const QString data = common::getAppDataPath();
    const QString mix = data + QStringLiteral("/Records/Mix");
    const struct
    {
        SettingsCategory_enum category;
        const char *key;
        QString value;
    } keys[] = {
        {SETTINGS_AUDIO, "record-format", QStringLiteral("0")},
        {SETTINGS_AUDIO, "record-bitrate", QStringLiteral("128")},
        {SETTINGS_AUDIO, "record-file-size", QStringLiteral("4194303")},
        {SETTINGS_AUDIO, "record-buffer-size", QStringLiteral("200")},
        {SETTINGS_AUDIO, "encoding-quality", QStringLiteral("5")},
        {SETTINGS_AUDIO, "record-direct-mode", QStringLiteral("0")},
        {SETTINGS_AUDIO, "record-directory", mix},
        {SETTINGS_AUDIO, "record-encoder", QStringLiteral("/usr/bin/lame")},
        {SETTINGS_CONNECT, "output-enabled", QStringLiteral("1")},
        {SETTINGS_CONNECT, "output-format", QStringLiteral("%TI% %DE% %AR% %AL%")},
        {SETTINGS_CONNECT, "output-file", data + QStringLiteral("/playing.txt")},
    };
    for (const auto &k : keys)
        EXPECT_EQ(stored(k.category, k.key), k.value) << k.key;
    EXPECT_TRUE(QDir(mix).exists());
    EXPECT_EQ(announced.size(), 0);

    const auto runtime = app_settings::instance().recordSettings.get();
    EXPECT_EQ(runtime->directory, mix);
    EXPECT_EQ(runtime->format, 0);
    EXPECT_EQ(runtime->bitrate, 128);
    EXPECT_EQ(runtime->fileSize, 4194303.0);
    EXPECT_EQ(runtime->encodingQuality, 5);
    EXPECT_EQ(runtime->bufferSize, 200);
    EXPECT_FALSE(runtime->directMode);
    EXPECT_TRUE(runtime->outputEnabled);
    // The now-playing writer finds its file in the runtime record.
    EXPECT_EQ(runtime->outputFile, data + QStringLiteral("/playing.txt"));

    EXPECT_TRUE(child<view::SvgCheckBox>(page, "checkBoxOutput")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(page, "radioWav")->isChecked());
    EXPECT_EQ(child<QComboBox>(page, "compressionCombo")->currentText(), QStringLiteral("160 kbit/s"));
    EXPECT_EQ(child<QComboBox>(page, "splitCombo")->currentText(), QStringLiteral("4 GB"));
}

// Stored values are taken; a value that is not a number becomes its default,
// in the store too; the deck record mode always starts as Full.
// Each bit rate is named where it belongs: the MP3 one beside the format,
// open to a change while MP3 is chosen; the compression quality, the Ogg
// file's of Save Compressed, under its own label.
TEST_F(RecordPage, TheMp3AndTheOggBitRatesAreEachLabelled)
{
    settings_record_ui page;
    page.resize(960, 640);
    page.show();
    auto *bitrate = child<QComboBox>(page, "bitrateCombo");
    EXPECT_TRUE(child<QLabel>(page, "bitrateLabel")->isVisible());
    EXPECT_EQ(child<QLabel>(page, "bitrateLabel")->text(), QStringLiteral("Bitrate:"));
    EXPECT_TRUE(bitrate->isVisible());
    EXPECT_EQ(bitrate->currentText(), QStringLiteral("128 Kbs"));
    EXPECT_FALSE(bitrate->isEnabled()) << "WAV is chosen";
    child<QRadioButton>(page, "radioMp3")->setChecked(true);
    EXPECT_TRUE(bitrate->isEnabled());
    EXPECT_EQ(child<QLabel>(page, "compressionLabel")->text(), QStringLiteral("Compression Quality:"));
    EXPECT_EQ(child<QComboBox>(page, "compressionCombo")->currentText(), QStringLiteral("160 kbit/s"));
}

TEST_F(RecordPage, StoredValuesAreTakenAndBadOnesReplaced)
{
    const QString folder = home.path(QStringLiteral("mixes"));
    ASSERT_TRUE(QDir().mkpath(folder));
    store("record-format", QStringLiteral("2"));
    store("record-bitrate", QStringLiteral("fast"));
    store("record-file-size", QStringLiteral("665600"));
    store("record-directory", folder);
    store("encoding-quality", QStringLiteral("8"));
    store("record-direct-mode", QStringLiteral("1"));
    settings_record_ui page;
    const auto runtime = app_settings::instance().recordSettings.get();
    // A format the page does not offer (FLAC) is kept.
    EXPECT_EQ(runtime->format, 2);
    EXPECT_EQ(stored(SETTINGS_AUDIO, "record-format"), QStringLiteral("2"));
    EXPECT_EQ(runtime->bitrate, 128);
    EXPECT_EQ(stored(SETTINGS_AUDIO, "record-bitrate"), QStringLiteral("128"));
    EXPECT_EQ(runtime->fileSize, 665600.0);
    EXPECT_EQ(runtime->directory, folder);
    EXPECT_EQ(runtime->encodingQuality, 8);
    EXPECT_FALSE(runtime->directMode);
    EXPECT_EQ(stored(SETTINGS_AUDIO, "record-direct-mode"), QStringLiteral("0"));
}

// Numbers that no list of the page holds, and a text-file flag that is not a
// number, are saved as the page's defaults at once.
TEST_F(RecordPage, ValuesOutsideTheListsBecomeTheDefaults)
{
    const struct
    {
        SettingsCategory_enum category;
        const char *key;
        const char *storedValue;
        const char *saved;
    } cases[] = {
        {SETTINGS_AUDIO, "record-bitrate", "100", "128"},
        {SETTINGS_AUDIO, "record-file-size", "1000", "4194303"},
        {SETTINGS_AUDIO, "record-buffer-size", "300", "200"},
        {SETTINGS_AUDIO, "encoding-quality", "50", "5"},
        {SETTINGS_CONNECT, "output-enabled", "yes", "1"},
    };
    for (const auto &c : cases) {
        test::TempHome caseHome;
        store(c.key, QString::fromLatin1(c.storedValue), c.category);
        QSignalSpy announced(&app_settings::instance(), &app_settings::settings_changed);
        settings_record_ui page;
        EXPECT_EQ(stored(c.category, c.key), QString::fromLatin1(c.saved)) << c.key;
        EXPECT_EQ(announced.size(), 0) << c.key;
        EXPECT_TRUE(child<view::SvgCheckBox>(page, "checkBoxOutput")->isChecked()) << c.key;
        settings_manager::save_and_close();
    }
}

// OK writes the controls, publishes them and announces the record category
// once; Cancel and closing the window announce nothing.
TEST_F(RecordPage, OkPublishesAndAnnouncesOnce)
{
    const QString folder = home.path(QStringLiteral("sets"));
    ASSERT_TRUE(QDir().mkpath(folder));
    settings_record_ui page;
    QSignalSpy announced(&app_settings::instance(), &app_settings::settings_changed);
    folderField(page)->setText(folder);
    child<QRadioButton>(page, "radioMp3")->setChecked(true);
    child<QComboBox>(page, "compressionCombo")->setCurrentIndex(7);
    child<QComboBox>(page, "splitCombo")->setCurrentIndex(0);
    child<view::SvgCheckBox>(page, "checkBoxOutput")->setChecked(false);
    ASSERT_TRUE(pressOk(page));

    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.first().first().value<SettingsCategory_enum>(), SETTINGS_RECORD);
    const auto runtime = app_settings::instance().recordSettings.get();
    EXPECT_EQ(runtime->directory, folder);
    EXPECT_EQ(runtime->format, 1);
    EXPECT_EQ(runtime->encodingQuality, 8);
    EXPECT_EQ(runtime->fileSize, 665600.0);
    EXPECT_FALSE(runtime->outputEnabled);
    EXPECT_EQ(stored(SETTINGS_AUDIO, "record-directory"), folder);
    EXPECT_EQ(stored(SETTINGS_AUDIO, "record-format"), QStringLiteral("1"));
    EXPECT_EQ(stored(SETTINGS_AUDIO, "encoding-quality"), QStringLiteral("8"));
    EXPECT_EQ(stored(SETTINGS_AUDIO, "record-file-size"), QStringLiteral("665600"));
    EXPECT_EQ(stored(SETTINGS_CONNECT, "output-enabled"), QStringLiteral("0"));

    // Cancel after an edit: nothing written, the controls show the store.
    child<QComboBox>(page, "compressionCombo")->setCurrentIndex(0);
    page.revert_settings();
    page.save_settings();
    EXPECT_EQ(child<QComboBox>(page, "compressionCombo")->currentIndex(), 7);
    EXPECT_EQ(stored(SETTINGS_AUDIO, "encoding-quality"), QStringLiteral("8"));
    // Closing the window saves alone, which only reloads.
    page.save_settings();
    EXPECT_EQ(announced.size(), 1);
}

// The folder field on OK: an absolute folder without ".." that can be
// written; a missing one is created. Anything else is refused with a message,
// the window stays open and the folder in use stays.
TEST_F(RecordPage, TheFolderIsCheckedOnOk)
{
    const QString inUse = home.path(QStringLiteral("in use"));
    ASSERT_TRUE(QDir().mkpath(inUse));
    ASSERT_TRUE(QDir().mkpath(home.path(QStringLiteral("a/b"))));
    const QString aFile = home.path(QStringLiteral("plain file"));
    QFile file(aFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const struct
    {
        QString typed;
        bool accepted;
        QString used;
    } cases[] = {
        {home.path(QStringLiteral("new/deep/Mix")), true, home.path(QStringLiteral("new/deep/Mix"))},
        {home.path(QStringLiteral("a/./b/")), true, home.path(QStringLiteral("a/b"))},
        {QString(), true, common::getAppDataPath() + QStringLiteral("/Records/Mix")},
        {QStringLiteral("relative/Mix"), false, inUse},
        {QStringLiteral("C:/Music/Mixes"), false, inUse},
        {home.path(QStringLiteral("a/../a/b")), false, inUse},
        {aFile + QStringLiteral("/Mix"), false, inUse},
        {QStringLiteral("/proc/self/quavex-mix"), false, inUse},
        {QStringLiteral("/proc/self"), false, inUse},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        store("record-directory", inUse);
        settings_record_ui page;
        test::MessageBoxAnswerer answerer;
        QSignalSpy announced(&app_settings::instance(), &app_settings::settings_changed);
        const QString quality = stored(SETTINGS_AUDIO, "encoding-quality");
        child<QComboBox>(page, "compressionCombo")->setCurrentIndex(9);
        child<QComboBox>(page, "splitCombo")->setCurrentIndex(2);
        folderField(page)->setText(c.typed);
        EXPECT_EQ(pressOk(page), c.accepted);
        EXPECT_EQ(announced.size(), c.accepted ? 1 : 0);
        EXPECT_EQ(app_settings::instance().recordSettings.get()->directory, c.used);
        EXPECT_EQ(stored(SETTINGS_AUDIO, "record-directory"), c.used);
        EXPECT_TRUE(QFileInfo(c.used).isDir());
        if (c.accepted) {
            EXPECT_TRUE(answerer.seen().isEmpty());
            // The split size chosen is kept, also with the default folder.
            EXPECT_EQ(stored(SETTINGS_AUDIO, "record-file-size"), QStringLiteral("1048576"));
            continue;
        }
        ASSERT_EQ(answerer.seen().size(), 1);
        EXPECT_TRUE(answerer.seen().first().text.contains(QStringLiteral("Not a valid path or file.")));
        EXPECT_EQ(answerer.seen().first().title, QStringLiteral("QUAVEX"));
        // The field shows the folder in use again; the other edits stay.
        EXPECT_EQ(folderField(page)->text(), inUse);
        EXPECT_EQ(child<QComboBox>(page, "compressionCombo")->currentIndex(), 9);
        EXPECT_EQ(stored(SETTINGS_AUDIO, "encoding-quality"), quality);
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/self/quavex-mix")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("relative")));
}

// In the settings window a refused folder keeps the window open and saves
// no page; the corrected folder then goes through.
TEST_F(RecordPage, ARefusedFolderKeepsTheSettingsWindowOpen)
{
    auto log = std::make_shared<QStringList>();
    settings_window window;
    settings_record_ui page;
    test::RecordingSettingsPage other(SETTINGS_GENERAL, QStringLiteral("other"), log);
    window.addPanelTab(QStringLiteral("RECORD"), &page);
    window.addPanelTab(QStringLiteral("OTHER"), &other);
    window.show_window(false);
    test::MessageBoxAnswerer answerer;
    folderField(page)->setText(QStringLiteral("../Mixes"));
    window.apply_settings();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(answerer.seen().size(), 1);
    EXPECT_FALSE(log->contains(QStringLiteral("other:save")));

    const QString folder = home.path(QStringLiteral("Mixes"));
    folderField(page)->setText(folder);
    window.apply_settings();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(log->contains(QStringLiteral("other:save")));
    EXPECT_EQ(stored(SETTINGS_AUDIO, "record-directory"), folder);
    window.clearTabs();
}

// Return in the pattern field ends the typing there: the editor closes, and
// the settings window, which takes Return outside text fields for OK, stays.
TEST_F(RecordPage, ReturnInThePatternFieldClosesOnlyTheEditor)
{
    settings_window window;
    settings_record_ui page;
    window.addPanelTab(QStringLiteral("RECORD"), &page);
    window.show_window(false);
    // The window has the keyboard, as on the screen: a hidden field hands the focus on.
    QApplication::setActiveWindow(&window);
    QSignalSpy hidden(&window, &settings_window::hidden);
    child<QPushButton>(page, "formatPushButton")->click();
    auto *editor = child<QLineEdit>(page, "lineEdit");
    ASSERT_TRUE(editor->hasFocus());
    QTest::keyClicks(editor, QStringLiteral(" %TI%"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(hidden.count(), 0);
    EXPECT_FALSE(editor->isVisible());
    window.clearTabs();
}

// Default sets the recording controls back; OK then writes them, while the
// text-file settings stay as they were.
TEST_F(RecordPage, DefaultsReachTheStoreOnOk)
{
    const QString folder = home.path(QStringLiteral("sets"));
    ASSERT_TRUE(QDir().mkpath(folder));
    store("record-directory", folder);
    store("encoding-quality", QStringLiteral("9"));
    store("record-format", QStringLiteral("1"));
    store("output-enabled", QStringLiteral("0"), SETTINGS_CONNECT);
    store("output-format", QStringLiteral("%AR% - %TI%"), SETTINGS_CONNECT);
    settings_record_ui page;
    page.default_settings();
    EXPECT_EQ(stored(SETTINGS_AUDIO, "encoding-quality"), QStringLiteral("9"));
    ASSERT_TRUE(pressOk(page));
    EXPECT_EQ(stored(SETTINGS_AUDIO, "encoding-quality"), QStringLiteral("5"));
    EXPECT_EQ(stored(SETTINGS_AUDIO, "record-format"), QStringLiteral("0"));
    EXPECT_EQ(stored(SETTINGS_AUDIO, "record-directory"), common::getAppDataPath() + QStringLiteral("/Records/Mix"));
    EXPECT_EQ(stored(SETTINGS_CONNECT, "output-enabled"), QStringLiteral("0"));
    EXPECT_EQ(stored(SETTINGS_CONNECT, "output-format"), QStringLiteral("%AR% - %TI%"));
}

// "Format" opens the line pattern's editor over the two buttons; finishing
// the edit closes it, and OK stores the pattern.
TEST_F(RecordPage, ThePatternEditorOpensOverTheButtons)
{
    settings_record_ui page;
    page.show();
    auto *format = child<QPushButton>(page, "formatPushButton");
    auto *fileButton = child<QPushButton>(page, "filePushButton");
    auto *editor = child<QLineEdit>(page, "lineEdit");
    EXPECT_FALSE(editor->isVisible());
    format->click();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(page.focusWidget(), editor);
    EXPECT_FALSE(format->isEnabled());
    EXPECT_FALSE(fileButton->isEnabled());
    editor->setText(QStringLiteral("%DE%: %TI% (%CT%)"));
    emit editor->editingFinished();
    QCoreApplication::processEvents();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(format->isEnabled());
    EXPECT_TRUE(fileButton->isEnabled());
    ASSERT_TRUE(pressOk(page));
    EXPECT_EQ(stored(SETTINGS_CONNECT, "output-format"), QStringLiteral("%DE%: %TI% (%CT%)"));
    EXPECT_EQ(app_settings::instance().recordSettings.get()->outputFormat, QStringLiteral("%DE%: %TI% (%CT%)"));
}

// Answers the next file dialog: picks path, or cancels when path is empty;
// caption receives the dialog's title.
void answerFileDialog(QObject *context, const QString &path, QString &caption)
{
    QTimer::singleShot(0, context, [path, &caption] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        caption = dialog->windowTitle();
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept();
    });
}

// The folder and text-file dialogs: a choice reaches the field or the file
// setting, a cancelled dialog changes nothing.
TEST_F(RecordPage, BrowsingForTheFolderAndTheTextFile)
{
    const QString folder = home.path(QStringLiteral("chosen"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString textFile = home.path(QStringLiteral("stream/now.txt"));
    ASSERT_TRUE(QDir().mkpath(home.path(QStringLiteral("stream"))));
    settings_record_ui page;
    const QString before = folderField(page)->text();
    const QString fileBefore = stored(SETTINGS_CONNECT, "output-file");
    QString caption;
    for (const QString &answer : {QString(), folder}) {
        answerFileDialog(&page, answer, caption);
        page.clickedBrowseButton();
        EXPECT_EQ(caption, QStringLiteral("Record Directory..."));
        EXPECT_EQ(folderField(page)->text(), answer.isEmpty() ? before : folder);
    }
    for (const QString &answer : {QString(), textFile}) {
        caption.clear();
        answerFileDialog(&page, answer, caption);
        child<QPushButton>(page, "filePushButton")->click();
        EXPECT_EQ(caption, QStringLiteral("Select the file name and location"));
        EXPECT_EQ(page.settings().outputFile, answer.isEmpty() ? fileBefore : textFile);
    }
    ASSERT_TRUE(pressOk(page));
    EXPECT_EQ(stored(SETTINGS_AUDIO, "record-directory"), folder);
    EXPECT_EQ(stored(SETTINGS_CONNECT, "output-file"), textFile);
    EXPECT_EQ(app_settings::instance().recordSettings.get()->outputFile, textFile);
}

// The page's text-file settings are what the main window's now-playing
// writer follows: from the first start on, its file in the data folder gets
// a line per playing deck; a file and pattern chosen on OK take over.
TEST_F(RecordPage, TheNowPlayingFileIsWrittenFromThePage)
{
    settings_record_ui page;
    view::GUIView::setTrackInfoLookup([](const QString &) {
        AudioMediaInfo media;
        media.title = QStringLiteral("Title");
        media.artist = QStringLiteral("Artist");
        media.album = QStringLiteral("Album");
        return media;
    });
    test::SkinHarness harness;
    harness.property(AUDIO_TRACK_OPENED, 2, QStringLiteral("/music/a.mp3"));
    harness.property(AUDIO_PLAY_STATE, 2, 0);
    auto readAll = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<none>");
    };
    EXPECT_EQ(readAll(common::getAppDataPath() + QStringLiteral("/playing.txt")),
              QStringLiteral("Title 2 Artist Album\n"));

    const QString chosen = home.path(QStringLiteral("stream/now.txt"));
    ASSERT_TRUE(QDir().mkpath(home.path(QStringLiteral("stream"))));
    QTimer::singleShot(0, &page, [chosen] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            dialog->selectFile(chosen);
            static_cast<QDialog *>(dialog)->accept();
        }
    });
    child<QPushButton>(page, "filePushButton")->click();
    ASSERT_EQ(page.settings().outputFile, chosen);
    child<QLineEdit>(page, "lineEdit")->setText(QStringLiteral("%AR% - %TI% on %DE%"));
    ASSERT_TRUE(pressOk(page));
    harness.property(AUDIO_PLAY_STATE, 2, 1);
    harness.property(AUDIO_PLAY_STATE, 2, 0);
    EXPECT_EQ(readAll(chosen), QStringLiteral("Artist - Title on 2\n"));
    view::GUIView::setTrackInfoLookup(nullptr);
}

} // namespace
} // namespace dj::audio
