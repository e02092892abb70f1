/*
 * Appends depth - 1 opening tags and then as many closing ones in plain loops, so deep nesting
 * costs no recursion here.
 */
#include "tests/support/nested_xml.h"

namespace dj::test {

QByteArray nestedXml(const QByteArray &root, int depth, const QByteArray &lead)
{
    QByteArray xml = "<" + root + ">" + lead;
    // A level takes seven bytes, "<n>" and "</n>", so eight is enough; the rest covers the closing
    // root tag.
    xml.reserve(xml.size() + depth * 8 + root.size() + 3);
    for (int level = 1; level < depth; ++level)
        xml += "<n>";
    for (int level = 1; level < depth; ++level)
        xml += "</n>";
    return xml + "</" + root + ">";
}

} // namespace dj::test
