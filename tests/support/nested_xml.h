#pragma once

#include <QByteArray>

namespace dj::test {

// A document whose root element 'root' holds elements nested 'depth' levels
// deep in all (the root counted); 'lead' is put first inside the root.
QByteArray nestedXml(const QByteArray &root, int depth, const QByteArray &lead = {});

} // namespace dj::test
