// The site survey: spoken menus driven by the four buttons, radio statistics (spoken, or averaged
// into the debug log in the background), the throughput test against a TCP echo service and the
// ping test, each reporting by speech. Texts handed back by menu handlers are UTF-8.
#pragma once

#include "lib_vextrel/platform/Pms.h"

#include <netinet/in.h>
#include <stdint.h>

extern "C" {

// A menu handler: the text to speak, or null for nothing.
typedef const char* (*SURVEY_HANDLER)(void);

// A row of a menu table; a null name ends the table.
typedef struct SURVEY_MENU_ITEM {
    const char* name;
    SURVEY_HANDLER plus;      // 6001
    SURVEY_HANDLER minus;     // 6002
    SURVEY_HANDLER yellow;    // 6000
    SURVEY_HANDLER operator_; // 6003
} SURVEY_MENU_ITEM;

// Rating thresholds; valid when all three were read, are non-zero and ordered.
typedef struct SURVEY_THRESHOLDS {
    int32_t valid;
    int32_t great;
    int32_t good;
    int32_t fair;
} SURVEY_THRESHOLDS;

enum {
    SURVEY_MAX_MENU_LEVELS = 5,
    SURVEY_STAT_ACCESS_POINT = 0x01,
    SURVEY_STAT_SIGNAL_STRENGTH = 0x02,
    SURVEY_STAT_SIGNAL_QUALITY = 0x04,
    SURVEY_STAT_NOISE_LEVEL = 0x08,
    SURVEY_STAT_SNR = 0x10,
    SURVEY_STAT_ALL = 0x1F,
    SURVEY_MODE_SPOKEN = 0,
    SURVEY_MODE_BACKGROUND = 1,
};

// Result codes of the test's socket helpers.
enum {
    SURVEY_SOCKET_OK = 0,
    SURVEY_SOCKET_NO_SOCKET = 1,
    SURVEY_SOCKET_OPTION_REFUSED = 2,
    SURVEY_SOCKET_BAD_ADDRESS = 3,
    SURVEY_SOCKET_UNREACHABLE = 4,
    SURVEY_SOCKET_NOT_CONNECTED = 5,
    SURVEY_SOCKET_ERROR = 8,
    SURVEY_SOCKET_CLOSED = 9,
    SURVEY_SOCKET_RECEIVE_TIMEOUT = 10,
    SURVEY_SOCKET_TRANSMIT_TIMEOUT = 11,
};

// --- Menus ---------------------------------------------------------------------------------------

// Begins a survey session: the main menu, the end-of-speech notifier, a short silence through the
// speech output (played to its end) and the welcome prompt.
void SURVEY_start(void);
// Buttons 6000 to 6003 run the current row's handler; a returned text is spoken as a menu prompt.
void SURVEY_handleButton(const PMS_MSG_HEADER* header, const void* data);
// Enters the menu (saving the current level) and returns its help text; refused past 5 levels.
const char* SURVEY_pushMenu(const SURVEY_MENU_ITEM* firstRow, const char* helpText);
// Returns to the saved level and gives its help text; at the main menu the current one's text.
const char* SURVEY_popMenu(void);
// The rating word of the value, or an empty text when the table is not valid.
const char* SURVEY_rating(const SURVEY_THRESHOLDS* thresholds, int32_t value);
// "%d bytes", or "%d kay bytes" with the size in kilobytes when that is not 0; out holds 32.
void SURVEY_sizeText(char* out, int32_t bytes);
// The name of the current row (tests and the prompts).
const char* SURVEY_currentRowName(void);

// --- Speech --------------------------------------------------------------------------------------

void SURVEY_speakMenuPrompt(const char* text);
// Speaks the text and waits on the caller's node for its end of speech.
void SURVEY_speakResult(const char* text, uint16_t callerNode);

// --- Radio statistics ----------------------------------------------------------------------------

const char* SURVEY_openDriverStatistics(void);
const char* SURVEY_toggleStatistic(void);
const char* SURVEY_statisticText(void);
// 1 when started, 0 when refused (no bit, no thread, or no driver statistics interface).
int32_t SURVEY_startStatistics(uint32_t mask, int32_t mode);
int32_t SURVEY_isStatisticEnabled(uint32_t mask);
void SURVEY_disableStatistics(uint32_t mask);
void SURVEY_stopStatistics(void);
void SURVEY_backgroundReport(void);
void SURVEY_initStatistics(void);

// --- Throughput and ping tests -------------------------------------------------------------------

const char* SURVEY_startSiteSurvey(void);
const char* SURVEY_openThroughputMenu(void);
const char* SURVEY_nextThroughputSize(void);
const char* SURVEY_previousThroughputSize(void);
const char* SURVEY_throughputBack(void);
const char* SURVEY_startThroughput(void);
const char* SURVEY_stopTests(void);
void SURVEY_stopThroughput(void);
const char* SURVEY_openPingMenu(void);
const char* SURVEY_nextPingSize(void);
const char* SURVEY_previousPingSize(void);
const char* SURVEY_pingBack(void);
const char* SURVEY_startPing(void);
void SURVEY_stopPing(void);

int32_t SURVEY_connect(int* socketOut, uint16_t port, const char* dottedHost);
int32_t SURVEY_receive(int socket, void* buffer, uint32_t length, uint32_t timeoutMs);
int32_t SURVEY_send(int socket, const struct sockaddr_in* destination, const void* buffer, uint32_t length,
                    uint32_t timeoutMs);
int32_t SURVEY_openUdpSocket(int* socketOut, struct sockaddr_in* address, uint16_t port,
                             const char* dottedHost);

// Ends the radio statistics report and the tests when the platform shuts down.
void SITESURVEY_stopRadioStatisticsReport(void);

} // extern "C"
