// The hardware page: the key texts of the controller settings, the configured
// list and its sources, tabs and active controllers following the detected
// ports, the "+" menu, closing a tab and Cancel.

#include "settings/controllers/midi_controller_edit.h"
#include "tests/settings/controllers/controller_rig.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

#include <memory>

namespace dj {
namespace {

using test::consoleNamed;

// Checks that controller keys survive the trip between text and console_id, then drives the
// hardware page against a set of simulated MIDI ports. Ports, mapping files and stored settings
// are prepared first, because the page works out its configured list and opens its tabs while it
// is being constructed. Ports that come or go later reach it through update_midi_device_list().
// The results are read from the tab widget and from lists shared through midi, such as
// activeConsoles, openMappingEditors and deviceMappings, so the page and these lists have to
// agree.
TEST(ControllerKeyText, ReadsAsTheSettingsWriteIt)
{
    const struct
    {
        const char *text;
        bool reads;
        QStringList names;
        quint16 vendor;
        quint16 product;
        const char *pattern;
        // A key is names joined by @, then vendor and product in hex, an identity pattern and a
        // HID flag, separated by &. "Port A@Port B&12ab&34cd&&1" gives two names, 0x12AB, 0x34CD,
        // no pattern and true. Three fields are too few, four are enough with the flag left out,
        // and a sixth is ignored. A flag of 2 still reads, but as false.
        bool hid;
    } cases[] = {
        {"Port A@Port B&12ab&34cd&&1", true, {"Port A", "Port B"}, 0x12AB, 0x34CD, "", true},
        {"Port A&xyz&0&&0", false, {}, 0, 0, "", false},
        {"Port A&0&0", false, {}, 0, 0, "", false},
        {"&0&0&F07E??0602F7", true, {}, 0, 0, "F07E??0602F7", false},
        {"@@Ctl@&0&&&0", false, {}, 0, 0, "", false},
        {"Ctl&0&0&&1&extra", true, {"Ctl"}, 0, 0, "", false},
        {"Ctl&0&0&&2", true, {"Ctl"}, 0, 0, "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        console_id id;
        ASSERT_EQ(console_id::fromString(QLatin1String(c.text), id), c.reads);
        // Compared for rejected texts too: "Port A&xyz&0&&0" fails at the vendor, and the name
        // before it must not be left behind in id.
        EXPECT_EQ(id.names, c.names);
        EXPECT_EQ(id.vendorId, c.vendor);
        EXPECT_EQ(id.productId, c.product);
        EXPECT_EQ(id.sysex, QLatin1String(c.pattern));
        EXPECT_EQ(id.hid, c.hid);
        // The two written forms are compared with each other and not with the table's text, which
        // may carry parts that are dropped on reading, such as "&extra".
        if (c.reads) {
            console_id again;
            ASSERT_TRUE(console_id::fromString(id.toString(), again));
            EXPECT_EQ(again.toString(), id.toString());
        }
    }
}

TEST(ControllerKeyText, SettingsArePercentEncodedAsUtf8)
{
    // The é takes two bytes in UTF-8 and so becomes %C3%A9. The separators @, & and ; are encoded
    // as well, while letters and digits stay as they are.
    const QString text = QStringLiteral("Déck 1@x&1a&0&&0;");
    const QString stored = settings_hardware_control::encodeSetting(text);
    EXPECT_EQ(stored, QStringLiteral("D%C3%A9ck%201%40x%261a%260%26%260%3B"));
    EXPECT_EQ(settings_hardware_control::decodeSetting(stored), text);
}

class HardwarePage : public test::ControllerTest
{
protected:
    // The page is destroyed before the base fixture takes down what the page was built on.
    void TearDown() override
    {
        page.reset();
        ControllerTest::TearDown();
    }

    // Call this after the ports, files and settings are in place. The tab widget is found by its
    // object name, so renaming it in the page leaves tabs null.
    void makePage()
    {
        page = std::make_unique<settings_hardware_control>();
        tabs = page->findChild<QTabWidget *>(QStringLiteral("_midiTabWidget"));
    }

    // Takes the first name of each active controller; value(0) gives an empty string for one
    // without names instead of failing.
    QStringList activeNames() const
    {
        QStringList names;
        for (const console_id &id : midi::activeConsoles)
            names.append(id.names.value(0));
        return names;
    }

    QStringList tabTitles() const
    {
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles.append(tabs->tabText(i));
        return titles;
    }

    std::unique_ptr<settings_hardware_control> page;
    // Belongs to page and is valid only as long as the page that makePage() built.
    QTabWidget *tabs = nullptr;
};

TEST_F(HardwarePage, NoControllerConfiguredGivesNoTabAndNoActiveController)
{
    // A detected port is not enough by itself: no stored list and no mapping file names Ctl.
    midi.addPort(QStringLiteral("Ctl"));
    makePage();
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_TRUE(midi::activeConsoles.isEmpty());
    EXPECT_TRUE(midi::openMappingEditors.isEmpty());
}

TEST_F(HardwarePage, SixConfiguredControllersGiveFiveTabs)
{
    QList<console_id> six;
    for (int i = 1; i <= 6; ++i) {
        midi.addPort(QStringLiteral("C%1").arg(i));
        six.append(consoleNamed(QStringLiteral("C%1").arg(i)));
    }
    storeConfigured(six);
    // The spy has to exist before the page, since the announcements counted below are made during
    // construction.
    QSignalSpy changes(&app_settings::instance(), &app_settings::settings_changed);
    makePage();

    // The first five keep their stored order; C6 is plugged in and configured but gets neither a
    // tab nor an active entry.
    EXPECT_EQ(tabTitles(), (QStringList{"C1", "C2", "C3", "C4", "C5"}));
    EXPECT_EQ(activeNames(), (QStringList{"C1", "C2", "C3", "C4", "C5"}));
    EXPECT_EQ(midi::openMappingEditors.size(), 5);
    // The update and the reload each announce the change.
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(HardwarePage, IdentityPatternsOfTheSettingAreConfigured)
{
    settings_manager::instance()->set_value(SETTINGS_MIDI, QStringLiteral("controller-identity-patterns"),
                                            QStringLiteral("f0 7e ?? 06 02 00 20 7f 01 00 02 00 ?? 00 00 00 f7"));
    makePage();
    ASSERT_EQ(page->configuredList().size(), 1);
    EXPECT_EQ(page->configuredList()[0].toString(), QStringLiteral("&0&0&F07E??06020020" "7F01000200??000000F7&0"));
}

TEST_F(HardwarePage, AControllerTheMappingFolderHoldsAFileForIsTakenIntoUseWhenPluggedIn)
{
    putMapping(QStringLiteral("a.djm"), test::playMapping(QStringLiteral("A"), QStringLiteral("Map A")));
    putMapping(QStringLiteral("a2.djm"), test::playMapping(QStringLiteral("A"), QStringLiteral("Map A 2")));
    // Files that name no controller.
    putMapping(QStringLiteral("nameless.djm"), QByteArray("<midi map-name=\"Nobody\"><midi-device/><midi-map/></midi>"));
    putMapping(QStringLiteral("notes.djm"), QByteArray("<notes>not a mapping</notes>"));
    putMapping(QStringLiteral("broken.djm"), QByteArray("<midi name=\"C\""));
    midi.addPort(QStringLiteral("B"));
    makePage();
    // Two files name A, yet it is listed once. The file cut off after the name C adds nothing.
    ASSERT_EQ(page->configuredList().size(), 1);
    EXPECT_EQ(page->configuredList()[0].names, QStringList{"A"});
    // B is plugged in but not configured, and A is configured but not plugged in, so neither gets
    // a tab.
    EXPECT_EQ(tabs->count(), 0);

    QSignalSpy connected(page.get(), &settings_hardware_control::consoleConnected);
    midi.addPort(QStringLiteral("A"));
    page->update_midi_device_list();
    EXPECT_EQ(tabTitles(), QStringList{"A"});
    EXPECT_EQ(activeNames(), QStringList{"A"});
    // One notice for the controller, although two mapping files fit it.
    ASSERT_EQ(connected.count(), 1);
    EXPECT_EQ(connected[0].at(0).toString(), QStringLiteral("A"));
}

TEST_F(HardwarePage, PlusMenuListsDetectedControllersNotConfiguredAndAddsTheChosenOne)
{
    midi.addPort(QStringLiteral("Used"));
    midi.addPort(QStringLiteral("Free"));
    midi.addPort(QStringLiteral("Other"));
    storeConfigured({consoleNamed(QStringLiteral("Used"))});
    makePage();
    ASSERT_EQ(tabTitles(), QStringList{"Used"});

    QStringList shown;
    // The choice is set up before the click because the menu is shown and answered while click()
    // is still running. Entry 0 is "Free", as "Used" is already configured and left out.
    test::chooseMenuEntry(0, &shown);
    page->findChild<QPushButton *>(QStringLiteral("_buttonAddMidi"))->click();

    EXPECT_EQ(shown, (QStringList{"Free (MIDI)", "Other (MIDI)"}));
    EXPECT_EQ(tabTitles(), (QStringList{"Used", "Free"}));
    // The chosen controller is active at once, before any Apply.
    EXPECT_EQ(activeNames(), (QStringList{"Used", "Free"}));
}

TEST_F(HardwarePage, UnpluggingClosesTheTabDropsTheMappingAndAnnouncesOnce)
{
    midi.addPort(QStringLiteral("A"));
    midi.addPort(QStringLiteral("B"));
    putMapping(QStringLiteral("a.djm"), test::playMapping(QStringLiteral("A"), QStringLiteral("Map A")));
    storeConfigured({consoleNamed(QStringLiteral("A")), consoleNamed(QStringLiteral("B"))});
    makePage();
    // Makes sure the mapping was loaded, or the check that it is gone would prove nothing.
    ASSERT_EQ(midi::mappingsForDevice(midi::deviceMappings, consoleNamed(QStringLiteral("A"))).size(), 1);

    midi.removePort(QStringLiteral("A"));
    // Created after the page, so that only the announcement of the unplugging is counted.
    QSignalSpy changes(&app_settings::instance(), &app_settings::settings_changed);
    page->update_midi_device_list();

    EXPECT_EQ(tabTitles(), QStringList{"B"});
    EXPECT_EQ(activeNames(), QStringList{"B"});
    EXPECT_FALSE(midi::containsDevice(midi::deviceMappings, consoleNamed(QStringLiteral("A"))));
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(HardwarePage, ClosingATabUnconfiguresItUntilCancelReadsTheStoredList)
{
    midi.addPort(QStringLiteral("A"));
    storeConfigured({consoleNamed(QStringLiteral("A"))});
    makePage();
    ASSERT_EQ(tabs->count(), 1);

    // Stands for a click on the tab's close button.
    emit tabs->tabCloseRequested(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(tabs->count(), 0);
    // The port is still there; only the configuration has changed.
    EXPECT_TRUE(page->configuredList().isEmpty());
    EXPECT_TRUE(midi::activeConsoles.isEmpty());

    // Nothing was applied since the tab closed, so the stored list still holds A and brings the
    // tab back.
    page->revert_settings();
    EXPECT_EQ(tabTitles(), QStringList{"A"});
}

TEST_F(HardwarePage, ApplyStoresTheConfiguredControllers)
{
    midi.addPort(QStringLiteral("A"));
    makePage();
    QStringList shown;
    test::chooseMenuEntry(0, &shown);
    page->findChild<QPushButton *>(QStringLiteral("_buttonAddMidi"))->click();
    ASSERT_TRUE(page->check_settings());
    // The stored text is percent-encoded and has to be decoded first. It then reads as name A,
    // vendor 0, product 0, no pattern and HID 0, with ; ending the entry.
    EXPECT_EQ(settings_hardware_control::decodeSetting(
                  settings_manager::instance()->get_value(SETTINGS_MIDI, QStringLiteral("midi-devices"))),
              QStringLiteral("A&0&0&&0;"));
}

TEST_F(HardwarePage, EditorsPassTheirConnectedNoticeOn)
{
    midi.addPort(QStringLiteral("A"));
    putMapping(QStringLiteral("a.djm"), test::playMapping(QStringLiteral("A"), QStringLiteral("Map A")));
    storeConfigured({consoleNamed(QStringLiteral("A"))});
    page = std::make_unique<settings_hardware_control>();
    // Connected after construction, so notices sent while the page was being built are not
    // counted.
    QSignalSpy connected(page.get(), &settings_hardware_control::consoleConnected);
    midi::openMappingEditors.first()->loadMapping(QString(), true);
    ASSERT_EQ(connected.count(), 1);
    EXPECT_EQ(connected[0].at(0).toString(), QStringLiteral("A"));
}

// The tour asks the manager for the controller's sound card when it hears
// the controller connected.
TEST_F(HardwarePage, TheConnectedNoticeComesWhenTheManagerKnowsTheMappingsSoundCard)
{
    midi.addPort(QStringLiteral("A"));
    putMapping(QStringLiteral("a.djm"),
               QByteArray("<midi name=\"A\"><soundcard channels=\"4\" volume=\"true\"/><midi-device/>"
                          "<midi-map/></midi>"));
    storeConfigured({consoleNamed(QStringLiteral("A"))});
    makePage();
    ASSERT_EQ(midi::openMappingEditors.size(), 1);
    midi::MidiController *manager = midi::MidiController::instance();
    // As the port was before its mapping was read.
    manager->updateDeviceIdentity(consoleNamed(QStringLiteral("A")));
    // Neither start value matches the mapping's 4 and true, so the checks below fail if the notice
    // never comes.
    int channels = -1;
    bool volume = false;
    // The manager is asked inside the slot, not after loadMapping() returns, because the order is
    // what counts: the sound card must be known by the time the signal is sent.
    QObject::connect(page.get(), &settings_hardware_control::consoleConnected, page.get(), [&] {
        const QList<midi::DetectedPort> detected = manager->detectedDevices();
        // A failure here leaves only the lambda; channels then stays -1 and the test fails below
        // as well.
        ASSERT_EQ(detected.size(), 1);
        channels = detected[0].identity.channels;
        volume = detected[0].identity.volume;
    });
    midi::openMappingEditors.first()->loadMapping(QString(), true);
    EXPECT_EQ(channels, 4);
    EXPECT_TRUE(volume);
}

TEST_F(HardwarePage, StoredMappingChoicesOutsideTheMappingFoldersAreNotRead)
{
    midi.addPort(QStringLiteral("A"));
    const QString own =
        putMapping(QStringLiteral("a.djm"), test::playMapping(QStringLiteral("A"), QStringLiteral("Own")));
    // Both files name controller A, so only the folder can decide between them.
    const QString outside = home.path(QStringLiteral("elsewhere.djm"));
    ASSERT_TRUE(test::writeFile(outside, test::playMapping(QStringLiteral("A"), QStringLiteral("Outside"))));
    storeConfigured({consoleNamed(QStringLiteral("A"))});
    // A stored pair is the controller's key, closed by ;, followed by the file path, and the whole
    // is encoded as one setting.
    settings_manager::instance()->set_value(
        SETTINGS_MIDI, QStringLiteral("midi-device-map-pairs"),
        settings_hardware_control::encodeSetting(QStringLiteral("A&0&0&&0;") + outside));
    makePage();
    ASSERT_EQ(midi::openMappingEditors.size(), 1);
    // The stored choice is passed over and the file from the mapping folder is used instead.
    EXPECT_EQ(midi::openMappingEditors.first()->mappingFilePath(), own);
}

} // namespace
} // namespace dj
