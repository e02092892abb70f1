#include "common/xml_document.h"

#include <QDomDocument>
#include <QIODevice>
#include <QXmlStreamReader>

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

// Where the element nesting of the markup first goes deeper than the limit,
// told from its tags alone: the streaming reader stops at the first character
// it refuses, while the DOM reader accepts some of those and reads on.
std::optional<Position> tooDeepMarkup(const QByteArray &bytes)
{
    int depth = 0;
    for (int i = bytes.indexOf('<'); i >= 0; i = bytes.indexOf('<', i)) {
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
            if (!declaration && !selfClosing && ++depth > kDeepestXmlNesting)
                return positionOf(bytes, start);
        }
        if (i < 0)
            break;
    }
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
