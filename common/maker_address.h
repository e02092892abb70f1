#pragma once

#include <QString>

namespace dj {

// The maker's web addresses, settings of the about category with neutral
// placeholders until the maker's are configured.
namespace maker_address {
// The product web site's home page, ending with "/".
QString site();
QString facebook();
QString twitter();
QString youtubeChannel();
// The user manual, a file shipped beside the program (help/manual.html).
QString manual();
// Ableton's page about Link and a page about the Open Key notation.
QString abletonLink();
QString openKey();
} // namespace maker_address

// Opens a web or file link with the desktop's handler; links of any other
// scheme are refused (false).
bool openAboutLink(const QString &link);

// Where a link leads, to be shown where no program opened it: a file link's
// path as the system writes it, else the address.
QString linkTarget(const QString &link);

} // namespace dj
