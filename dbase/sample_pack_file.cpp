#include "dbase/sample_pack_file.h"

namespace dj {

bool getDJSFromXML(const QString &, AudioMediaInfo &, QString &, float &, bool &, int &)
{
    return false;
}

} // namespace dj
