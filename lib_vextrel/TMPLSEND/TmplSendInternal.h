// The template-send thread's state and the bounds tests set; shared by the thread's sources and
// its tests. Only "TSND main" writes the state, except where an item is atomic.
#pragma once

#include "lib_vextrel/TMPLSEND/TSND.h"
#include "lib_vextrel/VUTILS/LIST.h"

#include <atomic>
#include <cstdint>

extern "C" {

// One queued template; the list's free function releases the name and then the node.
typedef struct TSND_WORD_NODE {
    LIST_NODE links;
    char* pFilename; // relative to the flash root, UTF-8
    uint8_t deleteFlag;
} TSND_WORD_NODE;

} // extern "C"

namespace Vextrel::Tsnd {

enum State : uint32_t {
    STATE_IDLE = 0,
    STATE_TRAINING = 1,
    STATE_WAITING_TO_RETRY = 2,
    STATE_SENDING = 3,
    STATE_READY_FOR_TERM_OFF = 4,
};

enum Result : int32_t { RESULT_CONTINUE = 1, RESULT_SOFTWARE_ERROR = 2 };

constexpr uint16_t NO_NODE = 0xFFFF;
constexpr std::size_t PATH_NAME_SIZE = 263;
constexpr std::size_t OPER_NAME_MAX = 257;
constexpr const char* HIBERNATION_FILE = "TMPLSEND.HIB";
// Where an unreadable hibernation file is kept for inspection instead of being read again.
constexpr const char* QUARANTINE_FILE = "TMPLSEND.BAD";
constexpr const char* SEND_ALL_PARAM = "SendAllTemplatesToHost";

struct ModuleState {
    std::atomic<uint16_t> tsndId{NO_NODE};
    uint16_t trainId = NO_NODE;
    std::atomic<uint16_t> notifyId{NO_NODE};
    uint32_t state = STATE_IDLE;
    std::atomic<bool> busy{true};
    bool training = false;
    bool adapting = false;
    bool termOffPending = false;
    bool retryPending = false;
    bool chargerHold = false;
    bool sendAll = false;
    TSND_WORD_NODE* current = nullptr;
    char* operName = nullptr;
    char pathName[PATH_NAME_SIZE] = {};
    unsigned char buffer[TSND_MAX_MESSAGE_LEN] = {};
    LIST queue{};
};

ModuleState& moduleState();
// The initial values (the queue emptied, the operator name freed); the ids other than the own
// one and the notify id are reset too.
void resetModuleState();
// Frees the queue and the operator name.
void releaseModuleState();

// The receive time-out in tenths of a second (5 s unless a test shortens it).
void setReceiveTimeout(uint32_t tenths);
uint32_t receiveTimeout();

// Appends a node (delete flag as given) after checking the name; false with a log line when the
// name is refused, RESULT_SOFTWARE_ERROR through *fatal when memory runs out.
bool appendTemplate(const char* name, uint8_t deleteFlag, bool* fatal);
// Whether a node of that name (compared without case) is queued.
bool isQueued(const char* name);
// Whether a reported or stored name may be queued: short enough and inside the flash root.
bool isAcceptableName(const char* name);

} // namespace Vextrel::Tsnd
