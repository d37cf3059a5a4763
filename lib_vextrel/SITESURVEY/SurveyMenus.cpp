// Site-survey menus (tables of rows with a handler per button, a stack of at most five levels)
// and the radio statistics: the gatherer, the spoken report, the background averager.
#include "lib_vextrel/SITESURVEY/SURVEY.h"

#include "lib_vextrel/SITESURVEY/SurveyInternal.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/DIALOG/DialogHelpers.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/EVENT/Monitors/EventMonitors.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/platform/QXLD_System.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

using DidaruzuDovodoro::OSIL::narrow;

namespace {

using namespace std::chrono_literals;

// --- Menus -----------------------------------------------------------------------------------------

const char* nextRow();
const char* previousRow();
const char* openDiagnostics();
const char* openVolume();
const char* back();
const char* louder();
const char* softer();
const char* nextStatistic();
const char* previousStatistic();

constexpr const char* MAIN_HELP = "Main Menu, Use the plus and minus buttons to change menu items, Use the "
                                  "operator button to select a menu "
                                  "item, Press and hold the play pause button to power-off";
constexpr const char* DIAGNOSTICS_HELP =
    "Site Diagnostics Menu, Use the plus and minus buttons to change menu items, Use the operator button to "
    "select a menu item, Use the play pause button to return to the previous menu";
constexpr const char* SITE_SURVEY_HELP =
    "Site Survey menu, Use the plus and minus keys to adjust the volume, Use the operator key to activate "
    "the "
    "driver statistics menu, Use the yellow key to stop all tests and return to the previous menu.";
constexpr const char* STATISTICS_HELP =
    "Press the plus and minus buttons to select the desired statistics, Then use the operator button to "
    "enable "
    "or disable that statistic,  Use the play pause button to return to the previous menu";
constexpr int32_t PRIMING_BYTES = 255;
constexpr int32_t PRIMING_RATE = 11025;
constexpr const char* NOT_SUPPORTED = "Can not enable driver statistics, radio type is not supported";

constexpr SURVEY_MENU_ITEM MAIN_MENU[] = {
    {"Site Diagnostics", nextRow, previousRow, nullptr, openDiagnostics},
    {"Site Survey", nextRow, previousRow, nullptr, SURVEY_startSiteSurvey},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
constexpr SURVEY_MENU_ITEM DIAGNOSTICS_MENU[] = {
    {"Adjust Volume", nextRow, previousRow, back, openVolume},
    {"Driver Statistics", nextRow, previousRow, back, SURVEY_openDriverStatistics},
    {"Throughput Test", nextRow, previousRow, back, SURVEY_openThroughputMenu},
    {"Ping Test", nextRow, previousRow, back, SURVEY_openPingMenu},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
constexpr SURVEY_MENU_ITEM VOLUME_MENU[] = {
    {"", louder, softer, back, back},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
constexpr SURVEY_MENU_ITEM SITE_SURVEY_MENU[] = {
    {"", louder, softer, SURVEY_stopTests, SURVEY_openDriverStatistics},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
constexpr SURVEY_MENU_ITEM STATISTICS_MENU[] = {
    {"", nextStatistic, previousStatistic, back, SURVEY_toggleStatistic},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

struct Level {
    const SURVEY_MENU_ITEM* first = MAIN_MENU;
    const SURVEY_MENU_ITEM* current = MAIN_MENU;
    const char* help = MAIN_HELP;
};

struct Menus {
    Level now;
    std::array<Level, SURVEY_MAX_MENU_LEVELS> saved{};
    int depth = 0;
};

Menus& menus() {
    static Menus state;
    return state;
}

const char* nextRow() {
    Level& level = menus().now;
    ++level.current;
    if (!level.current->name)
        level.current = level.first;
    return level.current->name;
}

const char* previousRow() {
    Level& level = menus().now;
    if (level.current == level.first) {
        while ((level.current + 1)->name)
            ++level.current;
    } else {
        --level.current;
    }
    return level.current->name;
}

const char* openDiagnostics() {
    return SURVEY_pushMenu(DIAGNOSTICS_MENU, DIAGNOSTICS_HELP);
}

const char* openVolume() {
    static const std::string help = narrow(Vextrel::Dialog::SURVEY_VOLUME_MENU_HELP);
    return SURVEY_pushMenu(VOLUME_MENU, help.c_str());
}

const char* back() {
    return SURVEY_popMenu();
}

const char* louder() {
    return Survey::keepText(narrow(Vextrel::Dialog::surveyLouder()));
}

const char* softer() {
    return Survey::keepText(narrow(Vextrel::Dialog::surveySofter()));
}

// --- Statistics ------------------------------------------------------------------------------------

struct StatisticChoice {
    const char* name;
    uint32_t mask;
};
constexpr StatisticChoice STATISTICS[] = {
    {"All Driver Statistics", SURVEY_STAT_ALL},       {"Access Point Description", SURVEY_STAT_ACCESS_POINT},
    {"Signal Strength", SURVEY_STAT_SIGNAL_STRENGTH}, {"Signal Quality", SURVEY_STAT_SIGNAL_QUALITY},
    {"Noise Level", SURVEY_STAT_NOISE_LEVEL},         {"Signal To Noise Ratio", SURVEY_STAT_SNR},
};
constexpr int STATISTIC_COUNT = static_cast<int>(std::size(STATISTICS));
constexpr int SAMPLE_SLOTS = 10;
constexpr size_t ACCESS_POINT_BYTES = 128;

struct Values {
    std::string accessPoint;
    int32_t strength = 0;
    int32_t strengthValue = 0;
    int32_t quality = 0;
    int32_t noise = 0;
    int32_t snr = 0;
};

struct Statistics {
    std::mutex lock;
    std::condition_variable changed; // the enabled mask changed
    int state = 0;                   // 0 starting, 1 running, 2 no driver interface
    uint32_t available = 0;
    uint32_t enabled = 0;
    bool dataReady = false;
    uint32_t intervalMs = 250;
    Values latest;
    std::array<std::array<int32_t, 5>, SAMPLE_SLOTS> samples{};
    int sampleCount = 0;
    bool stopped = true;
    SYSTEM_HANDLE gatherer = nullptr;
    SYSTEM_HANDLE speaker = nullptr;
    SYSTEM_HANDLE averager = nullptr;
    int selected = -1;
    SURVEY_THRESHOLDS strength{}, quality{}, noise{}, snr{};
};

std::atomic<int> g_platformStops{0};

Statistics& stats() {
    static Statistics state;
    return state;
}

std::mutex& driverSourceLock() {
    static std::mutex lock;
    return lock;
}

Survey::DriverStatsSource& driverSource() {
    static Survey::DriverStatsSource source;
    return source;
}

bool running(SYSTEM_HANDLE thread) {
    uint32_t code = 0;
    return thread && SYSTEM_getExitCodeThread(thread, &code) && code == SYSTEM_STILL_ACTIVE;
}

// Forgets a thread that has ended (its handle closed); true when it still runs.
bool stillRunning(SYSTEM_HANDLE& thread) {
    if (running(thread))
        return true;
    if (thread)
        SYSTEM_closeHandle(thread);
    thread = nullptr;
    return false;
}

uint32_t readMask() {
    const uint32_t all = SURVEY_STAT_ALL;
    int mask = static_cast<int>(all);
    CONFIG_getIntParam("SiteSurvey_DriverStats_Mask1", &mask, static_cast<int>(all));
    const uint32_t known = static_cast<uint32_t>(mask) & all;
    return known == 0 ? all : known;
}

SURVEY_THRESHOLDS readThresholds(const char* great, const char* good, const char* fair, bool descending) {
    SURVEY_THRESHOLDS t{};
    const bool read = Survey::readSetting(great, t.great, 0) && Survey::readSetting(good, t.good, 0) &&
                      Survey::readSetting(fair, t.fair, 0);
    const bool nonZero = t.great != 0 && t.good != 0 && t.fair != 0;
    if (descending) {
        t.valid = read && nonZero && t.great > t.good && t.good > t.fair;
    } else {
        t.valid = read && nonZero && t.great < t.good && t.good < t.fair;
        if (t.valid) {
            t.great = -t.great;
            t.good = -t.good;
            t.fair = -t.fair;
        }
    }
    return t;
}

void readAllThresholds(Statistics& s) {
    s.strength = readThresholds("SiteSurvey_SignalStrength_Great", "SiteSurvey_SignalStrength_Good",
                                "SiteSurvey_SignalStrength_Fair", true);
    s.quality = readThresholds("SiteSurvey_SignalQuality_Great", "SiteSurvey_SignalQuality_Good",
                               "SiteSurvey_SignalQuality_Fair", false);
    s.noise = readThresholds("SiteSurvey_NoiseDB_Great", "SiteSurvey_NoiseDB_Good", "SiteSurvey_NoiseDB_Fair",
                             false);
    s.snr = readThresholds("SiteSurvey_SNR_Great", "SiteSurvey_SNN_Good", "SiteSurvey_SNR_Fair", true);
}

uint32_t operationsOf(const RADIO_DRIVER_STATS_INTERFACE& driver) {
    const auto bit = [](bool present, uint32_t flag) { return present ? flag : 0u; };
    return bit(driver.getAccessPoint != nullptr, SURVEY_STAT_ACCESS_POINT) |
           bit(driver.getSignalStrength != nullptr, SURVEY_STAT_SIGNAL_STRENGTH) |
           bit(driver.getSignalQuality != nullptr, SURVEY_STAT_SIGNAL_QUALITY) |
           bit(driver.getNoiseLevel != nullptr, SURVEY_STAT_NOISE_LEVEL) |
           bit(driver.getSignalToNoise != nullptr, SURVEY_STAT_SNR);
}

uint32_t gathererThread(void*) {
    Statistics& s = stats();
    const RADIO_DRIVER_STATS_INTERFACE* driver = Survey::driverStats();
    const uint32_t offered = driver ? operationsOf(*driver) : 0;
    if (driver && offered == 0 && driver->close)
        driver->close();
    if (!driver || offered == 0) {
        std::lock_guard<std::mutex> lock(s.lock);
        s.available = 0;
        s.state = 2;
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(s.lock);
        s.available = offered;
    }
    std::this_thread::sleep_for(25ms);
    for (;;) {
        uint32_t enabled;
        uint32_t interval;
        {
            std::lock_guard<std::mutex> lock(s.lock);
            s.enabled &= s.available;
            enabled = s.enabled;
            interval = s.intervalMs;
        }
        if (enabled == 0)
            break;
        Values values;
        char accessPoint[ACCESS_POINT_BYTES] = {};
        bool ok = true;
        if (ok && (enabled & SURVEY_STAT_ACCESS_POINT))
            ok = driver->getAccessPoint(accessPoint, sizeof accessPoint) == 1;
        if (ok && (enabled & SURVEY_STAT_SIGNAL_STRENGTH))
            ok = driver->getSignalStrength(&values.strength, &values.strengthValue) == 1;
        if (ok && (enabled & SURVEY_STAT_SIGNAL_QUALITY))
            ok = driver->getSignalQuality(&values.quality) == 1;
        if (ok && (enabled & SURVEY_STAT_NOISE_LEVEL))
            ok = driver->getNoiseLevel(&values.noise) == 1;
        if (ok && (enabled & SURVEY_STAT_SNR))
            ok = driver->getSignalToNoise(&values.snr) == 1;
        accessPoint[ACCESS_POINT_BYTES - 1] = '\0';
        values.accessPoint = accessPoint;
        {
            std::lock_guard<std::mutex> lock(s.lock);
            s.latest = values;
            s.dataReady = true;
            s.state = 1;
        }
        std::unique_lock<std::mutex> lock(s.lock);
        s.changed.wait_for(lock, std::chrono::milliseconds(interval), [&] { return s.enabled == 0; });
    }
    {
        std::lock_guard<std::mutex> lock(s.lock);
        if (s.state == 0)
            s.state = 1;
    }
    if (driver->close)
        driver->close();
    return 0;
}

// The phrase of one statistic: the rating when the table is valid, else the number.
std::string rated(const char* label, const SURVEY_THRESHOLDS& thresholds, int32_t ratedValue,
                  const std::string& number) {
    const std::string rating = SURVEY_rating(&thresholds, ratedValue);
    return std::string(label) + " " + (rating.empty() ? number : rating);
}

uint32_t speakerThread(void*) {
    Statistics& s = stats();
    uint16_t self = PMS_INVALID_ID_NUM;
    if (PMS_connect("Survey_DriverStats", 2, &self) != PMS_SUCCESS) {
        SURVEY_speakMenuPrompt("Unable to Connect to PMS");
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(s.lock);
        readAllThresholds(s);
    }
    std::string lastAccessPoint;
    bool firstPhrase = true;
    for (;;) {
        uint32_t enabled;
        bool ready;
        Values values;
        SURVEY_THRESHOLDS strength, quality, noise, snr;
        {
            std::lock_guard<std::mutex> lock(s.lock);
            enabled = s.enabled;
            ready = s.dataReady;
            values = s.latest;
            strength = s.strength, quality = s.quality, noise = s.noise, snr = s.snr;
        }
        if (enabled == 0)
            break;
        if (!ready) {
            std::this_thread::sleep_for(50ms);
            continue;
        }
        for (uint32_t bit = SURVEY_STAT_ACCESS_POINT; bit <= SURVEY_STAT_SNR; bit <<= 1) {
            if (!(enabled & bit))
                continue;
            std::string phrase;
            if (bit == SURVEY_STAT_ACCESS_POINT) {
                if (values.accessPoint.empty()) {
                    SURVEY_speakResult("No Associated Access point", self);
                    break;
                }
                if (!firstPhrase && values.accessPoint == lastAccessPoint)
                    continue;
                SPK_VBeep(5, 500);
                phrase = "New Access Point " + values.accessPoint;
                lastAccessPoint = values.accessPoint;
                firstPhrase = false;
            } else if (bit == SURVEY_STAT_SIGNAL_STRENGTH) {
                phrase = rated("Strength", strength, values.strength,
                               std::to_string(values.strength) + " percent");
            } else if (bit == SURVEY_STAT_SIGNAL_QUALITY) {
                phrase = rated("Quality", quality, -values.quality, std::to_string(values.quality));
            } else if (bit == SURVEY_STAT_NOISE_LEVEL) {
                phrase = rated("Noise", noise, -values.noise, std::to_string(values.noise) + " dee bee");
            } else {
                phrase = rated("SNR", snr, values.snr, std::to_string(values.snr));
            }
            SURVEY_speakResult(phrase.c_str(), self);
            std::this_thread::sleep_for(100ms);
        }
        std::this_thread::sleep_for(1000ms);
    }
    PMS_disconnect(self);
    SURVEY_speakMenuPrompt(SURVEY_popMenu());
    return 0;
}

uint32_t averagerThread(void*) {
    Statistics& s = stats();
    std::unique_lock<std::mutex> lock(s.lock);
    while (s.enabled != 0) {
        if (s.sampleCount < SAMPLE_SLOTS) {
            s.samples[s.sampleCount] = {s.latest.strength, s.latest.quality, s.latest.noise, s.latest.snr,
                                        s.latest.strengthValue};
            ++s.sampleCount;
            s.changed.wait_for(lock, 5800ms, [&] { return s.enabled == 0; });
        } else {
            s.changed.wait_for(lock, 100ms, [&] { return s.enabled == 0; });
        }
    }
    return 0;
}

bool startThread(SYSTEM_HANDLE& handle, SYSTEM_THREAD_ROUTINE routine, const char* name) {
    if (stillRunning(handle))
        return true;
    uint32_t id = 0;
    handle = SYSTEM_createThread(routine, nullptr, 0, &id, name, 1);
    return handle != nullptr;
}

void waitEnded(SYSTEM_HANDLE& handle) {
    if (handle) {
        SYSTEM_waitForSingleObject(handle, 5000);
        SYSTEM_closeHandle(handle);
        handle = nullptr;
    }
}

} // namespace

namespace Survey {

bool readSetting(const char* name, int32_t& value, int32_t defaultValue) {
    int read = defaultValue;
    const int32_t status = CONFIG_getIntParam(name, &read, defaultValue);
    value = read;
    return status >= 0 || status == PARAM_NOT_FOUND;
}

int platformStops() {
    return g_platformStops.load();
}

const char* keepText(std::string text) {
    thread_local std::string kept;
    kept = std::move(text);
    return kept.c_str();
}

void setDriverStatsSource(DriverStatsSource source) {
    std::lock_guard<std::mutex> lock(driverSourceLock());
    driverSource() = std::move(source);
}

const RADIO_DRIVER_STATS_INTERFACE* driverStats() {
    std::lock_guard<std::mutex> lock(driverSourceLock());
    return driverSource() ? driverSource()() : RADIO_getDriverStatsInterface();
}

const char* enterSiteSurveyMenu() {
    return SURVEY_pushMenu(SITE_SURVEY_MENU, SITE_SURVEY_HELP);
}

void resetMenus() {
    menus() = Menus{};
}

int menuDepth() {
    return menus().depth;
}

} // namespace Survey

extern "C" {

void SURVEY_start(void) {
    Survey::resetMenus();
    Survey::startSpeakNotifier();
    // A short silence wakes the audio output and waits until it has played, so the welcome
    // prompt that follows is heard from its first word.
    static const int16_t silence[(PRIMING_BYTES + 1) / 2] = {};
    SPK_output16BitSamples(silence, PRIMING_BYTES, PRIMING_RATE);
    SPK_output16BitSamples(nullptr, -1, PRIMING_RATE);
    SURVEY_speakMenuPrompt(
        Survey::keepText(std::string("Welcome to the Bron theim are F Analysis Tool, ") + MAIN_HELP));
}

void SURVEY_handleButton(const PMS_MSG_HEADER* header, const void*) {
    if (!header)
        return;
    const SURVEY_MENU_ITEM* row = menus().now.current;
    SURVEY_HANDLER handler = nullptr;
    switch (header->msgType) {
    case PMS_EVENT_YELLOW_BUTTON:
        handler = row->yellow;
        break;
    case PMS_EVENT_PLUS_BUTTON:
        handler = row->plus;
        break;
    case PMS_EVENT_MINUS_BUTTON:
        handler = row->minus;
        break;
    case PMS_EVENT_OPERATOR_BUTTON:
        handler = row->operator_;
        break;
    default:
        FLDBUG_printfA("SURVEY:\tUnhandled PMS Message ({})\n", header->msgType);
        return;
    }
    if (!handler)
        return;
    const char* text = handler();
    if (text && *text)
        SURVEY_speakMenuPrompt(text);
}

const char* SURVEY_pushMenu(const SURVEY_MENU_ITEM* firstRow, const char* helpText) {
    Menus& m = menus();
    if (m.depth >= SURVEY_MAX_MENU_LEVELS) {
        FLDBUG_printfA("SURVEY:\tUnable to call menu <{}>", helpText ? helpText : "");
        return nullptr;
    }
    m.saved[m.depth++] = m.now;
    m.now = Level{firstRow, firstRow, helpText};
    return helpText;
}

const char* SURVEY_popMenu(void) {
    Menus& m = menus();
    if (m.depth == 0) {
        FLDBUG_printfA("SURVEY:\tAttempt to return from main menu");
        return m.now.help;
    }
    m.now = m.saved[--m.depth];
    return m.now.help;
}

const char* SURVEY_rating(const SURVEY_THRESHOLDS* t, int32_t value) {
    if (!t || !t->valid)
        return "";
    if (value >= t->great)
        return "Great";
    if (value >= t->good)
        return "Good";
    if (value < t->fair)
        return "Poor";
    return "Fair";
}

void SURVEY_sizeText(char* out, int32_t bytes) {
    if (!out)
        return;
    std::snprintf(out, 32, "%s", Vextrel::Dialog::sizeText(bytes).c_str());
}

const char* SURVEY_currentRowName(void) {
    return menus().now.current->name;
}

// --- Statistics ------------------------------------------------------------------------------------

void SURVEY_initStatistics(void) {
    stats();
}

const char* SURVEY_openDriverStatistics(void) {
    Statistics& s = stats();
    if (running(s.speaker)) {
        SURVEY_pushMenu(STATISTICS_MENU, STATISTICS_HELP);
        s.selected = -1;
        return Survey::keepText(std::string("Driver Statistics Menu, ") + STATISTICS_HELP);
    }
    if (SURVEY_startStatistics(readMask(), SURVEY_MODE_SPOKEN) != 1)
        return NOT_SUPPORTED;
    SURVEY_pushMenu(STATISTICS_MENU, STATISTICS_HELP);
    s.selected = -1;
    return Survey::keepText(std::string("Gathering Driver Statistics.  ") + STATISTICS_HELP);
}

const char* SURVEY_statisticText(void) {
    Statistics& s = stats();
    if (s.selected < 0)
        return STATISTICS_HELP;
    const StatisticChoice& choice = STATISTICS[s.selected];
    return Survey::keepText(std::string(SURVEY_isStatisticEnabled(choice.mask) ? "Disable " : "Enable ") +
                            choice.name);
}

const char* SURVEY_toggleStatistic(void) {
    Statistics& s = stats();
    if (s.selected < 0)
        return STATISTICS_HELP;
    const StatisticChoice& choice = STATISTICS[s.selected];
    if (SURVEY_isStatisticEnabled(choice.mask)) {
        SURVEY_disableStatistics(choice.mask);
        return Survey::keepText(std::string("Disabling ") + choice.name);
    }
    {
        std::lock_guard<std::mutex> lock(s.lock);
        s.enabled |= choice.mask;
        s.dataReady = false;
    }
    return Survey::keepText(std::string("Enabling ") + choice.name);
}

int32_t SURVEY_startStatistics(uint32_t mask, int32_t mode) {
    Statistics& s = stats();
    mask &= SURVEY_STAT_ALL;
    if (mask == 0)
        return 0;
    if (!stillRunning(s.gatherer)) {
        {
            std::lock_guard<std::mutex> lock(s.lock);
            s.latest = Values{};
            s.state = 0;
            s.available = SURVEY_STAT_ALL;
            s.enabled = mask;
            s.dataReady = false;
            s.intervalMs = 250;
            s.stopped = false;
        }
        if (!startThread(s.gatherer, gathererThread, "Site Survey Stats Gatherer")) {
            FLDBUG_printfA("SURVEY:\tUnable to create gathering thread");
            return 0;
        }
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(s.lock);
                if (s.state == 2) {
                    s.enabled = 0;
                    return 0;
                }
                if (s.state != 0)
                    break;
            }
            std::this_thread::sleep_for(25ms);
        }
    } else {
        std::lock_guard<std::mutex> lock(s.lock);
        s.enabled |= mask;
        s.stopped = false;
    }
    const auto readyBound = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(s.lock);
            if (s.dataReady || s.enabled == 0)
                break;
        }
        if (std::chrono::steady_clock::now() > readyBound)
            break;
        std::this_thread::sleep_for(25ms);
    }
    bool started;
    if (mode == SURVEY_MODE_SPOKEN) {
        started = startThread(s.speaker, speakerThread, "SITE SURVEY stats");
    } else {
        {
            std::lock_guard<std::mutex> lock(s.lock);
            s.intervalMs = 6000;
        }
        started = startThread(s.averager, averagerThread, "SITE SURVEY stats");
    }
    if (!started)
        FLDBUG_printfA("SURVEY:\tUnable to create reporting thread");
    return 1;
}

int32_t SURVEY_isStatisticEnabled(uint32_t mask) {
    Statistics& s = stats();
    std::lock_guard<std::mutex> lock(s.lock);
    return (s.enabled & mask) != 0 ? 1 : 0;
}

void SURVEY_disableStatistics(uint32_t mask) {
    Statistics& s = stats();
    std::lock_guard<std::mutex> lock(s.lock);
    s.enabled &= ~mask;
    s.changed.notify_all();
}

void SURVEY_stopStatistics(void) {
    Statistics& s = stats();
    bool wasRunning;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        s.stopped = true;
        wasRunning = running(s.gatherer) || running(s.speaker) || running(s.averager);
        s.enabled = 0;
        s.changed.notify_all();
    }
    if (wasRunning)
        FLDBUG_printfA("SURVEY:\tStopping Radio Statistics Report.\n");
    waitEnded(s.gatherer);
    waitEnded(s.speaker);
    waitEnded(s.averager);
    {
        // A later start asks for the driver interface again.
        std::lock_guard<std::mutex> lock(s.lock);
        s.state = 0;
        s.sampleCount = 0;
    }
    SURVEY_stopThroughput();
}

void SURVEY_backgroundReport(void) {
    Statistics& s = stats();
    int background = 0;
    CONFIG_getIntParam("SiteSurvey_Background", &background, 0);
    bool averaging = running(s.averager);
    {
        std::lock_guard<std::mutex> lock(s.lock);
        // Once the gatherer found no driver interface there is nothing to report.
        if (s.state == 2 || (s.stopped && !averaging && background == 0))
            return;
    }
    if (background == 0 && averaging) {
        SURVEY_disableStatistics(SURVEY_STAT_ALL);
        FLDBUG_printfA("SURVEY:\t{}\n", "Stopping Radio Statistics Report");
        return;
    }
    if (background != 0 && !averaging) {
        if (SURVEY_startStatistics(readMask(), SURVEY_MODE_BACKGROUND) == 1) {
            std::lock_guard<std::mutex> lock(s.lock);
            readAllThresholds(s);
            FLDBUG_printfA("SURVEY:\t{}\n", "Starting Radio Statistics Report");
        } else {
            FLDBUG_printfA("SURVEY:\t{}\n", NOT_SUPPORTED);
        }
        return;
    }
    if (background == 0)
        return;
    std::lock_guard<std::mutex> lock(s.lock);
    if (s.latest.accessPoint.empty())
        FLDBUG_printfA("SURVEY:\tAccess Point:\t None");
    else
        FLDBUG_printfA("SURVEY:\tAccess Point:\t {}\n", s.latest.accessPoint);
    if (s.sampleCount < SAMPLE_SLOTS)
        return;
    struct Line {
        uint32_t bit;
        int index;
        const SURVEY_THRESHOLDS* thresholds;
        int sign;
    } lines[] = {
        {SURVEY_STAT_SIGNAL_STRENGTH, 0, &s.strength, 1},
        {SURVEY_STAT_SIGNAL_QUALITY, 1, &s.quality, -1},
        {SURVEY_STAT_NOISE_LEVEL, 2, &s.noise, -1},
        {SURVEY_STAT_SNR, 3, &s.snr, 1},
    };
    for (const Line& line : lines) {
        if (!(s.enabled & line.bit))
            continue;
        int32_t sum = 0;
        std::string samples;
        for (const auto& sample : s.samples) {
            sum += sample[line.index];
            samples += std::to_string(sample[line.index]) + " ";
        }
        const int32_t average = sum / SAMPLE_SLOTS;
        const char* rating = SURVEY_rating(line.thresholds, line.sign * average);
        if (line.bit == SURVEY_STAT_SIGNAL_STRENGTH)
            FLDBUG_printfA("SURVEY:\tSignal Strength: {}{} {} ( {})", average, '%', rating, samples);
        else if (line.bit == SURVEY_STAT_SIGNAL_QUALITY)
            FLDBUG_printfA("SURVEY:\tSignal Quality:\t {} {}\t( {})", average, rating, samples);
        else if (line.bit == SURVEY_STAT_NOISE_LEVEL)
            FLDBUG_printfA("SURVEY:\tNoise Level:\t {} dB {}\t( {})", average, rating, samples);
        else
            FLDBUG_printfA("SURVEY:\tSignal to Noise Ratio:\t {} dB {}\t( {})", average, rating, samples);
    }
    s.sampleCount = 0;
}

void SITESURVEY_stopRadioStatisticsReport(void) {
    ++g_platformStops;
    SURVEY_stopStatistics();
    SURVEY_stopPing();
}

} // extern "C"

namespace {

// The event monitors' status report runs the background report.
[[maybe_unused]] const bool g_statusReportStepInstalled = [] {
    EVENT_setStatusReportStep(SURVEY_backgroundReport);
    return true;
}();

// The platform's shutdown request stops the survey's report first.
[[maybe_unused]] const bool g_shutdownStepInstalled = [] {
    QXLD_setShutdownStep(SITESURVEY_stopRadioStatisticsReport);
    return true;
}();

const char* nextStatistic() {
    Statistics& s = stats();
    s.selected = s.selected + 1 >= STATISTIC_COUNT ? 0 : s.selected + 1;
    return SURVEY_statisticText();
}

const char* previousStatistic() {
    Statistics& s = stats();
    s.selected = s.selected <= 0 ? STATISTIC_COUNT - 1 : s.selected - 1;
    return SURVEY_statisticText();
}

} // namespace
