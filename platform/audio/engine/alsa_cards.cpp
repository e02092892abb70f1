/*
 * Turns ALSA's two text listings into a flat list of PCM devices. The cards text is parsed first
 * into a map by card number, then each PCM line is joined to its card through that number, and a
 * line that fails a check is skipped without ending the parse. The file-reading entry point feeds
 * both texts through that parser and then adds USB ids from sysfs, looked up once per card.
 * Nothing is kept between calls, so each call reflects the files as they are at that moment.
 */
#include "platform/audio/engine/alsa_cards.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace dj::audiolayer {

namespace {

std::string trimmed(const std::string &text)
{
    const auto first = std::find_if(text.begin(), text.end(), [](unsigned char c) { return !std::isspace(c); });
    // The reverse search's base() is one past the last non-space character. For blank text it
    // falls back to begin() while first is end(), so the comparison below fails and the result is
    // empty.
    const auto last = std::find_if(text.rbegin(), text.rend(), [](unsigned char c) { return !std::isspace(c); });
    return first < last.base() ? std::string(first, last.base()) : std::string();
}

bool parseNumber(const std::string &text, int *value)
{
    // Digits only, so signs and inner spaces are refused, and at most six of them, which keeps
    // std::stoi from throwing on overflow. Leading zeros pass: "00" gives 0. On failure *value is
    // left untouched.
    if (text.empty() || text.size() > 6
        || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    *value = std::stoi(text);
    return true;
}

std::string readFile(const std::string &path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A file that cannot be opened gives an empty string, the same as a blank first line; readUsbIds
// relies on this to reject it.
std::string firstLine(const std::string &path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return trimmed(line);
}

bool isHexId(const std::string &text)
{
    return text.size() == 4 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

struct Card
{
    std::string id;
    std::string driver;
    std::string name;
};

// " 0 [PCH            ]: HDA-Intel - HDA Intel PCH" (a second, indented
// line per card carries the long name).
std::map<int, Card> parseCards(const std::string &text)
{
    std::map<int, Card> cards;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t open = line.find('[');
        // Searched from the bracket onwards, so a "]:" before it cannot match. The indented
        // long-name lines normally fail here, or at the number check below if they contain
        // brackets.
        const size_t close = line.find("]:", open == std::string::npos ? 0 : open);
        if (open == std::string::npos || close == std::string::npos)
            continue;
        int number = -1;
        if (!parseNumber(trimmed(line.substr(0, open)), &number))
            continue;
        Card card;
        card.id = trimmed(line.substr(open + 1, close - open - 1));
        const std::string rest = line.substr(close + 2);
        // The spaces around the dash matter: in "HDA-Intel - HDA Intel PCH" the hyphen inside the
        // driver is passed over, giving driver "HDA-Intel" and name "HDA Intel PCH". Without a
        // separator the whole rest is the name and the driver stays empty, so loopback() is false
        // for that card.
        const size_t dash = rest.find(" - ");
        card.name = trimmed(dash == std::string::npos ? rest : rest.substr(dash + 3));
        card.driver = dash == std::string::npos ? std::string() : trimmed(rest.substr(0, dash));
        if (!card.id.empty())
            cards[number] = card;
    }
    return cards;
}

} // namespace

std::string AlsaPcm::identifier() const
{
    std::string text = cardId + "," + std::to_string(device);
    if (!usbVendor.empty())
        text += ",vid_" + usbVendor + "&pid_" + usbProduct;
    return text;
}

std::string AlsaPcm::displayName() const
{
    return pcmName.empty() ? cardName : cardName + ": " + pcmName;
}

// Uses the card number, not the id, so the text fits only the listing it came from: a re-plugged
// card may get another number.
std::string AlsaPcm::deviceString() const
{
    return "plughw:" + std::to_string(card) + "," + std::to_string(device);
}

// "00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1"
std::vector<AlsaPcm> parseAlsaPcms(const std::string &cardsText, const std::string &pcmText)
{
    const std::map<int, Card> cards = parseCards(cardsText);
    std::vector<AlsaPcm> list;
    std::istringstream lines(pcmText);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t dash = line.find('-');
        const size_t colon = line.find(':');
        // The dash must come before the first colon, because only then does it separate the card
        // and device numbers; a dash found later belongs to a name.
        if (dash == std::string::npos || colon == std::string::npos || dash > colon)
            continue;
        AlsaPcm pcm;
        if (!parseNumber(line.substr(0, dash), &pcm.card)
            || !parseNumber(line.substr(dash + 1, colon - dash - 1), &pcm.device))
            continue;
        const auto card = cards.find(pcm.card);
        if (card == cards.end())
            continue;
        pcm.cardId = card->second.id;
        pcm.cardName = card->second.name;
        pcm.cardDriver = card->second.driver;
        std::vector<std::string> fields;
        const std::string rest = line.substr(colon + 1);
        // Splits on a colon with a space on both sides, so a bare colon inside a name does not cut
        // it. The example line gives four fields: the name twice, "playback 1" and "capture 1".
        // The last field has no separator after it, and npos as the length takes all that is left.
        for (size_t start = 0;;) {
            const size_t next = rest.find(" : ", start);
            fields.push_back(trimmed(rest.substr(start, next == std::string::npos ? next : next - start)));
            if (next == std::string::npos)
                break;
            start = next + 3;
        }
        if (fields.size() < 2)
            continue;
        // The second field is preferred as the name; the first stands in when it is blank.
        pcm.pcmName = fields[1].empty() ? fields[0] : fields[1];
        for (size_t i = 2; i < fields.size(); ++i) {
            // rfind with position 0 is a starts-with test. The old value is kept in the
            // expression, so a later field cannot clear a side already found.
            pcm.playback = pcm.playback || fields[i].rfind("playback ", 0) == 0;
            pcm.capture = pcm.capture || fields[i].rfind("capture ", 0) == 0;
        }
        if (pcm.playback || pcm.capture)
            list.push_back(pcm);
    }
    return list;
}

bool readUsbIds(const std::string &sysRoot, int card, std::string *vendor, std::string *product)
{
    // "device" is a symbolic link, and the system resolves ".." from the link's target, not from
    // the card directory. Simplifying the path as text would drop both parts and look in the wrong
    // place.
    const std::string usbDevice = sysRoot + "/class/sound/card" + std::to_string(card) + "/device/../";
    const std::string v = firstLine(usbDevice + "idVendor");
    const std::string p = firstLine(usbDevice + "idProduct");
    // Both ids must be four hex digits, or neither output is written; a card off USB ends here
    // because the files are missing.
    if (!isHexId(v) || !isHexId(p))
        return false;
    *vendor = v;
    *product = p;
    return true;
}

std::vector<AlsaPcm> readAlsaPcms(const std::string &procRoot, const std::string &sysRoot)
{
    std::vector<AlsaPcm> list = parseAlsaPcms(readFile(procRoot + "/cards"), readFile(procRoot + "/pcm"));
    std::map<int, std::pair<std::string, std::string>> usb;
    for (AlsaPcm &pcm : list) {
        auto known = usb.find(pcm.card);
        // A failed lookup is stored too, as an empty pair, so a card with several PCMs has its
        // sysfs files read once per call.
        if (known == usb.end()) {
            std::pair<std::string, std::string> ids;
            if (!readUsbIds(sysRoot, pcm.card, &ids.first, &ids.second))
                ids = {};
            known = usb.emplace(pcm.card, ids).first;
        }
        pcm.usbVendor = known->second.first;
        pcm.usbProduct = known->second.second;
    }
    return list;
}

} // namespace dj::audiolayer
