// ALSA's card files and the USB ids in sysfs, read from fixture texts and a
// fake sysfs tree.

#include "platform/audio/engine/alsa_cards.h"
#include "platform/audio/engine/device_backend.h"
#include "tests/support/file_bytes.h"
#include "tests/support/stderr_capture.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

using dj::audiolayer::AlsaPcm;
using dj::test::writeFile;

namespace {

// Each card takes two lines, of which the parser needs the first: number, id in brackets padded
// with spaces, driver, then the name after the dash. Card 2 thus yields id "Device" without its
// padding, driver "USB-Audio" and name "USB Audio Device". The indented second lines and the two
// malformed rows at the end must add no card.
const char kCards[] = " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
                      "                      HDA Intel PCH at 0xf7f10000 irq 32\n"
                      " 1 [NVidia         ]: HDA-Intel - HDA NVidia\n"
                      "                      HDA NVidia at 0xf7080000 irq 17\n"
                      " 2 [Device         ]: USB-Audio - USB Audio Device\n"
                      "                      C-Media Electronics Inc. USB Audio Device at usb-0000:00:14.0-2, full speed\n"
                      " 3 [Loopback       ]: Loopback - Loopback\n"
                      "                      Loopback 1\n"
                      "garbage line\n"
                      "x [Broken]: no number\n";

// Nine rows, of which five become PCMs. Besides the orphan, the rows dropped are the one whose
// device number is "xx", the one without a colon and the one offering neither direction. The
// number after "playback" or "capture" is a count, so "playback 8" still gives a plain true.
const char kPcm[] = "00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1\n"
                    "00-02: ALC892 Alt Analog : ALC892 Alt Analog : capture 1\n"
                    "01-03: HDMI 0 : HDMI 0 : playback 1\n"
                    "02-00: USB Audio : USB Audio : playback 1 : capture 1\n"
                    "03-00: Loopback PCM : Loopback PCM : playback 8 : capture 8\n"
                    "05-00: Orphan : Orphan : playback 1\n" // no such card
                    "03-xx: Bad : Bad : playback 1\n"
                    "no colon here\n"
                    "00-05: Neither : Neither\n";

TEST(AlsaCards, ParsesCardAndPcmFiles)
{
    // The texts go in directly, without sysfs, so the USB card's identifier here is just
    // "Device,0"; the vendor and product suffix appears only when the PCMs are read through
    // readAlsaPcms.
    const std::vector<AlsaPcm> pcms = dj::audiolayer::parseAlsaPcms(kCards, kPcm);
    // Has to stop the test on a mismatch, since the loop below uses the index of each PCM in the
    // five-row expected table.
    ASSERT_EQ(pcms.size(), 5u);
    // Rows stand in the order of the PCM text. The identifier joins card id and device number,
    // while the display name joins the card's name and the PCM's: "HDA Intel PCH" and "ALC892
    // Analog" for 00-00.
    const struct
    {
        int card, device;
        const char *cardId, *name, *identifier;
        bool playback, capture;
    } expected[] = {
        {0, 0, "PCH", "HDA Intel PCH: ALC892 Analog", "PCH,0", true, true},
        {0, 2, "PCH", "HDA Intel PCH: ALC892 Alt Analog", "PCH,2", false, true},
        {1, 3, "NVidia", "HDA NVidia: HDMI 0", "NVidia,3", true, false},
        {2, 0, "Device", "USB Audio Device: USB Audio", "Device,0", true, true},
        {3, 0, "Loopback", "Loopback: Loopback PCM", "Loopback,0", true, true},
    };
    for (size_t i = 0; i < pcms.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pcms[i].card, expected[i].card);
        EXPECT_EQ(pcms[i].device, expected[i].device);
        EXPECT_EQ(pcms[i].cardId, expected[i].cardId);
        EXPECT_EQ(pcms[i].displayName(), expected[i].name);
        EXPECT_EQ(pcms[i].identifier(), expected[i].identifier);
        EXPECT_EQ(pcms[i].playback, expected[i].playback);
        EXPECT_EQ(pcms[i].capture, expected[i].capture);
    }
    // The string for opening a device goes by card number, 1 and 3 here, unlike the identifier
    // "NVidia,3", which must survive renumbering.
    EXPECT_EQ(pcms[2].deviceString(), "plughw:1,3");
    EXPECT_EQ(pcms[0].cardDriver, "HDA-Intel");
    EXPECT_FALSE(pcms[0].loopback());
    EXPECT_TRUE(pcms[4].loopback());

    // A PCM needs both its own row and its card's, so either text being empty gives an empty list,
    // as does the line the kernel writes when there are no cards.
    EXPECT_TRUE(dj::audiolayer::parseAlsaPcms("", "").empty());
    EXPECT_TRUE(dj::audiolayer::parseAlsaPcms("--- no soundcards ---\n", "").empty());
    EXPECT_TRUE(dj::audiolayer::parseAlsaPcms(kCards, "").empty());
    EXPECT_TRUE(dj::audiolayer::parseAlsaPcms("", kPcm).empty());
}

// A card-file and sysfs tree in a temporary folder: card 2 sits on USB (its
// device is the USB interface 1-2:1.0, whose parent holds the ids), card 0
// on PCI.
struct FakeAlsaTree
{
    // Members initialise in this order and each builds on an earlier one: dir on root's path, proc
    // and sys on dir. The folder is deleted along with root, so the paths are of use only while
    // the tree lives.
    QTemporaryDir root;
    QDir dir{root.path()};
    std::string proc = dir.filePath(QStringLiteral("proc")).toStdString();
    std::string sys = dir.filePath(QStringLiteral("sys")).toStdString();

    // Makes the target folder and the link's parent first, so the link never dangles. The target
    // is passed as a full path, because a relative one would be resolved from the link's own
    // folder.
    bool link(const QString &target, const QString &name)
    {
        return dir.mkpath(target) && dir.mkpath(QFileInfo(dir.filePath(name)).path())
               && symlink(dir.filePath(target).toUtf8().constData(), dir.filePath(name).toUtf8().constData()) == 0;
    }

    // The first failing step ends the chain with false. The USB link comes before the id files
    // because creating its target, 1-2:1.0, also creates the parent folder they are written into.
    // Cards 1 and 3 get no sysfs entry, yet their PCMs must still be listed.
    bool create()
    {
        const QString usbDevice = QStringLiteral("sys/devices/pci0000:00/usb1/1-2");
        return root.isValid() && dir.mkpath(QStringLiteral("proc")) && write("proc/cards", kCards)
               && write("proc/pcm", kPcm) && link(usbDevice + QStringLiteral("/1-2:1.0"), QStringLiteral("sys/class/sound/card2/device"))
               && write(usbDevice + QStringLiteral("/idVendor"), "0d8c\n")
               && write(usbDevice + QStringLiteral("/idProduct"), "0014\n")
               && link(QStringLiteral("sys/devices/pci0000:00/0000:00:1f.3"),
                       QStringLiteral("sys/class/sound/card0/device"));
    }

    bool write(const QString &name, const QByteArray &content) { return writeFile(dir.filePath(name), content); }
};

// A USB card keeps its identifier when it comes back under another number.
TEST(AlsaCards, UsbCardsCarryVendorAndProductFromSysfs)
{
    FakeAlsaTree tree;
    ASSERT_TRUE(tree.create());
    const QDir &dir = tree.dir;
    const std::string &proc = tree.proc;
    const std::string &sys = tree.sys;
    std::string vendor, product;
    EXPECT_TRUE(dj::audiolayer::readUsbIds(sys, 2, &vendor, &product));
    // The files end in a newline, which the reader has to strip for the ids to match.
    EXPECT_EQ(vendor, "0d8c");
    EXPECT_EQ(product, "0014");
    // Two ways to have no ids: card 0 has a device link but no id files above its PCI target, and
    // card 7 has no entry at all.
    EXPECT_FALSE(dj::audiolayer::readUsbIds(sys, 0, &vendor, &product));
    EXPECT_FALSE(dj::audiolayer::readUsbIds(sys, 7, &vendor, &product));

    const std::vector<AlsaPcm> pcms = dj::audiolayer::readAlsaPcms(proc, sys);
    ASSERT_EQ(pcms.size(), 5u);
    EXPECT_EQ(pcms[0].identifier(), "PCH,0");
    EXPECT_EQ(pcms[3].identifier(), "Device,0,vid_0d8c&pid_0014");

    // Re-plugged as card 6: same identifier and name.
    const QByteArray replugged = QByteArray(kCards).replace(" 2 [Device", " 6 [Device");
    ASSERT_TRUE(tree.write("proc/cards", replugged));
    // The card file still names the other cards, but with a single PCM row left only card 6 yields
    // an entry.
    ASSERT_TRUE(tree.write("proc/pcm", "06-00: USB Audio : USB Audio : playback 1 : capture 1\n"));
    // Moves the real folder card2 with the device link inside it. The link holds a full path, so
    // it still leads to the same USB interface and its ids.
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("sys/class/sound/card2")),
                              dir.filePath(QStringLiteral("sys/class/sound/card6"))));
    const std::vector<AlsaPcm> again = dj::audiolayer::readAlsaPcms(proc, sys);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].card, 6);
    EXPECT_EQ(again[0].identifier(), "Device,0,vid_0d8c&pid_0014");
    EXPECT_EQ(again[0].displayName(), "USB Audio Device: USB Audio");

    EXPECT_TRUE(dj::audiolayer::readAlsaPcms(dir.filePath(QStringLiteral("none")).toStdString(), sys).empty());
}

// The PortAudio backend lists ALSA hardware from the card files as they are
// at each call (plugs stay as PortAudio listed them), quietly.
TEST(AlsaCards, PortAudioBackendFollowsTheCardFiles)
{
    FakeAlsaTree tree;
    ASSERT_TRUE(tree.create());
    dj::audiolayer::setAlsaFilesForTests(tree.proc, tree.sys);
    // Declared after the tree, so it is destroyed first: the overridden paths are cleared before
    // their folder is deleted, also when an ASSERT leaves the test early.
    struct Restore
    {
        ~Restore() { dj::audiolayer::setAlsaFilesForTests({}, {}); }
    } restore;
    using dj::audiolayer::DeviceDescription;
    using dj::audiolayer::DeviceFamily;
    // Reduces a listing to sorted text lines, so enumeration order does not matter. Entries whose
    // identifier has no comma are left out, as those depend on the machine running the test.
    const auto hardware = [](const std::vector<DeviceDescription> &list) {
        std::vector<std::string> found;
        for (const DeviceDescription &d : list) {
            const std::string identifier = dj::audiolayer::deviceIdentifier(d);
            // The driver field has a NUL right after "ALSA". It is appended as a character because
            // a plain literal would be cut off there, and rfind from position 0 tests for a
            // prefix.
            if (d.driver.rfind(std::string("ALSA") + '\0', 0) == 0 && identifier.find(',') != std::string::npos)
                found.push_back((d.channels > 0 ? "out " : d.loopback ? "loopback " : "in ") + d.name + " = "
                                + identifier);
        }
        std::sort(found.begin(), found.end());
        return found;
    };

    // Capturing starts before the backend is created, so the check for silence covers its start-up
    // as well as both listings.
    dj::test::StderrCapture capture;
    ASSERT_TRUE(capture.ok());
    const std::unique_ptr<dj::audiolayer::DeviceBackend> backend = dj::audiolayer::createPortAudioBackend();
    const std::vector<std::string> before = hardware(backend->familyDevices(DeviceFamily::Alsa));
    // Card 2 unplugged, and a second card of card 0's make plugged in.
    ASSERT_TRUE(tree.write("proc/cards", " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
                                         " 4 [PCH_1          ]: HDA-Intel - HDA Intel PCH\n"));
    ASSERT_TRUE(tree.write("proc/pcm", "00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1\n"
                                       "04-00: ALC892 Analog : ALC892 Analog : playback 1\n"));
    // Asks the same backend again, without recreating it, so the changed files must be read on
    // this call.
    const std::vector<std::string> after = hardware(backend->familyDevices(DeviceFamily::Alsa));
    EXPECT_EQ(capture.finish(), 0);

    // Five PCMs give eight lines, one per direction: 00-00, 02-00 and 03-00 count twice. The
    // capture side of the Loopback card is marked as loopback instead of as an input.
    const std::vector<std::string> expected = {
        "in HDA Intel PCH: ALC892 Alt Analog = PCH,2",
        "in HDA Intel PCH: ALC892 Analog = PCH,0",
        "in USB Audio Device: USB Audio = Device,0,vid_0d8c&pid_0014",
        "loopback Loopback: Loopback PCM = Loopback,0",
        "out HDA Intel PCH: ALC892 Analog = PCH,0",
        "out HDA NVidia: HDMI 0 = NVidia,3",
        "out Loopback: Loopback PCM = Loopback,0",
        "out USB Audio Device: USB Audio = Device,0,vid_0d8c&pid_0014",
    };
    EXPECT_EQ(before, expected);
    // Both cards now offer an output of the same name, so the second gets its identifier appended
    // while the first stays plain. The input needs no suffix, since 04-00 has no capture side to
    // clash with.
    EXPECT_EQ(after, (std::vector<std::string>{"in HDA Intel PCH: ALC892 Analog = PCH,0",
                                                "out HDA Intel PCH: ALC892 Analog (PCH_1,0) = PCH_1,0",
                                                "out HDA Intel PCH: ALC892 Analog = PCH,0"}));
}

} // namespace
