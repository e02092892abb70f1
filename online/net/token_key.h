#pragma once

#include <QString>

namespace dj::net {

// The key of the stored service tokens: random per installation, kept in
// "token.key" (user-only) in the program's configuration folder, never in
// config.xml. Made on first use. Without the file, tokens stored before
// cannot be read back: the user signs in again.
quint64 tokenKey();
// Where the key is kept.
QString tokenKeyPath();

} // namespace dj::net
