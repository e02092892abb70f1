#include "common/xml_document.h"

#include <QDomDocument>
#include <QHash>
#include <QSet>
#include <QIODevice>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>
#include <optional>

namespace dj::common {

namespace {

struct Position
{
    qint64 line = 0;
    qint64 column = 0;
};

bool opensWith(const QByteArray &bytes, int at, const char *text)
{
    return qstrncmp(bytes.constData() + at, text, qstrlen(text)) == 0;
}

// Skips from 'from' past the first 'end' after it; -1 when there is none.
int skipPast(const QByteArray &bytes, int from, const char *end)
{
    const int found = bytes.indexOf(end, from);
    return found < 0 ? -1 : found + int(qstrlen(end));
}

// Skips a tag or declaration starting at 'from' past its closing '>', over
// quoted values and a doctype's bracketed internal subset; -1 when unclosed.
int skipTag(const QByteArray &bytes, int from, bool *selfClosing)
{
    int brackets = 0;
    for (int i = from; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '"' || c == '\'') {
            i = bytes.indexOf(c, i + 1);
            if (i < 0)
                return -1;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            --brackets;
        } else if (c == '>' && brackets <= 0) {
            *selfClosing = bytes.at(i - 1) == '/';
            return i + 1;
        }
    }
    return -1;
}

Position positionOf(const QByteArray &bytes, int offset)
{
    const int lineStart = bytes.lastIndexOf('\n', offset - 1) + 1;
    return {bytes.left(offset).count('\n') + 1, offset - lineStart + 1};
}

using Entities = QHash<QByteArray, QByteArray>;

// The declared entities and, once measured, how many levels each one's
// replacement text nests below where it is referenced.
struct EntityNesting
{
    Entities texts;
    QHash<QByteArray, int> rise;
    QSet<QByteArray> measuring; // a reference loop, which Qt refuses, nests nothing
};

// The general entities the doctype declares, with their replacement texts.
Entities declaredEntities(const QByteArray &bytes)
{
    Entities entities;
    for (int i = bytes.indexOf("<!ENTITY"); i >= 0; i = bytes.indexOf("<!ENTITY", i)) {
        i += 8;
        while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes.at(i))))
            ++i;
        int end = i;
        while (end < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes.at(end))))
            ++end;
        const QByteArray name = bytes.mid(i, end - i);
        int quote = end;
        while (quote < bytes.size() && std::isspace(static_cast<unsigned char>(bytes.at(quote))))
            ++quote;
        if (name == "%" || quote >= bytes.size() || (bytes.at(quote) != '"' && bytes.at(quote) != '\''))
            continue;
        const int close = bytes.indexOf(bytes.at(quote), quote + 1);
        if (close < 0)
            break;
        entities.insert(name, bytes.mid(quote + 1, close - quote - 1));
        i = close;
    }
    return entities;
}

// The deepest element nesting the markup reaches from 'depth' on, told from its
// tags alone and expanding references to the declared entities; it stops at
// the first tag or reference past the limit and gives its offset in 'where'.
// (The streaming reader stops at the first character it refuses, while the DOM
// reader accepts some of those and reads on.)
int deepestMarkup(const QByteArray &bytes, int depth, EntityNesting &entities, int *where);

int entityRise(const QByteArray &name, EntityNesting &entities)
{
    if (const auto known = entities.rise.constFind(name); known != entities.rise.constEnd())
        return *known;
    if (entities.measuring.contains(name))
        return 0;
    entities.measuring.insert(name);
    int where = 0;
    const int rise = deepestMarkup(entities.texts.value(name), 0, entities, &where);
    entities.measuring.remove(name);
    entities.rise.insert(name, rise);
    return rise;
}

int deepestMarkup(const QByteArray &bytes, int depth, EntityNesting &entities, int *where)
{
    int deepest = depth;
    for (int i = bytes.indexOf('<'), amp = bytes.indexOf('&'); i >= 0 || amp >= 0;) {
        if (amp >= 0 && (i < 0 || amp < i)) {
            const int end = bytes.indexOf(';', amp);
            const QByteArray name = end < 0 ? QByteArray() : bytes.mid(amp + 1, end - amp - 1);
            if (entities.texts.contains(name)) {
                deepest = std::max(deepest, depth + entityRise(name, entities));
                if (deepest > kDeepestXmlNesting) {
                    *where = amp;
                    return deepest;
                }
            }
            amp = bytes.indexOf('&', amp + 1);
            continue;
        }
        bool selfClosing = false;
        const int start = i;
        if (opensWith(bytes, i, "<!--"))
            i = skipPast(bytes, i + 4, "-->");
        else if (opensWith(bytes, i, "<![CDATA["))
            i = skipPast(bytes, i + 9, "]]>");
        else if (opensWith(bytes, i, "<?"))
            i = skipPast(bytes, i + 2, "?>");
        else if (opensWith(bytes, i, "</")) {
            --depth;
            i = skipTag(bytes, i, &selfClosing);
        } else {
            const bool declaration = opensWith(bytes, i, "<!");
            i = skipTag(bytes, i + 1, &selfClosing);
            if (!declaration && !selfClosing && ++depth > kDeepestXmlNesting) {
                *where = start;
                return depth;
            }
            deepest = std::max(deepest, depth);
        }
        if (i < 0)
            break;
        // References inside the tag just skipped (attribute values) nest nothing.
        if (amp >= 0 && amp < i)
            amp = bytes.indexOf('&', i);
        i = bytes.indexOf('<', i);
    }
    return deepest;
}

std::optional<Position> tooDeepMarkup(const QByteArray &bytes)
{
    int where = 0;
    EntityNesting entities{declaredEntities(bytes), {}, {}};
    if (deepestMarkup(bytes, 0, entities, &where) > kDeepestXmlNesting)
        return positionOf(bytes, where);
    return std::nullopt;
}

} // namespace

bool setXmlContent(QDomDocument &document, const QByteArray &bytes, QString *message, int *line, int *column)
{
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    std::optional<Position> tooDeep;
    for (int depth = 0; !reader.atEnd() && !tooDeep;) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > kDeepestXmlNesting)
            tooDeep = Position{reader.lineNumber(), reader.columnNumber()};
        else if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    if (!tooDeep && reader.hasError())
        tooDeep = tooDeepMarkup(bytes);
    if (!tooDeep)
        return document.setContent(bytes, message, line, column);
    document = QDomDocument();
    if (message)
        *message = QStringLiteral("the elements are nested deeper than %1 levels").arg(kDeepestXmlNesting);
    if (line)
        *line = int(tooDeep->line);
    if (column)
        *column = int(tooDeep->column);
    return false;
}

bool setXmlContent(QDomDocument &document, QIODevice *device, QString *message, int *line, int *column)
{
    return setXmlContent(document, device->readAll(), message, line, column);
}

} // namespace dj::common
