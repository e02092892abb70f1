#pragma once

#include "common/settings_category.h"
#include "common/settings_manager.h"

#include <QString>

#include <type_traits>

namespace dj::audio {

// Takes the number a setting holds into value; leaves value (the default) as
// it is when the setting is missing, empty or not a number of that kind.
template <typename Number>
bool readStoredNumber(SettingsCategory_enum category, const QString &key, Number &value)
{
    static_assert(std::is_same<Number, int>::value || std::is_same<Number, double>::value, "int or double");
    bool ok = false;
    const QString text = settings_manager::instance()->get_value(category, key);
    Number parsed;
    if constexpr (std::is_same<Number, int>::value)
        parsed = text.toInt(&ok);
    else
        parsed = text.toDouble(&ok);
    if (ok)
        value = parsed;
    return ok;
}

} // namespace dj::audio
