#include "lib_vextrel/SYSAUDIO/AudioFilter.h"

#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"

#include <algorithm>

namespace {

// Sections, extra shift, then c0..c6 per section.
constexpr AUDFILT_COEFF_SET COEFF_TABLES[AUDFILT_SET_COUNT] = {
    {1, 0, {{1, 0, 0, 0, 0, 1, 0}, {}}},
    {2, 15, {{31837, 0, 0, -3146, 75, 1, 0}, {18267, -32767, 16835, -32038, 15637, 28554, 14}}},
    {2,
     15,
     {{17573, -30072, 12864, -32767, 15527, 30549, 14}, {18857, -32767, 16309, -28508, 12344, 28469, 14}}},
};

AUDFILT_COEFF_SET g_sets[AUDFILT_SET_COUNT];
// Histories outlive every installation and change of selection.
AUDFILT_HISTORY g_history[AUDFILT_SET_COUNT][AUDFILT_MAX_SECTIONS];
AUDFILT_RECORD g_records[AUDFILT_SET_COUNT];
int32_t g_selection = 0;

} // namespace

extern "C" {

void AUDFILT_initialize(void) {
    for (int set = 0; set < AUDFILT_SET_COUNT; ++set) {
        g_sets[set] = COEFF_TABLES[set];
        g_records[set] = AUDFILT_RECORD{&g_sets[set], nullptr, nullptr, g_history[set], 0};
    }
}

void AUDFILT_setSelection(int32_t selection) {
    g_selection = selection;
}

void AUDFILT_filterOutput(int16_t* samples, int32_t count, int32_t rate) {
    const int32_t selection = g_selection;
    // Only sets 1 and 2 filter; any other selection leaves the output alone.
    if (selection < 1 || selection >= AUDFILT_SET_COUNT || rate != AUDFILT_RATE)
        return;
    AUDFILT_RECORD& record = g_records[selection];
    if (!record.set)
        return; // not initialized
    record.input = samples;
    record.output = samples;
    record.count = count;
    AUDFILT_runCascade(&record);
}

void AUDFILT_runCascade(AUDFILT_RECORD* record) {
    if (!record || !record->set || record->count < 1)
        return;
    const AUDFILT_COEFF_SET& set = *record->set;
    const int16_t* input = record->input;
    int16_t* output = record->output;
    AUDFILT_HISTORY* history = record->history;
    const int32_t count = record->count;
    for (int32_t i = 0; i < count; ++i) {
        int16_t x = input[i];
        for (uint16_t s = 0; s < set.sectionCount; ++s) {
            const int16_t* c = set.coeff[s];
            AUDFILT_HISTORY& h = history[s];
            int64_t acc = int64_t(int32_t(c[0]) * x) + int32_t(c[1]) * h.x1 + int32_t(c[2]) * h.x2 -
                          int32_t(c[3]) * h.y1 - int32_t(c[4]) * h.y2;
            acc *= c[5];
            acc >>= c[6];
            acc >>= set.extraShift;
            const auto y = static_cast<int16_t>(std::clamp<int64_t>(acc, -32767, 32767));
            h.x2 = h.x1;
            h.x1 = x;
            h.y2 = h.y1;
            h.y1 = y;
            x = y;
        }
        output[i] = x;
    }
}

} // extern "C"

namespace Vextrel::Sysaudio {

int32_t audioFilterSelection() {
    return g_selection;
}

AUDFILT_RECORD* audioFilterRecord(int32_t set) {
    return set >= 0 && set < AUDFILT_SET_COUNT ? &g_records[set] : nullptr;
}

void resetAudioFilterHistoriesForTest() {
    for (auto& set : g_history)
        for (auto& section : set)
            section = AUDFILT_HISTORY{};
}

} // namespace Vextrel::Sysaudio

extern "C" void AUDFILT_install(void) {
    AUDFILT_initialize();
    // The status is not needed: an unconfigured parameter reads as its default, 2.
    int selection = 2;
    CONFIG_getIntParamTyped(SysParamInt::AUDIO_FILTER_SELECT, &selection, true);
    AUDFILT_setSelection(selection);
    SYSAUDIO_registerOutputFilter(AUDFILT_filterOutput);
}
