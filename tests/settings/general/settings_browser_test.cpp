// The browser settings page: what its controls store, what the browser reads
// after OK, what survives a restart, and how stored values load.

#include "audio/deck/bass_stream.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "platform/audio/bassmix.h"
#include "dbase/itunes_importer.h"
#include "dbase/vplaylist_database.h"
#include "settings/general/database_location.h"
#include "settings/general/settings_browser.h"
#include "settings/window/settings_window.h"
#include "tests/audio/support/audio_outputs_support.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_dialog_answerer.h"
#include "tests/support/itunes_library_text.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"
#include "view/browser/category_list.h"
#include "view/buttons/svg_button.h"
#include "view/buttons/svg_check_box.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMutexLocker>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>

namespace dj {
namespace {

using view::SvgCheckBox;

// Packs the record into a tuple, so that one comparison covers the fields listed. A field left out
// here would go unnoticed by the tests that compare whole records.
auto fields(const BrowserSettings &s)
{
    return std::make_tuple(s.globalSearch, s.showExplorer, s.showSoundLibraries, s.showPlaylists, s.showRecordings,
                           s.showITunes, s.showHistory, s.showRemixRotation, s.showDemos, s.showSoundCloud,
                           s.showTidal, s.showTutorix, s.trackCover, s.writeTags, s.databasePath, s.selectionColour,
                           s.preListenTime, s.showQobuz, s.showBeatport, s.showBeatsource);
}

// The order is that of storedKeys(), and the empty-store test builds its expected lines from the
// same list. That test takes "1" as the factory value, so a key with another default also needs a
// correction there.
const char *const kBrowserKeys[] = {"show-explorer", "show-sound-lib",   "show-playlists", "show-recordings",
                                    "show-itunes",   "show-history",     "show-demos",     "show-soundcloud",
                                    "show-tidal",    "show-tutorix",     "show-qobuz",     "show-beatport",
                                    "show-beatsource", "show-remixrotation", "write-tags", "track-cover",
                                    "pre-listen-time", "database-path"};
// These are kept under the connect category, not the browser's, and follow the page's switches for
// the three services.
const char *const kServiceKeys[] = {"QBZ-enabled", "BPT-enabled", "BPS-enabled"};

QString stored(SettingsCategory_enum category, const char *key)
{
    return settings_manager::instance()->get_value(category, QLatin1String(key));
}

// Writes past the page, so a page has to be made or loaded afterwards to notice the value.
void store(const char *key, const QString &value)
{
    settings_manager::instance()->set_value(SETTINGS_BROWSER, QLatin1String(key), value);
}

// Every key the page reads or writes, as "key=value" lines.
QStringList storedKeys()
{
    // The lines come in a fixed order, so two snapshots can be compared as plain lists.
    QStringList lines;
    for (const char *key : kBrowserKeys)
        lines << QLatin1String(key) + QLatin1Char('=') + stored(SETTINGS_BROWSER, key);
    for (const char *key : kServiceKeys)
        lines << QLatin1String(key) + QLatin1Char('=') + stored(SETTINGS_CONNECT, key);
    return lines;
}

// A click on a check box's box, as the user makes it.
void click(SvgCheckBox *box)
{
    view::SvgButton *button = box->svgButton();
    // A real mouse click on the inner button runs the same handlers as the user's click, which
    // setting the state from code might not.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// Answers the next file dialog: picks path, or cancels when path is empty.
void answerFileDialog(const QString &path)
{
    // Must be called before the dialog opens. The dialog keeps its caller waiting in an event loop
    // of its own, and the timer fires inside that loop, when the dialog is already on screen.
    QTimer::singleShot(0, [path] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            // Passes over other windows and file dialogs that are not showing.
            if (!dialog || !dialog->isVisible())
                continue;
            if (path.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(path);
                // QFileDialog keeps accept() protected, so it is called by name through the
                // meta-object.
                QMetaObject::invokeMethod(dialog, "accept");
            }
        }
    });
}

// A control of the page's form, which is built first.
template <typename T>
T *control(settings_browser &page, const char *name)
{
    // The controls do not exist until the form is built, so a search before this would find
    // nothing.
    page.ensureForm();
    T *widget = page.findChild<T *>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// The page on the store of a private home, beside the no-sound device the
// decks' pre-listening plays on.
class BrowserPage : public audio::test::NoSoundOutputs
{
protected:
    void SetUp() override
    {
        // The base class goes first, as it sets up the outputs the pre-listening check relies on.
        NoSoundOutputs::SetUp();
        // The record belongs to a singleton shared with other tests, so its value is kept for
        // TearDown.
        m_savedRecord = app_settings::instance().browserSettings.value();
    }
    void TearDown() override
    {
        // The order matters: the window lets go of the page, the page is destroyed, the store is
        // closed while the private home still exists, and then the old record goes back, with no
        // page left to publish over it.
        closeWindow();
        page.reset();
        settings_manager::save_and_close();
        app_settings::instance().browserSettings.set(m_savedRecord);
        NoSoundOutputs::TearDown();
    }

    // The seconds of a 20-second track that a deck pre-listens to on the headphones.
    double preListenedSeconds()
    {
        using audio::ElementHeadphones;
        using audio::ElementMaster;
        // The mixers are opened on the first call and used again later, since a case measures both
        // before and after its change.
        if (m_outputs.empty()) {
            // The master comes first and the headphones second, and the deck gets them in that
            // order.
            for (int type : {int(ElementMaster), int(ElementHeadphones)}) {
                AudioMixer *mixer = openMixer(audio::test::outputElement(type, m_device, 0, true, audio::MonoLeft));
                EXPECT_NE(mixer, nullptr);
                m_outputs.push_back(mixer);
            }
            // The test takes what the headphones got, not the device's clock.
            stopPull();
        }
        const QString track = home.path(QStringLiteral("long.wav"));
        // The file stays in the home for the whole test, so the second measurement reuses it.
        if (!QFile::exists(track)) {
            EXPECT_TRUE(test::writeWav(track, test::makeSine(440.0, 20.0, kRate, 2)));
        }
        // Declared before the deck, so it is destroyed after the deck that was given its address.
        QObject engine;
        audio::BassStream deck(1, nullptr, nullptr, nullptr, &engine);
        deck.setOutputMixers(&m_outputs);
        deck.openDeckMixer(kRate);
        if (!deck.PrelistenTrack(track))
            return -1;
        // The stream the deck made for pre-listening, whose length is what gets measured.
        const HSTREAM channel = deck.prelistenStream();
        BASS_CHANNELINFO info{};
        EXPECT_TRUE(BASS_ChannelGetInfo(channel, &info));
        // Taken out of its mixer, the stream can be read directly to its end, without waiting for
        // playback.
        EXPECT_TRUE(BASS_Mixer_ChannelRemove(channel));
        // Room for 30 seconds, more than the 20 of the track. A limit that failed to work would
        // therefore show as a longer time and not be hidden by a full buffer.
        std::vector<float> all(size_t(info.freq) * info.chans * 30);
        const DWORD bytes = BASS_ChannelGetData(channel, all.data(), DWORD(all.size() * sizeof(float)));
        // Bytes divided by the bytes of one second. At 44100 Hz in stereo a second is 4 * 2 *
        // 44100 = 352800 bytes, so 3528000 bytes are 10 seconds.
        return double(bytes) / (sizeof(float) * info.chans * info.freq);
    }

    // A page made on the store as it is, shown in the settings window.
    void openWindow()
    {
        // The page is made first and reads the store as it stands, so a test puts its values there
        // before calling this.
        page = std::make_unique<settings_browser>();
        window = std::make_unique<settings_window>();
        window->addPanelTab(QStringLiteral("BROWSER"), page.get());
        window->show_window(true);
    }

    // Can be called with no window or page, which TearDown and the restarts rely on.
    void closeWindow()
    {
        // A removed tab stays a child of the window: the page is the test's.
        if (window)
            window->clearTabs();
        // Without this the window would delete the page as its child, and the unique_ptr would
        // delete it a second time.
        if (page)
            page->setParent(nullptr);
        window.reset();
    }

    // config.xml written at exit, then a new store and page read it again.
    void restart()
    {
        // Window and page go first, so nothing is still using the store when it is written and
        // closed.
        closeWindow();
        page.reset();
        settings_manager::save_and_close();
        // Wipes the record in memory, so what the new page publishes has to come from the file and
        // cannot be left over from before.
        app_settings::instance().browserSettings.set(BrowserSettings());
        page = std::make_unique<settings_browser>();
    }

    // Starts over from an empty config.xml.
    void forgetSettings()
    {
        closeWindow();
        page.reset();
        // Closing may write config.xml, so the file is removed after this and not before.
        settings_manager::save_and_close();
        QFile::remove(home.dataFolder() + QStringLiteral("/config.xml"));
    }

    // The test track and the deck's mixer share this rate.
    static constexpr int kRate = 44100;
    // Declared before the page and the window, so the folder outlives both.
    test::TempHome home;
    std::unique_ptr<settings_browser> page;
    std::unique_ptr<settings_window> window;

private:
    using AudioMixer = audio::AudioMixer;
    // The deck is handed the address of this list, which therefore belongs to the fixture and not
    // to a single call.
    std::vector<AudioMixer *> m_outputs;
    BrowserSettings m_savedRecord;
};

// The browser's category list as the browser panel keeps it: every category
// allowed, following the announcements of the browser settings.
class ShownCategories
{
public:
    ShownCategories()
        : list(nullptr, QFont(QStringLiteral("Roboto"), 9))
    {
        // Without this the demos row could be missing for a reason other than the setting under
        // test.
        list.setDemosAllowed(true);
        // The list is the connection's context, so the connection ends when the list is destroyed
        // and the captured pointer is not used afterwards.
        QObject::connect(&app_settings::instance(), &app_settings::settings_changed, &list,
                         [this](SettingsCategory_enum category) {
                             // Announcements for other categories are ignored, so a page that
                             // announced the wrong one would leave the rows unchanged and fail the
                             // test.
                             if (category == SETTINGS_BROWSER)
                                 list.updateSettings();
                         });
    }

    // Looks the row up by its category, as the position in the list is not fixed here.
    bool shown(int category) const
    {
        for (int row = 0; row < list.count(); ++row) {
            if (list.itemAtRow(row)->category() == category)
                return !list.item(row)->isHidden();
        }
        // A missing row is a failure of its own. Returning false alone would let it pass for a
        // hidden one.
        ADD_FAILURE() << "no row for category " << category;
        return false;
    }

private:
    view::CategoryList list;
};

TEST_F(BrowserPage, EverySettingIsStoredReachesTheBrowserAndSurvivesARestart)
{
    using Service = settings_browser::StreamingService;
    // Each case changes one control and names the places where the change must arrive: the store,
    // the published record and, where it applies, the category list, the service login or the
    // pre-listening.
    const struct
    {
        const char *control;
        const char *key;
        const char *text;
        // The category list's row that goes, 0 for a setting without one.
        int category;
        // True when the record holds the changed value, not the factory one.
        std::function<bool(const BrowserSettings &)> read;
        // The service switched off, with its connect key.
        std::optional<Service> service = std::nullopt;
        const char *serviceKey = nullptr;
        // What the decks' pre-listening plays, in seconds; 0 for no check.
        double preListened = 0;
    } cases[] = {
        {"radioShowExplorerYes", "show-explorer", "0", 23, [](auto &s) { return !s.showExplorer; }},
        {"radioShowSoundLbYes", "show-sound-lib", "0", 17, [](auto &s) { return !s.showSoundLibraries; }},
        {"radioShowPlaylistYes", "show-playlists", "0", 7, [](auto &s) { return !s.showPlaylists; }},
        {"radioShowRecordYes", "show-recordings", "0", 18, [](auto &s) { return !s.showRecordings; }},
        {"radioShowItunesYes", "show-itunes", "0", 4, [](auto &s) { return !s.showITunes; }},
        {"radioShowHistoryYes", "show-history", "0", 3, [](auto &s) { return !s.showHistory; }},
        {"radioShowDemosYes", "show-demos", "0", 85, [](auto &s) { return !s.showDemos; }},
        // The browser's lessons button follows the record's flag.
        {"radioShowTutorixYes", "show-tutorix", "0", 0, [](auto &s) { return !s.showTutorix; }},
        {"radioShowBeatportYes", "show-beatport", "0", 57, [](auto &s) { return !s.showBeatport; }, Service::Beatport,
         "BPT-enabled"},
        {"radioShowBeatsourceYes", "show-beatsource", "0", 72, [](auto &s) { return !s.showBeatsource; },
         Service::Beatsource, "BPS-enabled"},
        {"radioShowQobuzYes", "show-qobuz", "0", 32, [](auto &s) { return !s.showQobuz; }, Service::Qobuz,
         "QBZ-enabled"},
        {"radioShowSoundcloudYes", "show-soundcloud", "0", 90, [](auto &s) { return !s.showSoundCloud; }},
        {"radioShowTidalYes", "show-tidal", "0", 110, [](auto &s) { return !s.showTidal; }},
        {"comboPreListenTime", "pre-listen-time", "5", 0, [](auto &s) { return s.preListenTime == 5; },
         std::nullopt, nullptr, 5.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.control);
        // Begins each case with the factory values, so that the control starts out at its default.
        forgetSettings();
        openWindow();
        ShownCategories categories;
        // The row has to be visible first, or its absence after OK would prove nothing.
        if (c.category != 0) {
            ASSERT_TRUE(categories.shown(c.category));
        }
        // The default of 10 seconds, measured before the change, so the later 5 cannot have been
        // there all along.
        if (c.preListened != 0) {
            EXPECT_NEAR(preListenedSeconds(), 10.0, 0.001);
        }
        // Both spies start after the page is made and shown, so they count what OK sends and
        // nothing from loading.
        QSignalSpy announced(&app_settings::instance(), &app_settings::settings_changed);
        QSignalSpy logins(page.get(), &settings_browser::send_streaming_login);

        page->ensureForm();
        // The control's name decides the path: a check box is found and clicked, otherwise the
        // name belongs to the combo box, whose entry 1 stands for 5 seconds.
        if (auto *box = page->findChild<SvgCheckBox *>(QLatin1String(c.control))) {
            // The switches tested here are on by default, so a single click turns them off.
            ASSERT_TRUE(box->isChecked());
            click(box);
            ASSERT_FALSE(box->isChecked());
        } else {
            control<QComboBox>(*page, c.control)->setCurrentIndex(1);
        }
        // The window's OK, which makes the page store, publish and announce in one go.
        window->apply_settings();

        EXPECT_EQ(stored(SETTINGS_BROWSER, c.key), QLatin1String(c.text));
        const BrowserSettings published = app_settings::instance().browserSettings.value();
        EXPECT_TRUE(c.read(published));
        // Exactly one announcement for one OK. Stopping on a wrong count also keeps at(0) from
        // reading an empty list.
        ASSERT_EQ(announced.count(), 1);
        EXPECT_EQ(announced.at(0).at(0).value<SettingsCategory_enum>(), SETTINGS_BROWSER);
        if (c.category != 0) {
            EXPECT_FALSE(categories.shown(c.category));
        }
        if (c.preListened != 0) {
            // Measured through a new deck, which has to pick the time up from the published
            // settings.
            EXPECT_NEAR(preListenedSeconds(), c.preListened, 0.001);
        }
        // Switching a service off also writes its connect key and asks once for a logout: the
        // signal carries the service and false.
        if (c.service) {
            EXPECT_EQ(stored(SETTINGS_CONNECT, c.serviceKey), QStringLiteral("false"));
            ASSERT_EQ(logins.count(), 1);
            EXPECT_EQ(logins.at(0).at(0).value<Service>(), *c.service);
            EXPECT_FALSE(logins.at(0).at(1).toBool());
        } else {
            // A setting that is no service must not set off a login or a logout.
            EXPECT_EQ(logins.count(), 0);
        }

        restart();
        // The record was reset in restart(), so equality means the whole record came back from
        // config.xml.
        EXPECT_EQ(fields(app_settings::instance().browserSettings.value()), fields(published));
    }
}

TEST_F(BrowserPage, CancelWritesPublishesAndAnnouncesNothing)
{
    openWindow();
    // Taken after the window opens, because making the page already fills in missing keys.
    const QStringList before = storedKeys();
    const BrowserSettings published = app_settings::instance().browserSettings.value();
    QSignalSpy announced(&app_settings::instance(), &app_settings::settings_changed);
    QSignalSpy logins(page.get(), &settings_browser::send_streaming_login);

    // A service switch, a plain switch and the combo box, so that storing, publishing and the
    // login signal would each have had something to do.
    click(control<SvgCheckBox>(*page, "radioShowQobuzYes"));
    click(control<SvgCheckBox>(*page, "radioShowHistoryYes"));
    control<QComboBox>(*page, "comboPreListenTime")->setCurrentIndex(3);
    window->cancel_settings();

    EXPECT_EQ(storedKeys(), before);
    EXPECT_EQ(fields(app_settings::instance().browserSettings.value()), fields(published));
    EXPECT_EQ(announced.count(), 0);
    EXPECT_EQ(logins.count(), 0);
    // The next showing loads the stored values again.
    window->show_window(true);
    // The same page is shown again, so its controls must have dropped the cancelled choices.
    EXPECT_TRUE(control<SvgCheckBox>(*page, "radioShowQobuzYes")->isChecked());
    EXPECT_EQ(control<QComboBox>(*page, "comboPreListenTime")->currentText(), QStringLiteral("10S"));
}

TEST_F(BrowserPage, DefaultPutsTheControlsBackAndOnlyOkStoresThem)
{
    // Stored before the page is made, so it opens with three values that are not the defaults.
    store("show-explorer", QStringLiteral("0"));
    store("show-qobuz", QStringLiteral("0"));
    store("pre-listen-time", QStringLiteral("15"));
    openWindow();
    // Kept to show that Default leaves the database path alone.
    const QString database = page->values().databasePath;
    const QStringList before = storedKeys();
    QSignalSpy logins(page.get(), &settings_browser::send_streaming_login);

    // First round: Default is followed by Cancel, which must leave the store and the logins
    // untouched.
    control<QPushButton>(*page, "btnDefault")->click();
    EXPECT_TRUE(control<SvgCheckBox>(*page, "radioShowExplorerYes")->isChecked());
    EXPECT_TRUE(control<SvgCheckBox>(*page, "radioShowQobuzYes")->isChecked());
    EXPECT_EQ(control<QComboBox>(*page, "comboPreListenTime")->currentText(), QStringLiteral("10S"));
    EXPECT_EQ(storedKeys(), before) << "nothing is written before OK";
    window->cancel_settings();
    EXPECT_EQ(storedKeys(), before);
    EXPECT_EQ(logins.count(), 0);

    // Second round: the stored values are loaded again, and this time Default is followed by OK.
    window->show_window(true);
    control<QPushButton>(*page, "btnDefault")->click();
    window->apply_settings();
    EXPECT_EQ(stored(SETTINGS_BROWSER, "show-explorer"), QStringLiteral("1"));
    EXPECT_EQ(stored(SETTINGS_BROWSER, "pre-listen-time"), QStringLiteral("10"));
    EXPECT_EQ(stored(SETTINGS_CONNECT, "QBZ-enabled"), QStringLiteral("true"));
    // The service switched back on logs in; the database file stays where it was.
    ASSERT_EQ(logins.count(), 1);
    // Qobuz is the one service that was off, so it is the one that logs in. The second argument is
    // now true.
    EXPECT_EQ(logins.at(0).at(0).value<settings_browser::StreamingService>(), settings_browser::Qobuz);
    EXPECT_TRUE(logins.at(0).at(1).toBool());
    EXPECT_EQ(stored(SETTINGS_BROWSER, "database-path"), database);
}

TEST_F(BrowserPage, StoredValuesLoadAndWhatIsMissingOrMalformedIsWrittenBack)
{
    const QString defaultDatabase = home.dataFolder() + QStringLiteral("/QUAVEX.db");
    QDir().mkpath(home.path(QStringLiteral("music")));
    const QString otherDatabase = home.path(QStringLiteral("music/other.db"));
    // An empty file will do, as the page is expected to accept any path at which a file exists.
    ASSERT_TRUE(QFile(otherDatabase).open(QIODevice::WriteOnly));
    const struct
    {
        const char *name;
        const char *key;
        QString text;
        // Checked against both the page's own values and the published record.
        std::function<bool(const BrowserSettings &)> loaded;
        // What the key holds once the page is made; null: what was stored.
        const char *written;
        // The pre-listening entry shown, -1 for no check.
        int entry;
    } cases[] = {
        {"pre-listen 7: the first entry stays and is saved", "pre-listen-time", QStringLiteral("7"),
         [](auto &s) { return s.preListenTime == 2; }, "2", 0},
        {"pre-listen abc", "pre-listen-time", QStringLiteral("abc"), [](auto &s) { return s.preListenTime == 10; },
         "10", 2},
        {"pre-listen 15", "pre-listen-time", QStringLiteral("15"), [](auto &s) { return s.preListenTime == 15; },
         "15", 3},
        {"pre-listen -5", "pre-listen-time", QStringLiteral("-5"), [](auto &s) { return s.preListenTime == 10; },
         "10", 2},
        {"show-tidal true is no number", "show-tidal", QStringLiteral("true"), [](auto &s) { return s.showTidal; },
         "1", -1},
        {"show-tidal 0", "show-tidal", QStringLiteral("0"), [](auto &s) { return !s.showTidal; }, "0", -1},
        {"show-demos -1", "show-demos", QStringLiteral("-1"), [](auto &s) { return s.showDemos; }, "1", -1},
        {"show-remixrotation 2", "show-remixrotation", QStringLiteral("2"),
         [](auto &s) { return s.showRemixRotation; }, "1", -1},
        {"show-history empty", "show-history", QString(), [](auto &s) { return s.showHistory; }, "1", -1},
        {"track-cover 5 keeps every cover button", "track-cover", QStringLiteral("5"),
         [](auto &s) { return s.trackCover == 5; }, "5", -1},
        {"track-cover 1", "track-cover", QStringLiteral("1"), [](auto &s) { return s.trackCover == 1; }, "1", -1},
        {"write-tags 0", "write-tags", QStringLiteral("0"), [](auto &s) { return !s.writeTags; }, "0", -1},
        {"a vanished database file", "database-path", home.path(QStringLiteral("gone/QUAVEX.db")),
         [=](auto &s) { return s.databasePath == defaultDatabase; }, nullptr, -1},
        {"an existing database file", "database-path", otherDatabase,
         [=](auto &s) { return s.databasePath == otherDatabase; }, nullptr, -1},
        {"a relative database path", "database-path", QStringLiteral("music//other.db"),
         [=](auto &s) { return s.databasePath == otherDatabase; }, nullptr, -1},
    };
    // The working folder belongs to the whole process, so it is put back after the loop.
    const QString workingFolder = QDir::currentPath();
    // Makes the relative path "music//other.db" lead to the file created above, with the double
    // slash cleaned up on the way.
    QDir::setCurrent(home.home());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        forgetSettings();
        // Goes into the emptied store before the page is made, as it is the making of the page
        // that loads and corrects it.
        store(c.key, c.text);
        page = std::make_unique<settings_browser>();
        EXPECT_TRUE(c.loaded(page->values()));
        EXPECT_TRUE(c.loaded(app_settings::instance().browserSettings.value()));
        // For the database cases the key must hold the very path the page settled on, be it the
        // default, the stored one or the one made absolute.
        const QString written = c.written ? QLatin1String(c.written) : page->values().databasePath;
        EXPECT_EQ(stored(SETTINGS_BROWSER, c.key), written);
        // The box offers 2, 5, 10 and 15 seconds as entries 0 to 3. The number 7 is valid but not
        // offered, so entry 0 stays and 2 is saved, while "abc" and -5 fall back to 10, entry 2.
        if (c.entry >= 0) {
            EXPECT_EQ(control<QComboBox>(*page, "comboPreListenTime")->currentIndex(), c.entry);
        }
    }
    QDir::setCurrent(workingFolder);

    // A later load of a time the box does not offer keeps the value and the box's choice.
    forgetSettings();
    store("pre-listen-time", QStringLiteral("15"));
    page = std::make_unique<settings_browser>();
    // Changed behind the back of a page that already exists, unlike the 7 in the cases above,
    // which is there when the page is made.
    store("pre-listen-time", QStringLiteral("7"));
    page->load_settings();
    // Here the value stays 7 while the box goes on showing 15S, so the two may differ after a
    // later load.
    EXPECT_EQ(page->values().preListenTime, 7u);
    EXPECT_EQ(control<QComboBox>(*page, "comboPreListenTime")->currentText(), QStringLiteral("15S"));

    // Cover 5 leaves the cover buttons as they were.
    forgetSettings();
    // The value 5 matches none of the three buttons, so none of them becomes checked.
    store("track-cover", QStringLiteral("5"));
    page = std::make_unique<settings_browser>();
    for (const char *name : {"radioCoverSrchLocal", "radioCoverDownload", "radioCoverNothing"})
        EXPECT_FALSE(control<QRadioButton>(*page, name)->isChecked()) << name;
}

TEST_F(BrowserPage, AnEmptyStoreGetsEveryKeyWithItsFactoryValue)
{
    // Clears what an earlier test may have published, so the record compared at the end comes from
    // this page.
    app_settings::instance().browserSettings.set(BrowserSettings());
    page = std::make_unique<settings_browser>();
    QStringList expected;
    for (const char *key : kBrowserKeys)
        expected << QLatin1String(key) + QLatin1Char('=') + QStringLiteral("1");
    // The lines start out as "key=1" throughout, and these replacements put in the four defaults
    // that differ.
    expected.replaceInStrings(QStringLiteral("show-remixrotation=1"), QStringLiteral("show-remixrotation=0"));
    expected.replaceInStrings(QStringLiteral("track-cover=1"), QStringLiteral("track-cover=2"));
    expected.replaceInStrings(QStringLiteral("pre-listen-time=1"), QStringLiteral("pre-listen-time=10"));
    expected.replaceInStrings(QStringLiteral("database-path=1"),
                              QStringLiteral("database-path=") + home.dataFolder() + QStringLiteral("/QUAVEX.db"));
    // Added after the replacements and in the order of storedKeys(), which lists the service keys
    // last.
    for (const char *key : kServiceKeys)
        expected << QLatin1String(key) + QStringLiteral("=true");
    EXPECT_EQ(storedKeys(), expected);
    // Making the page also publishes the factory values, without any OK.
    EXPECT_EQ(fields(app_settings::instance().browserSettings.value()), fields(settings_browser::factoryValues()));
}

TEST_F(BrowserPage, ServiceKeysFollowTheSwitchesWhenThePageIsMade)
{
    const struct
    {
        // What show-qobuz holds. It decides the result, whatever the connect key said before.
        const char *show;
        const char *enabledBefore;
        const char *enabledAfter;
    } cases[] = {
        {"0", "true", "false"},
        {"0", "", "false"},
        {"1", "false", "true"},
        {"1", "", "true"},
        {"1", "true", "true"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.show) + " " + c.enabledBefore);
        forgetSettings();
        // The two keys are set under different categories and may contradict each other, as in the
        // first case with "0" and "true".
        store("show-qobuz", QLatin1String(c.show));
        settings_manager::instance()->set_value(SETTINGS_CONNECT, QStringLiteral("QBZ-enabled"),
                                                QLatin1String(c.enabledBefore));
        // Making the page is enough to bring the connect key into line; no window or OK is
        // involved.
        page = std::make_unique<settings_browser>();
        EXPECT_EQ(stored(SETTINGS_CONNECT, "QBZ-enabled"), QLatin1String(c.enabledAfter));
    }
}

TEST_F(BrowserPage, AnImportedDatabaseIsStoredOnOkAndOpenedByTheNextLoad)
{
    const QString defaultDatabase = home.dataFolder() + QStringLiteral("/QUAVEX.db");
    const QString imported = home.path(QStringLiteral("imported.db"));
    ASSERT_TRUE(QFile(imported).open(QIODevice::WriteOnly));
    openWindow();
    // The cases share one page and build on each other. Had the path picked in the first survived
    // its Cancel, the OK of the second would store it, and the last one leaves the imported path
    // for the checks after the loop.
    const struct
    {
        const char *name;
        QString picked;
        bool ok;
        QString stored;
    } cases[] = {
        {"picked, then Cancel", imported, false, defaultDatabase},
        {"the dialog cancelled, then OK", QString(), true, defaultDatabase},
        {"picked, then OK", imported, true, imported},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Shows the page again so that it loads the stored values, since both OK and Cancel ended
        // the previous round.
        window->show_window(true);
        // Set up before ImportDatabase(), which does not return until its dialog is answered.
        answerFileDialog(c.picked);
        page->ImportDatabase();
        if (c.ok)
            window->apply_settings();
        else
            window->cancel_settings();
        EXPECT_EQ(stored(SETTINGS_BROWSER, "database-path"), c.stored);
    }
    // The next load after OK: the page and the playlist database must now agree on the imported
    // file.
    window->show_window(true);
    EXPECT_EQ(page->values().databasePath, imported);
    EXPECT_EQ(dbase::VPlaylistDatabase::configuredDatabasePath(), imported);
}

TEST_F(BrowserPage, ExportCopiesTheLibraryOnlyToANewDbFile)
{
    page = std::make_unique<settings_browser>();
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    // The library must be open on a real file for there to be something to export.
    library->openDatabase(openConfiguredDatabase());
    const QString current = library->databaseFileName();
    ASSERT_FALSE(current.isEmpty());
    // The file's bytes before the exports, to be compared once an export onto the file itself has
    // been tried.
    const QByteArray before = [&] {
        QFile file(current);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // Answers Yes if asked about overwriting, so a file that stays unchanged cannot owe that to a
    // refused question.
    test::MessageBoxAnswerer overwrite(QMessageBox::Yes);
    const struct
    {
        const char *name;
        QString target;
        // Whether the target exists afterwards. Of the names tried only the one ending in a
        // lower-case .db is written.
        bool made;
    } cases[] = {
        {"a new file", home.path(QStringLiteral("copy.db")), true},
        {"a capital extension", home.path(QStringLiteral("copy2.DB")), false},
        {"no extension", home.path(QStringLiteral("copy3")), false},
        {"cancelled", QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        answerFileDialog(c.target);
        page->ExportDatabase();
        // A cancelled dialog has no target to look for; that case just has to come through.
        if (!c.target.isEmpty()) {
            EXPECT_EQ(QFile::exists(c.target), c.made);
        }
    }
    // The library's own file is left as it was.
    answerFileDialog(current);
    // The target is the open library itself, which has the right extension but already exists.
    page->ExportDatabase();
    QFile file(current);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    // The library is a singleton, so it is closed here, before the private home with its file goes
    // away.
    library->shutdown(nullptr, nullptr);
}

TEST_F(BrowserPage, TheBrowsersSearchOptionIsKept)
{
    // Both values are tried, so that neither can pass just by being the default.
    for (bool on : {true, false}) {
        // Set in the record directly, as the browser does it and not through a control of the
        // page.
        app_settings::instance().browserSettings.update([on](BrowserSettings &s) { s.globalSearch = on; });
        openWindow();
        // Another setting is changed, so OK has something to publish. The record it publishes must
        // carry the search option along instead of resetting it.
        click(control<SvgCheckBox>(*page, "radioShowExplorerYes"));
        window->apply_settings();
        EXPECT_EQ(app_settings::instance().browserSettings.get()->globalSearch, on);
        // The window has to let go of the page before the next round replaces it.
        closeWindow();
    }
}

// The iTunes row's Select button asks for the library file in the Music
// folder and imports the one picked.
TEST_F(BrowserPage, SelectImportsTheChosenITunesLibrary)
{
    openWindow();
    // Beside the default names, where the dialog opens.
    const QString chosen = home.path(QStringLiteral("Music/Shared Library.xml"));
    ASSERT_TRUE(QDir().mkpath(home.path(QStringLiteral("Music"))));
    ASSERT_TRUE(test::writeFile(
        chosen, test::library(test::trackDict("5", "<key>Location</key><string>/m/a.mp3</string>\n"), {})));
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    dbase::ITunesImporter *importer = library->getITunesImporter();
    // Connected before the click, as the import finishes later and its signal could otherwise be
    // missed.
    QSignalSpy succeeded(importer, &dbase::ITunesImporter::importSucceeded);
    auto *select = control<QPushButton>(*page, "btnImportITunes");
    EXPECT_FALSE(select->isHidden());
    {
        // The answerer lives for this block alone and has to be ready before the click, which
        // opens the dialog.
        test::FileDialogAnswerer answerer;
        answerer.answer(chosen);
        select->click();
        ASSERT_EQ(answerer.seen().size(), 1);
        // The dialog must open in the Music folder of the private home.
        EXPECT_EQ(answerer.seen().at(0).folder, home.path(QStringLiteral("Music")));
    }
    // The import goes on after the click returns, so the tracks are read only once it has reported
    // success.
    ASSERT_TRUE(test::waitForSignals(succeeded));
    {
        // The importer guards its tracks with this lock. The block releases it before shutdown()
        // runs.
        QMutexLocker locker(&importer->library().lock);
        // The one track written to the file above, found under its id 5.
        EXPECT_EQ(importer->library().tracks.keys(), QStringList{"5"});
    }
    library->shutdown(nullptr, nullptr);
}

} // namespace
} // namespace dj
