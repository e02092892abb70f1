/*
 * Offers only languages whose translation file loads, taken from the folder last chosen, or from
 * the program's own when none is.
 */
#include "common/interface_languages.h"

#include "common/app_folders.h"

#include <QTranslator>

namespace dj::common {

namespace {

QString &chosenFolder()
{
    // Built on first use; empty means none chosen.
    static QString folder;
    return folder;
}

} // namespace

std::vector<Language> shippedLanguages()
{
    std::vector<Language> shipped{interfaceLanguages.front()};
    const QString folder = translationFolder();
    // Index 0 is already in the list unchecked, so the loop starts at 1.
    for (size_t index = 1; index < interfaceLanguages.size(); ++index) {
        QTranslator translation;
        if (translation.load(QStringLiteral("strings.") + QLatin1String(interfaceLanguages[index].code), folder))
            shipped.push_back(interfaceLanguages[index]);
    }
    return shipped;
}

QString translationFolder()
{
    return chosenFolder().isEmpty() ? getApplicationPath() + QStringLiteral("/locale") : chosenFolder();
}

void setTranslationFolder(const QString &folder)
{
    chosenFolder() = folder;
}

} // namespace dj::common
