#pragma once

#include "common/settings_category.h"
#include "common/settings_manager.h"

#include <QString>

#include <algorithm>
#include <array>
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

// Seconds of track per waveform pixel at the zoom levels 0..10.
constexpr std::array<double, 11> kWaveformZoomFactors = {6.5645e-05,  0.000131291, 0.000262582, 0.000525164,
                                                         0.001050328, 0.002100655, 0.00420131,  0.00840262,
                                                         0.016805241, 0.025207861, 0.033610481};
constexpr int kWaveformZoomReset = 6;

inline double waveformZoomFactor(int level)
{
    return kWaveformZoomFactors[size_t(std::clamp(level, 0, int(kWaveformZoomFactors.size()) - 1))];
}

} // namespace dj::audio
