#pragma once

#include <QByteArray>
#include <QString>

class QDomDocument;
class QIODevice;

namespace dj::common {

// The deepest element nesting an XML file of the program may have: its own
// formats need fewer than ten levels.
constexpr int kDeepestXmlNesting = 64;

// QDomDocument::setContent for outside files. Qt's DOM reader recurses once per
// element level, so a document nested deeper than kDeepestXmlNesting is refused
// before any node is built: the document is left empty and message, line and
// column say where the nesting went too deep. Anything else reads (or fails,
// keeping what was read) as setContent does.
bool setXmlContent(QDomDocument &document, const QByteArray &bytes, QString *message = nullptr, int *line = nullptr,
                   int *column = nullptr);

// The same for the rest of an open device.
bool setXmlContent(QDomDocument &document, QIODevice *device, QString *message = nullptr, int *line = nullptr,
                   int *column = nullptr);

} // namespace dj::common
