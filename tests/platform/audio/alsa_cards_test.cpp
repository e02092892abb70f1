// ALSA's card files and the USB ids in sysfs, read from fixture texts and a
// fake sysfs tree.

#include "platform/audio/engine/alsa_cards.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using dj::audiolayer::AlsaPcm;

namespace {

const char kCards[] = " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
                      "                      HDA Intel PCH at 0xf7f10000 irq 32\n"
                      " 1 [NVidia         ]: HDA-Intel - HDA NVidia\n"
                      "                      HDA NVidia at 0xf7080000 irq 17\n"
                      " 2 [Device         ]: USB-Audio - USB Audio Device\n"
                      "                      C-Media Electronics Inc. USB Audio Device at usb-0000:00:14.0-2, full speed\n"
                      "garbage line\n"
                      "x [Broken]: no number\n";

const char kPcm[] = "00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1\n"
                    "00-02: ALC892 Alt Analog : ALC892 Alt Analog : capture 1\n"
                    "01-03: HDMI 0 : HDMI 0 : playback 1\n"
                    "02-00: USB Audio : USB Audio : playback 1 : capture 1\n"
                    "05-00: Orphan : Orphan : playback 1\n" // no such card
                    "03-xx: Bad : Bad : playback 1\n"
                    "no colon here\n"
                    "00-05: Neither : Neither\n";

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

TEST(AlsaCards, ParsesCardAndPcmFiles)
{
    const std::vector<AlsaPcm> pcms = dj::audiolayer::parseAlsaPcms(kCards, kPcm);
    ASSERT_EQ(pcms.size(), 4u);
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
    EXPECT_EQ(pcms[2].deviceString(), "plughw:1,3");

    EXPECT_TRUE(dj::audiolayer::parseAlsaPcms("", "").empty());
    EXPECT_TRUE(dj::audiolayer::parseAlsaPcms("--- no soundcards ---\n", "").empty());
    EXPECT_TRUE(dj::audiolayer::parseAlsaPcms(kCards, "").empty());
    EXPECT_TRUE(dj::audiolayer::parseAlsaPcms("", kPcm).empty());
}

// A USB card keeps its identifier when it comes back under another number.
TEST(AlsaCards, UsbCardsCarryVendorAndProductFromSysfs)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("proc")));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("proc/cards")), kCards));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("proc/pcm")), kPcm));
    // card2's device is the USB interface 1-2:1.0; its parent 1-2 holds the ids.
    const QString usbDevice = QStringLiteral("sys/devices/pci0000:00/usb1/1-2");
    ASSERT_TRUE(dir.mkpath(usbDevice + QStringLiteral("/1-2:1.0")));
    ASSERT_TRUE(writeFile(dir.filePath(usbDevice + QStringLiteral("/idVendor")), "0d8c\n"));
    ASSERT_TRUE(writeFile(dir.filePath(usbDevice + QStringLiteral("/idProduct")), "0014\n"));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("sys/class/sound/card2")));
    ASSERT_EQ(symlink(dir.filePath(usbDevice + QStringLiteral("/1-2:1.0")).toUtf8().constData(),
                      dir.filePath(QStringLiteral("sys/class/sound/card2/device")).toUtf8().constData()),
              0);
    // card0 sits on PCI: its device's parent has no USB ids.
    ASSERT_TRUE(dir.mkpath(QStringLiteral("sys/devices/pci0000:00/0000:00:1f.3")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("sys/class/sound/card0")));
    ASSERT_EQ(symlink(dir.filePath(QStringLiteral("sys/devices/pci0000:00/0000:00:1f.3")).toUtf8().constData(),
                      dir.filePath(QStringLiteral("sys/class/sound/card0/device")).toUtf8().constData()),
              0);

    const std::string proc = dir.filePath(QStringLiteral("proc")).toStdString();
    const std::string sys = dir.filePath(QStringLiteral("sys")).toStdString();
    std::string vendor, product;
    EXPECT_TRUE(dj::audiolayer::readUsbIds(sys, 2, &vendor, &product));
    EXPECT_EQ(vendor, "0d8c");
    EXPECT_EQ(product, "0014");
    EXPECT_FALSE(dj::audiolayer::readUsbIds(sys, 0, &vendor, &product));
    EXPECT_FALSE(dj::audiolayer::readUsbIds(sys, 7, &vendor, &product));

    const std::vector<AlsaPcm> pcms = dj::audiolayer::readAlsaPcms(proc, sys);
    ASSERT_EQ(pcms.size(), 4u);
    EXPECT_EQ(pcms[0].identifier(), "PCH,0");
    EXPECT_EQ(pcms[3].identifier(), "Device,0,vid_0d8c&pid_0014");

    // Re-plugged as card 3: same identifier and name.
    const QByteArray replugged = QByteArray(kCards).replace(" 2 [Device", " 3 [Device");
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("proc/cards")), replugged));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("proc/pcm")),
                          "03-00: USB Audio : USB Audio : playback 1 : capture 1\n"));
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("sys/class/sound/card2")),
                              dir.filePath(QStringLiteral("sys/class/sound/card3"))));
    const std::vector<AlsaPcm> again = dj::audiolayer::readAlsaPcms(proc, sys);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].card, 3);
    EXPECT_EQ(again[0].identifier(), "Device,0,vid_0d8c&pid_0014");
    EXPECT_EQ(again[0].displayName(), "USB Audio Device: USB Audio");

    EXPECT_TRUE(dj::audiolayer::readAlsaPcms(dir.filePath(QStringLiteral("none")).toStdString(), sys).empty());
}

} // namespace
