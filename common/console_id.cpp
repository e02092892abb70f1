#include "common/console_id.h"

namespace dj {

bool console_id::operator==(const console_id &other) const
{
    return names == other.names && vendorId == other.vendorId && productId == other.productId && hid == other.hid;
}

QString console_id::toString() const
{
    return names.join(QLatin1Char('@'));
}

} // namespace dj
