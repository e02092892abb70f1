// The hardware page with two fake controllers in its tabs and the mapping
// page listing one controller's files, on the X server.

#include "settings/controllers/midi_finder_thread.h"
#include "settings/controllers/settings_hardware_control.h"
#include "settings/controllers/settings_mapping.h"
#include "tests/settings/controllers/controller_rig.h"
#include "tests/support/screen_shot.h"
#include "tests/support/wait_for.h"

#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

namespace dj {
namespace {

using test::consoleNamed;

// Renders the hardware page and the mapping page with two configured controllers and saves each
// state as a PNG. Every picture goes through one helper that shows the page, grabs it and fails if
// it came out blank. Blank is judged by sampling every fifth pixel in both directions against the
// top left one, which is quick but can miss small details. The mapping page is pictured twice,
// first asking for the device and then listing its files.
bool oneColour(const QImage &image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 5) {
        for (int x = 0; x < image.width(); x += 5) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

class ControllerPagesGallery : public test::ControllerTest
{
protected:
    void save(QWidget &page, const char *name)
    {
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        // Exposed only means the window is on screen, so a short wait gives the painting time to
        // finish.
        QTest::qWait(100);
        const QImage shot = test::screenShot(page);
        EXPECT_FALSE(oneColour(shot));
        const QString path = QStringLiteral(QUAVEX_CONTROLLERS_PNG_DIR "/%1.png").arg(QLatin1String(name));
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
    }
};

TEST_F(ControllerPagesGallery, HardwareAndMappingPages)
{
    midi.addPort(QStringLiteral("Deck Controller"));
    midi.addPort(QStringLiteral("Pad Station"));
    putMapping(QStringLiteral("deck.djm"),
               test::playMapping(QStringLiteral("Deck Controller"), QStringLiteral("Deck Controller"),
                                 QStringLiteral("Two decks and a mixer")));
    // Both files belong to the first controller, hence the two rows expected in the file list
    // later.
    putMapping(QStringLiteral("deck club.xml"),
               test::playMapping(QStringLiteral("Deck Controller"), QStringLiteral("Club layout")));
    storeConfigured({consoleNamed(QStringLiteral("Deck Controller")), consoleNamed(QStringLiteral("Pad Station"))});

    settings_hardware_control hardware;
    hardware.resize(797, 526);
    ASSERT_EQ(hardware.findChild<QTabWidget *>()->count(), 2);
    save(hardware, "controllers-hardware-page");
    hardware.hide();

    settings_mapping mapping;
    mapping.resize(934, 640);
    // Two controllers: the page asks which one first.
    save(mapping, "controllers-mapping-devices");
    auto *devices = mapping.findChild<QTableWidget *>(QStringLiteral("_device_table"));
    EXPECT_EQ(devices->rowCount(), 2);
    devices->selectRow(0);
    // The finder is fetched before OK is pressed, so the wait is on the one the page holds at that
    // point.
    MidiFinderThread *listed = mapping.findChild<MidiFinderThread *>();
    mapping.on__btnSelectOK_pressed();
    ASSERT_TRUE(test::waitFor([&] { return listed->isFinished(); }));
    // Lets the finished finder's results reach the table before its rows are counted.
    QCoreApplication::processEvents();
    auto *files = mapping.findChild<QTableWidget *>(QStringLiteral("_mapping_table"));
    ASSERT_EQ(files->rowCount(), 2);
    files->selectRow(1);
    save(mapping, "controllers-mapping-files");
}

} // namespace
} // namespace dj
