// Shared state of the site-survey sources and what their tests reach beyond the API.
#pragma once

#include "lib_vextrel/RADIO/RADIO.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Survey {

// An integer setting (the default when absent); false when it could not be read.
bool readSetting(const char* name, int32_t& value, int32_t defaultValue);
// A text a handler hands back: kept per thread until that thread's next handler call.
const char* keepText(std::string text);

// Prompt arbitration: kind 1 menu prompt, 2 test result.
void acquirePrompt(int kind);
int releasePrompt();
void resetPrompts();
int promptOwner();
int promptCount();
// Starts the end-of-speech notifier thread ("Survey_Speak") once.
bool startSpeakNotifier();
void stopSpeakNotifier();

// The statistics interface the gatherer asks for (tests give one; null restores the radio's).
using DriverStatsSource = std::function<const RADIO_DRIVER_STATS_INTERFACE*()>;
void setDriverStatsSource(DriverStatsSource source);
const RADIO_DRIVER_STATS_INTERFACE* driverStats();

// Enters the site survey menu; its help text.
const char* enterSiteSurveyMenu();
// Menu state back to the main menu with no saved levels.
void resetMenus();
int menuDepth();

// The throughput test's state for the tests.
bool throughputRunning();
bool pingRunning();
// Waits (bounded) until no test thread runs.
bool waitTestsEnded(uint32_t timeoutMs);
// The ping test's echo sender (tests put a pinger that never answers).
using EchoSender =
    std::function<bool(uint32_t address, const void* payload, size_t size, uint32_t timeoutMs)>;
void setEchoSender(EchoSender sender);

// How many times the platform's shutdown asked the survey to stop (SITESURVEY_stopRadioStatisticsReport).
int platformStops();

} // namespace Survey
