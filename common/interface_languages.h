#pragma once

#include "common/constant_tables.h"

#include <QString>

#include <vector>

namespace dj::common {

// The interface languages there is a translation for, in the order of
// interfaceLanguages: English, the interface's own, always; another only when
// its file "strings.<code>.qm" in the translation folder loads.
std::vector<Language> shippedLanguages();

// The program folder + "/locale", where the translations are looked for.
QString translationFolder();
// Looks for them elsewhere (tests); an empty folder goes back to the program's.
void setTranslationFolder(const QString &folder);

} // namespace dj::common
