/*
 * Cleans typed or pasted text into a short ASCII file name in place, refusing only a misplaced
 * leading space.
 */
#include "common/file_name_validator.h"

#include <algorithm>

namespace dj {

namespace {

constexpr int NameLimit = 128;

bool isNameCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '_'
           || u == '-' || u == ' ';
}

} // namespace

QFNameValidator::QFNameValidator(QObject *parent)
    : QValidator(parent)
{
}

QValidator::State QFNameValidator::validate(QString &input, int &pos) const
{
    // Backwards, so a removal never shifts characters still to be checked.
    for (int i = input.size() - 1; i >= 0; --i) {
        if (!isNameCharacter(input.at(i)))
            input.remove(i, 1);
    }
    input.truncate(NameLimit);
    if (pos != 0 && input.startsWith(QLatin1Char(' ')))
        return Invalid;
    // Removals may leave the cursor beyond the shortened end.
    pos = std::min(pos, int(input.size()));
    return Acceptable;
}

} // namespace dj
