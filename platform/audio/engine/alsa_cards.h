#pragma once

// The sound hardware as ALSA's card files list it right now. Reading them
// disturbs no open stream, so the device watch can poll them while devices
// play: /proc/asound/cards (number, id, driver and name of every card),
// /proc/asound/pcm (every PCM device with its playback and capture sides) and,
// for USB cards, the vendor and product ids under /sys/class/sound/card<n>.

#include <string>
#include <vector>

namespace dj::audiolayer {

struct AlsaPcm
{
    int card = -1;
    int device = -1;
    std::string cardId;   // "PCH": stays the same across restarts and re-plugs
    std::string cardName; // "HDA Intel PCH"
    std::string cardDriver; // "HDA-Intel"; "Loopback" for the loopback card
    std::string pcmName;  // "ALC892 Analog"
    bool playback = false;
    bool capture = false;
    std::string usbVendor;  // four hex digits as sysfs gives them, empty when not USB
    std::string usbProduct;

    // "<card id>,<device>", and for a USB card ",vid_<vendor>&pid_<product>"
    // after it, e.g. "Device,0,vid_0d8c&pid_0014".
    std::string identifier() const;
    // "<card name>: <pcm name>", the name without the card's number, which
    // changes when a USB card is plugged into another port.
    std::string displayName() const;
    // The ALSA device text that opens it with format conversion.
    std::string deviceString() const;
    // Its capture side records what is played into the card.
    bool loopback() const { return cardDriver == "Loopback"; }
};

// The PCM devices listed by the texts of /proc/asound/cards and
// /proc/asound/pcm, in the order of the pcm file. Malformed lines, and PCMs
// of a card the cards text does not list, are skipped.
std::vector<AlsaPcm> parseAlsaPcms(const std::string &cardsText, const std::string &pcmText);

// Reads the files under procRoot ("/proc/asound") and adds the USB ids from
// sysRoot ("/sys"). No ALSA (no such files) gives an empty list.
std::vector<AlsaPcm> readAlsaPcms(const std::string &procRoot = "/proc/asound", const std::string &sysRoot = "/sys");

// The USB vendor and product ids of card `card`, read from
// <sysRoot>/class/sound/card<card>/device/../idVendor and idProduct (the
// card's device is a USB interface whose parent is the USB device). False
// for a card that is not on USB.
bool readUsbIds(const std::string &sysRoot, int card, std::string *vendor, std::string *product);

} // namespace dj::audiolayer
