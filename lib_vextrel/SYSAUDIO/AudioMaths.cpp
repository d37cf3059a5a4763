#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"

#include <algorithm>
#include <cmath>

namespace Vextrel::Sysaudio {

double unitsToDb(unsigned units) {
    return units * 0.0006332494087129015 + 60.0;
}

unsigned dbToUnits(unsigned minUnits, unsigned maxUnits, double db) {
    db = std::clamp(db, double(MIN_HARDWARE_DB), double(MAX_HARDWARE_DB));
    const double range = double(maxUnits) - double(minUnits);
    const double units = minUnits + range / 29.7 * (db - MIN_HARDWARE_DB) + 0.5;
    return units <= 0 ? 0u : static_cast<unsigned>(units);
}

double levelToDb(int32_t level) {
    return (level - 1) * 3.3 + MIN_HARDWARE_DB;
}

int32_t dbToLevel(double db) {
    return static_cast<int32_t>((db - MIN_HARDWARE_DB) / 3.3 + 1.49);
}

Boost boostFor(double totalDb) {
    if (totalDb <= MAX_HARDWARE_DB)
        return {0, totalDb};
    for (const int32_t boost : {3, 6, 9}) {
        if (totalDb - boost < MAX_HARDWARE_DB)
            return {boost, totalDb - boost};
    }
    return {9, MAX_HARDWARE_DB};
}

int32_t sidetoneLevel(float maxGain, float minGain, float current) {
    (void)minGain;
    const float value = 6.0f + (current - maxGain) * 5.0f / 6.5f;
    // Nearest integer; an exact half goes toward zero.
    float whole = std::trunc(value);
    const float fraction = value - whole;
    if (fraction > 0.5f)
        whole += 1.0f;
    else if (fraction < -0.5f)
        whole -= 1.0f;
    return std::clamp(static_cast<int32_t>(whole), 0, 6);
}

float sidetoneGain(float maxGain, float minGain, int32_t level) {
    if (level == 0)
        return minGain;
    return maxGain - (6 - level) * 1.3f;
}

} // namespace Vextrel::Sysaudio
