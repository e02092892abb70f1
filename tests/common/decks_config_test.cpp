/*
 * Checks that a deck layout survives being written to XML and read back, and what the reader makes
 * of incomplete or unfamiliar input. write_decks_config adds a decks element below a given root,
 * and read_decks_config fills an existing record from such an element. Because the reader changes
 * a record instead of returning a new one, what a slot held before can show through, so the reader
 * tests start from altered slots. fromFile tells that an element was read, complete that its mode
 * and panel flags were all there.
 */
#include "common/decks_config.h"

#include <gtest/gtest.h>

using dj::decks_config;
using dj::deck_slot;

namespace {

// The check is EXPECT because ASSERT cannot be used in a function that returns a value. After a
// parse failure the returned element is null.
QDomElement parse(QDomDocument &document, const QString &xml)
{
    EXPECT_TRUE(document.setContent(xml)) << xml.toStdString();
    return document.documentElement();
}

// Going through text and a second document covers escaping, which reading the first tree directly
// would bypass. If no decks element were written, the reader would get a null element and the
// result would keep its defaults, with fromFile false.
decks_config roundTrip(const decks_config &config)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("skin"));
    document.appendChild(root);
    dj::write_decks_config(config, document, root);
    // Through the text, as config.xml and mapping files carry it.
    QDomDocument reread;
    EXPECT_TRUE(reread.setContent(document.toString(2)));
    decks_config result;
    dj::read_decks_config(result, reread.documentElement().firstChildElement(QStringLiteral("decks")));
    return result;
}

// fromFile and complete are left out because reading sets them, so they may differ from the record
// that was written.
void expectSameLayout(const decks_config &actual, const decks_config &expected)
{
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.mode, expected.mode);
    EXPECT_EQ(actual.fx, expected.fx);
    EXPECT_EQ(actual.mixer, expected.mixer);
    EXPECT_EQ(actual.rec, expected.rec);
    for (size_t i = 0; i < expected.deck.size(); ++i) {
        // Shows the deck's ID, which starts at 1 while the slots start at 0.
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(actual.deck[i].type, expected.deck[i].type);
        EXPECT_EQ(actual.deck[i].load, expected.deck[i].load);
    }
}

// These defaults matter to the reader tests: a mode of 2 there can be the untouched default and
// not a word that was read.
TEST(DecksConfig, DefaultsOfANewRecord)
{
    const decks_config config;
    EXPECT_EQ(config.mode, 2);
    EXPECT_TRUE(config.fx && config.mixer && config.rec);
    EXPECT_FALSE(config.fromFile);
    EXPECT_TRUE(config.name.isEmpty());
    for (const deck_slot &slot : config.deck) {
        EXPECT_EQ(slot.type, 0);
        EXPECT_TRUE(slot.load.isEmpty());
    }
}

// Between them the rows use modes 0 to 6 and deck types 0 to 4, so a word missing from the writer
// or the reader shows up as a changed number.
TEST(DecksConfig, RoundTripKeepsEveryField)
{
    auto make = [](const QString &name, qint32 mode, bool fx, bool mixer, bool rec, std::array<qint32, 4> types,
                   std::array<QString, 4> loads) {
        decks_config c;
        c.name = name;
        c.mode = mode;
        c.fx = fx;
        c.mixer = mixer;
        c.rec = rec;
        for (size_t i = 0; i < 4; ++i)
            c.deck[i] = {types[i], loads[i]};
        return c;
    };
    // One row has markup characters, quotes and umlauts in its name and loads, which must be
    // escaped and encoded to survive. Null strings need no special care, as QString compares them
    // equal to the empty ones read back.
    const decks_config cases[] = {
        make(QString(), 2, true, true, true, {0, 0, 0, 0}, {}),
        make(QStringLiteral("Controller A"), 0, false, true, false, {1, 2, 3, 4}, {}),
        make(QStringLiteral("B & <C>"), 6, true, false, true, {4, 3, 2, 1},
             {QStringLiteral("/music/a \"b\".mp3"), QString(), QStringLiteral("ü & ß"), QStringLiteral("demo")}),
        make(QStringLiteral("x"), 1, false, false, false, {0, 1, 0, 4}, {}),
        make(QStringLiteral("y"), 3, true, true, true, {}, {}),
        make(QStringLiteral("z"), 4, true, true, true, {}, {}),
        make(QStringLiteral("w"), 5, true, true, true, {}, {}),
    };
    for (const decks_config &config : cases) {
        SCOPED_TRACE(config.name.toStdString() + " mode " + std::to_string(config.mode));
        const decks_config result = roundTrip(config);
        expectSameLayout(result, config);
        EXPECT_TRUE(result.fromFile);
        EXPECT_TRUE(result.complete);
    }
}

// Type numbers become words: 0 is player, 4 is external, and 2 is sampler with cells 8, so a
// sampler's size goes into a second attribute.
TEST(DecksConfig, WriterUsesTheFileWords)
{
    decks_config config;
    config.name = QStringLiteral("Pad");
    config.mode = 4;
    config.fx = false;
    // Type 9 has no word. Its deck is still written, only without type and cells.
    config.deck = {deck_slot{0, QStringLiteral("a")}, deck_slot{2, QString()}, deck_slot{4, QString()},
                   deck_slot{9, QString()}};
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("skin"));
    document.appendChild(root);
    dj::write_decks_config(config, document, root);

    const QDomElement decks = root.firstChildElement();
    EXPECT_EQ(decks.tagName(), QStringLiteral("decks"));
    EXPECT_EQ(decks.attribute(QStringLiteral("mode")), QStringLiteral("2H_Browser"));
    EXPECT_EQ(decks.attribute(QStringLiteral("FX")), QStringLiteral("false"));
    EXPECT_EQ(decks.attribute(QStringLiteral("MIXER")), QStringLiteral("true"));
    EXPECT_EQ(decks.attribute(QStringLiteral("REC")), QStringLiteral("true"));
    EXPECT_EQ(decks.attribute(QStringLiteral("name")), QStringLiteral("Pad"));

    // A null type or cells means that the attribute must be absent, whereas an empty load must be
    // present and empty.
    const struct
    {
        const char *id, *type, *cells, *load;
    } expected[] = {
        {"1", "player", nullptr, "a"},
        {"2", "sampler", "8", ""},
        {"3", "external", nullptr, ""},
        {"4", nullptr, nullptr, ""},
    };
    QDomElement deck = decks.firstChildElement();
    for (const auto &e : expected) {
        SCOPED_TRACE(e.id);
        // ASSERT ends the test if the decks run out, since checks on a null element would only add
        // noise.
        ASSERT_FALSE(deck.isNull());
        EXPECT_EQ(deck.tagName(), QStringLiteral("deck"));
        EXPECT_EQ(deck.attribute(QStringLiteral("ID")), QLatin1String(e.id));
        EXPECT_EQ(deck.hasAttribute(QStringLiteral("type")), e.type != nullptr);
        if (e.type) {
            EXPECT_EQ(deck.attribute(QStringLiteral("type")), QLatin1String(e.type));
        }
        EXPECT_EQ(deck.hasAttribute(QStringLiteral("cells")), e.cells != nullptr);
        if (e.cells) {
            EXPECT_EQ(deck.attribute(QStringLiteral("cells")), QLatin1String(e.cells));
        }
        // attribute() returns an empty string for a missing attribute too, so presence needs its
        // own check.
        EXPECT_TRUE(deck.hasAttribute(QStringLiteral("load")));
        EXPECT_EQ(deck.attribute(QStringLiteral("load")), QLatin1String(e.load));
        deck = deck.nextSiblingElement();
    }
    // After four steps along the siblings nothing may be left, which catches an extra element.
    EXPECT_TRUE(deck.isNull());
}

// The modes that have words run from 0 to 6, so for 7 the attribute is dropped. The number is lost
// with it, and the record read back is on the default mode 2.
TEST(DecksConfig, WriterLeavesOutAnEmptyNameAndAnUnknownMode)
{
    decks_config config;
    config.mode = 7;
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("skin"));
    document.appendChild(root);
    dj::write_decks_config(config, document, root);
    const QDomElement decks = root.firstChildElement(QStringLiteral("decks"));
    EXPECT_FALSE(decks.hasAttribute(QStringLiteral("name")));
    EXPECT_FALSE(decks.hasAttribute(QStringLiteral("mode")));
    EXPECT_EQ(roundTrip(config).mode, 2);
    // A layout that has no word reads back as a record that is not whole.
    EXPECT_FALSE(roundTrip(config).complete);
}

// Panel flags are true only for the word true, in upper or lower case: TRUE passes, yes does not.
// A missing flag reads as false even though a new record starts with true. Deck type words are
// matched exactly, so Player leaves the type alone.
TEST(DecksConfig, ReaderRules)
{
    const struct
    {
        const char *name;
        const char *xml;
        qint32 mode;
        bool fx, mixer, rec;
        bool complete; // a known mode word and the three panel flags
        std::array<qint32, 4> types; // deck types after reading into slots that held 3
        std::array<const char *, 4> loads;
    } cases[] = {
        {"words in other case", "<decks mode='4h' FX='TRUE' MIXER='True' REC='yes'/>", 2, true, true, false, false,
         {3, 3, 3, 3}, {"", "", "", ""}},
        {"missing attributes", "<decks/>", 2, false, false, false, false, {3, 3, 3, 3}, {"", "", "", ""}},
        {"another version's mode word", "<decks mode='8H' FX='true' MIXER='true' REC='true'/>", 2, true, true, true,
         false, {3, 3, 3, 3}, {"", "", "", ""}},
        {"cut short after the mixer flag", "<decks mode='2H' FX='true' MIXER='true'/>", 0, true, true, false, false,
         {3, 3, 3, 3}, {"", "", "", ""}},
        {"every mode word", "<decks mode='Prepare' FX='false' MIXER='true' REC='true'/>", 6, false, true, true, true,
         {3, 3, 3, 3}, {"", "", "", ""}},
        {"ids outside 1-4 skipped",
         "<decks mode='2V'><deck ID='0' type='player'/><deck ID='5' type='player'/>"
         "<deck ID='x' type='player'/><deck ID='2' type='player' load='b'/></decks>",
         1, false, false, false, false, {3, 0, 3, 3}, {"", "b", "", ""}},
        {"sampler cells",
         "<decks mode='4V'><deck ID='1' type='sampler' cells='4'/><deck ID='2' type='sampler' cells='16'/>"
         "<deck ID='3' type='sampler' cells='5'/><deck ID='4' type='sampler'/></decks>",
         3, false, false, false, false, {1, 3, 3, 3}, {"", "", "", ""}},
        {"unknown type words keep the type",
         "<decks><deck ID='1' type='Player' load='x'/><deck ID='2'/><deck ID='3' type='external'/>"
         "<deck ID='4' type='turntable'/></decks>",
         2, false, false, false, false, {3, 3, 4, 3}, {"x", "", "", ""}},
        {"decks anywhere below, last one wins",
         "<decks mode='4H_Browser'><group><deck ID='1' type='player' load='first'/></group>"
         "<deck ID='1' type='external' load='second'/></decks>",
         5, false, false, false, false, {4, 3, 3, 3}, {"second", "", "", ""}},
    };
    // A sampler's type comes from its cells: 4 gives type 1, while 5 or no cells leaves the type
    // as it was. Deck elements are found at any depth and applied in document order, so the second
    // one for ID 1 replaces both type and load of the first. A deck element without load clears
    // the old text, even when its type is not understood.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDomDocument document;
        const QDomElement element = parse(document, QString::fromUtf8(c.xml));
        decks_config config;
        // 3 differs from the default type 0, so a type that was left alone can be told from one
        // that was reset.
        for (deck_slot &slot : config.deck) {
            slot.type = 3;
            slot.load = QStringLiteral("old");
        }
        // Slots without a "deck" element keep their load text.
        dj::read_decks_config(config, element);
        EXPECT_EQ(config.mode, c.mode);
        EXPECT_EQ(config.fx, c.fx);
        EXPECT_EQ(config.mixer, c.mixer);
        EXPECT_EQ(config.rec, c.rec);
        EXPECT_EQ(config.complete, c.complete);
        EXPECT_TRUE(config.fromFile);
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(config.deck[i].type, c.types[i]);
            // Searches the row's XML for the deck's ID to choose the expected load. In the row
            // with skipped ids only ID 2 belongs to a slot, so slot 2 must hold b and the others
            // the old text. This works only while the rows write ID with single quotes.
            const bool hasDeck = QString::fromUtf8(c.xml).contains(QStringLiteral("ID='%1'").arg(i + 1));
            EXPECT_EQ(config.deck[i].load, hasDeck ? QLatin1String(c.loads[i]) : QLatin1String("old"));
        }
    }
}

// A null element differs from a decks element without attributes: that one marks the record as
// read and turns the panel flags off, while the null one leaves name, mode and fromFile as they
// were.
TEST(DecksConfig, NullElementChangesNothing)
{
    decks_config config;
    config.name = QStringLiteral("kept");
    config.mode = 5;
    config.fx = false;
    dj::read_decks_config(config, QDomElement());
    EXPECT_EQ(config.name, QStringLiteral("kept"));
    EXPECT_EQ(config.mode, 5);
    EXPECT_FALSE(config.fx);
    EXPECT_FALSE(config.fromFile);
}

} // namespace
