/*
 * Converts a deck layout between its record and a "decks" XML element with one "deck" child per
 * slot. Reading runs through modeFromWord, flagFromText and readDeck, writing through textFromFlag
 * and writeDeck. Both directions use decksModeWords and samplerCells, so changing either table
 * alters how existing elements are understood as well as how new ones are written. Unknown words
 * do not stop a read; they give a default or leave a slot's type as it was.
 */
#include "common/decks_config.h"

namespace dj {

const std::array<const char *, 7> decksModeWords = {"2H", "2V", "4H", "4V", "2H_Browser", "4H_Browser",
                                                    "Prepare"};

namespace {

constexpr qint32 defaultMode = 2;
constexpr qint32 typePlayer = 0;
constexpr qint32 typeExternal = 4;
// Sampler types 1-3 and their cell counts.
constexpr std::array<int, 3> samplerCells = {4, 8, 16};

// -1 for a word that names no mode.
qint32 modeFromWord(const QString &word)
{
    // The match is exact and case-sensitive, so "4H" gives 2 but "4h" gives -1, as does the empty
    // text of a missing attribute.
    for (size_t i = 0; i < decksModeWords.size(); ++i) {
        if (word == QLatin1String(decksModeWords[i]))
            return qint32(i);
    }
    return -1;
}

// Only "true", in whatever letter case, counts as set; "1" and a missing attribute both read as
// false.
bool flagFromText(const QString &text)
{
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString textFromFlag(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

void readDeck(std::array<deck_slot, 4> &decks, const QDomElement &element)
{
    // Text that is missing or not a number converts to 0, which the range check rejects together
    // with IDs above 4.
    const int id = element.attribute(QStringLiteral("ID")).toInt();
    if (id < 1 || id > int(decks.size()))
        return;
    deck_slot &slot = decks[size_t(id - 1)];
    const QString type = element.attribute(QStringLiteral("type"));
    if (type == QLatin1String("player")) {
        slot.type = typePlayer;
    } else if (type == QLatin1String("sampler")) {
        const int cells = element.attribute(QStringLiteral("cells")).toInt();
        // A count of 8 matches index 1 and gives type 2; a count outside the table, such as 6,
        // keeps the previous type.
        for (size_t i = 0; i < samplerCells.size(); ++i) {
            if (cells == samplerCells[i])
                slot.type = qint32(i + 1);
        }
    } else if (type == QLatin1String("external")) {
        slot.type = typeExternal;
    }
    slot.load = element.attribute(QStringLiteral("load"));
}

void writeDeck(const deck_slot &slot, int id, QDomDocument &document, QDomElement &parent)
{
    QDomElement element = document.createElement(QStringLiteral("deck"));
    element.setAttribute(QStringLiteral("ID"), id);
    if (slot.type == typePlayer) {
        element.setAttribute(QStringLiteral("type"), QStringLiteral("player"));
    } else if (slot.type >= 1 && slot.type <= int(samplerCells.size())) {
        element.setAttribute(QStringLiteral("type"), QStringLiteral("sampler"));
        element.setAttribute(QStringLiteral("cells"), samplerCells[size_t(slot.type - 1)]);
    } else if (slot.type == typeExternal) {
        element.setAttribute(QStringLiteral("type"), QStringLiteral("external"));
    }
    element.setAttribute(QStringLiteral("load"), slot.load);
    parent.appendChild(element);
}

} // namespace

void read_decks_config(decks_config &config, const QDomElement &element)
{
    if (element.isNull())
        return;
    // The raw result is kept apart from config.mode because complete must tell an unknown word
    // from a real "4H"; both store 2.
    const qint32 mode = modeFromWord(element.attribute(QStringLiteral("mode")));
    config.mode = mode < 0 ? defaultMode : mode;
    config.fx = flagFromText(element.attribute(QStringLiteral("FX")));
    config.mixer = flagFromText(element.attribute(QStringLiteral("MIXER")));
    config.rec = flagFromText(element.attribute(QStringLiteral("REC")));
    config.complete = mode >= 0 && element.hasAttribute(QStringLiteral("FX"))
                      && element.hasAttribute(QStringLiteral("MIXER")) && element.hasAttribute(QStringLiteral("REC"));
    config.name = element.attribute(QStringLiteral("name"));
    // The search covers descendants at all depths in document order, so with a repeated ID the
    // later deck's load wins. Slots that no element names keep their old content.
    const QDomNodeList decks = element.elementsByTagName(QStringLiteral("deck"));
    for (int i = 0; i < decks.count(); ++i)
        readDeck(config.deck, decks.at(i).toElement());
    config.fromFile = true;
}

void write_decks_config(const decks_config &config, QDomDocument &document, QDomNode parent)
{
    QDomElement element = document.createElement(QStringLiteral("decks"));
    // A mode outside the table has no word; it reads back as the default.
    if (config.mode >= 0 && config.mode < int(decksModeWords.size()))
        element.setAttribute(QStringLiteral("mode"), QLatin1String(decksModeWords[size_t(config.mode)]));
    element.setAttribute(QStringLiteral("FX"), textFromFlag(config.fx));
    element.setAttribute(QStringLiteral("MIXER"), textFromFlag(config.mixer));
    element.setAttribute(QStringLiteral("REC"), textFromFlag(config.rec));
    if (!config.name.isEmpty())
        element.setAttribute(QStringLiteral("name"), config.name);
    for (size_t i = 0; i < config.deck.size(); ++i)
        writeDeck(config.deck[i], int(i + 1), document, element);
    // QDomNode copies refer to the same node, so appending to this by-value parent changes the
    // caller's document.
    parent.appendChild(element);
}

} // namespace dj
