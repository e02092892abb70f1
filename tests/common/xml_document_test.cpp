/*
 * Checks the reading of XML into a QDomDocument under a limit on how deep elements may nest. The
 * depth comes from plain elements, from entities or from both, and some inputs carry a character
 * that stops Qt's streaming reader, so that the depth must be found beyond that point too. Errors
 * other than depth are compared with what QDomDocument itself reports for the same bytes.
 */
#include "common/xml_document.h"

#include "tests/support/nested_xml.h"

#include <QBuffer>
#include <QDomDocument>
#include <gtest/gtest.h>

namespace dj::common {
namespace {

using test::nestedXml;

const QString tooDeep = QStringLiteral("the elements are nested deeper than 64 levels");

// Markup that nests nothing, and a control character Qt's DOM reader takes
// but its streaming reader stops at.
const QByteArray flat = "<!-- <a><a> --><![CDATA[<b><b>]]><?pi <c>?><e/><f a=\"x>y\" b='/>'/>";
const QByteArray control = "\x01";

// A document whose entities each nest 'levels' elements around a reference to
// the one before, 'fanOut' times, the last referenced in the root after 'body'.
QByteArray entityChain(int entities, int levels, int fanOut, const QByteArray &body)
{
    // The resulting depth is 1 for the root plus entities times levels: 3 entities of 20 levels
    // give 61. At least one entity is needed, since the last one is referenced by its number.
    const QByteArray open = QByteArray("<n>").repeated(levels);
    const QByteArray close = QByteArray("</n>").repeated(levels);
    QByteArray doctype = "<!DOCTYPE config [<!ENTITY e0 \"" + open + close + "\">";
    for (int k = 1; k < entities; ++k) {
        const QByteArray before = "&e" + QByteArray::number(k - 1) + ";";
        doctype += "<!ENTITY e" + QByteArray::number(k) + " '" + open + before.repeated(fanOut) + close + "'>";
    }
    // The body stands before the reference, so a control character in it stops the streaming
    // reader before the entity is reached.
    return doctype + "]><config>" + body + "&e" + QByteArray::number(entities - 1) + ";</config>";
}

TEST(XmlDocument, NestingUpToTheLimitIsReadAndDeeperIsRefusedBeforeTheDomIsBuilt)
{
    // The root counts as a level. The single entity adds 4 levels to 1 + 60, which makes 65 and is
    // refused. Six entities of 50 levels make 301, and twelve of 7 make 85.
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool read;
    } cases[] = {
        {"at the limit", nestedXml("config", 64), true},
        {"a level too deep", nestedXml("config", 65), false},
        {"100,000 levels", nestedXml("config", 100000), false},
        {"markup that nests nothing", nestedXml("config", 64, flat), true},
        {"at the limit after a character only the DOM reads", nestedXml("config", 64, control + flat), true},
        {"too deep after a character only the DOM reads", nestedXml("config", 65, control + flat), false},
        {"100,000 levels after a character only the DOM reads", nestedXml("config", 100000, control), false},
        {"at the limit after a doctype", "<!DOCTYPE config [<!ELEMENT config ANY>]>" + nestedXml("config", 64, control),
         true},
        {"an entity that nests", "<!DOCTYPE config [<!ENTITY x \"<n><n><n><n></n></n></n></n>\">]><config>"
                                     + QByteArray("<n>").repeated(60) + "&x;" + QByteArray("</n>").repeated(60)
                                     + "</config>",
         false},
        {"entities nesting in turn after a character only the DOM reads", entityChain(6, 50, 1, control), false},
        {"entities within the limit after a character only the DOM reads", entityChain(3, 20, 1, control), true},
        // Each entity references the one before ten times: measured once per
        // entity, not once per expansion (10^11 of them).
        {"entities fanning out after a character only the DOM reads", entityChain(12, 7, 10, control), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDomDocument document;
        // The document starts with an element of its own, to show that a success replaces the old
        // content and a refusal clears it.
        document.appendChild(document.createElement(QStringLiteral("old")));
        QString message;
        int line = 0;
        int column = 0;
        EXPECT_EQ(setXmlContent(document, c.bytes, &message, &line, &column), c.read) << message.toStdString();
        if (c.read) {
            EXPECT_EQ(document.documentElement().tagName(), QStringLiteral("config"));
        } else {
            EXPECT_TRUE(document.documentElement().isNull());
            EXPECT_EQ(message, tooDeep);
            // A refusal must point to some place in the input; the exact spot is left open.
            EXPECT_GE(line, 1);
            EXPECT_GT(column, 0);
        }
    }
}

TEST(XmlDocument, OtherErrorsAreTheDomReadersAndKeepWhatItRead)
{
    for (const QByteArray &bytes : {QByteArray("<config><a>1</a><b>"), QByteArray("<config><a></config>"),
                                   QByteArray(), QByteArray("not xml")}) {
        SCOPED_TRACE(bytes.toStdString());
        QDomDocument reference;
        QString expected;
        int expectedLine = 0;
        int expectedColumn = 0;
        // The expected error is taken from Qt at run time, so it follows the wording and positions
        // of the library in use. The assertion stops the test if an input turns out to be
        // well-formed, as there would be no error to compare.
        ASSERT_FALSE(reference.setContent(bytes, &expected, &expectedLine, &expectedColumn));
        QDomDocument document;
        QString message;
        int line = 0;
        int column = 0;
        EXPECT_FALSE(setXmlContent(document, bytes, &message, &line, &column));
        EXPECT_EQ(message, expected);
        EXPECT_EQ(line, expectedLine);
        EXPECT_EQ(column, expectedColumn);
        // Whatever part of the tree Qt's reader leaves behind after an error has to be left behind
        // here as well.
        EXPECT_EQ(document.toString(), reference.toString());
    }
}

TEST(XmlDocument, ADeviceIsReadFromWhereItStands)
{
    QByteArray bytes = "skip<config><a/></config>";
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // Moves past the four letters of "skip". Read from the start, that text before the root would
    // make the document malformed.
    buffer.seek(4);
    QDomDocument document;
    ASSERT_TRUE(setXmlContent(document, &buffer));
    EXPECT_EQ(document.documentElement().firstChildElement().tagName(), QStringLiteral("a"));

    // The depth limit holds for a device as it does for bytes. The error outputs are optional: the
    // call above passes none, the one below only the message.
    QByteArray deep = nestedXml("config", 100000);
    QBuffer deepBuffer(&deep);
    ASSERT_TRUE(deepBuffer.open(QIODevice::ReadOnly));
    QString message;
    EXPECT_FALSE(setXmlContent(document, &deepBuffer, &message));
    EXPECT_EQ(message, tooDeep);
}

} // namespace
} // namespace dj::common
