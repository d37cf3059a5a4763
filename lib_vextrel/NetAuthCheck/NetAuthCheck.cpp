// The network authentication check thread and its requests.
#include "lib_vextrel/NetAuthCheck/NETAUTH.h"

#include "lib_vextrel/NetAuthCheck/NetAuthInternal.h"

#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SPEAK/TextPrep/TextPrep.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/platform/Pms.h"
#include "lib_vextrel/platform/QXLD_Properties.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace {

constexpr const char* NODE_NAME = "NETAUTHCHK";
constexpr uint16_t MAX_MESSAGE = 4;
constexpr uint32_t STOP_POLL_MS = 200;
constexpr uint32_t HOLD_WAIT_MS = 5000;
constexpr int JAPANESE_LCID = 0x411;

std::mutex g_settingsLock;
NetAuth::CheckSettings g_settings;
std::atomic<bool> g_holdNext{false};

bool nodeExists(uint16_t* id = nullptr) {
    uint16_t found = PMS_INVALID_ID_NUM;
    const bool exists = PMS_getIdFromName(NODE_NAME, &found) == PMS_SUCCESS;
    if (id)
        *id = found;
    return exists;
}

void sendResult(uint16_t source, uint16_t requester, int32_t result) {
    NETAUTH_RESULT message{};
    message.result = result;
    PMS_send(source, requester, PMS_MSG_NETAUTH_RESULT, &message, sizeof message, PMS_PRIORITY_LOW);
}

// An integer setting with the default; read errors other than "not found" are logged.
int readSetting(const char* name, int defaultValue) {
    int value = defaultValue;
    const int32_t status = CONFIG_getIntParam(name, &value, defaultValue);
    if (status < 0 && status != PARAM_NOT_FOUND) {
        FLDBUG_printfA("NETAUTH:Unable to read {} parameter - using default!, err = {}\n", name, status);
        value = defaultValue;
    }
    return value;
}

int32_t runCheck(uint16_t self) {
    {
        std::lock_guard<std::mutex> lock(g_settingsLock);
        g_settings = NetAuth::CheckSettings{};
    }
    PMS_MSG_HEADER header{};
    if (g_holdNext.exchange(false))
        PMS_peekMessageWait(self, &header, HOLD_WAIT_MS);
    const PMS_STATUS status = PMS_peekMessage(self, &header);
    if (status == PMS_NO_MESSAGE)
        return NETAUTH_RESULT_SUCCESS;
    if (status != PMS_SUCCESS)
        return NETAUTH_RESULT_PMS_ERROR;
    if (header.msgType == PMS_MSG_NETAUTH_STOP) {
        NetAuth::stopSpeech();
        return NETAUTH_RESULT_STOPPED;
    }
    return NETAUTH_RESULT_SUCCESS;
}

} // namespace

namespace NetAuth {

CheckSettings lastSettings() {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    return g_settings;
}

void holdNextCheckForMessage() {
    g_holdNext = true;
}

CheckSettings readCheckSettings() {
    const int defaultTimeout = TTS_GetLCID(0) == JAPANESE_LCID ? 25 : 20;
    CheckSettings settings;
    settings.commandTimeout = readSetting("CommandTimeoutPeriod", defaultTimeout) * 10;
    settings.commandRetries = readSetting("CommandRetryCount", 1);
    return settings;
}

void stopSpeech() {
    SPK_VKillSpeech(SPK_KILL_ALL);
    SPK_VStopPeriodicBeep();
}

} // namespace NetAuth

extern "C" {

void NetAuthCheck(uint16_t requester) {
    int eapBatch = 0;
    CONFIG_getIntParam("EnableEapBatchMode", &eapBatch, 0);
    if (eapBatch != 0 && !QXLD_GetMediaConnectStatus()) {
        FLDBUG_printfA(
            "EAP Batch Mode enabled and no network connection detected, returning net auth success\n");
        sendResult(PMS_MY_ID_NUM, requester, NETAUTH_RESULT_SUCCESS);
        return;
    }
    if (nodeExists())
        NETAUTH_stop(NETAUTH_STOP_WAIT_MS);
    if (requester == PMS_MY_ID_NUM) {
        const PMS_STATUS pmsStat = PMS_getMyId(&requester);
        FLDBUG_ASSERT(pmsStat == PMS_SUCCESS);
    }
    uint32_t threadId = 0;
    SYSTEM_HANDLE thread =
        SYSTEM_createThread(NETAUTH_checkThread, reinterpret_cast<void*>(static_cast<uintptr_t>(requester)),
                            0, &threadId, "NetAuthCheck", 1);
    if (!thread) {
        FLDBUG_printfA("NethAuth: Failed to create thread");
        return;
    }
    SYSTEM_closeHandle(thread);
}

bool NETAUTH_stop(uint32_t timeoutMs) {
    uint16_t id = PMS_INVALID_ID_NUM;
    if (!nodeExists(&id))
        return true;
    PMS_send(PMS_MY_ID_NUM, id, PMS_MSG_NETAUTH_STOP, nullptr, 0, PMS_PRIORITY_MEDIUM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (nodeExists()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            FLDBUG_printfA("NETAUTH: check did not stop within {} ms\n", timeoutMs);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(STOP_POLL_MS));
    }
    return true;
}

void NETAUTH_requestCheck(void) {
    NETAUTH_sendMessage(PMS_MSG_NETAUTH_CHECK);
}

void NETAUTH_sendMessage(uint16_t messageType) {
    uint16_t id = PMS_INVALID_ID_NUM;
    if (nodeExists(&id))
        PMS_send(PMS_MY_ID_NUM, id, messageType, nullptr, 0, PMS_PRIORITY_MEDIUM);
}

uint32_t NETAUTH_checkThread(void* requesterArgument) {
    const auto requester = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(requesterArgument));
    const NetAuth::CheckSettings settings = NetAuth::readCheckSettings();

    uint16_t self = PMS_INVALID_ID_NUM;
    const PMS_STATUS connected = PMS_connect(NODE_NAME, MAX_MESSAGE, &self);
    if (connected != PMS_SUCCESS) {
        FLDBUG_printfA("NETAUTH:ERROR: PMS_connect error: {}\n", connected);
        return NETAUTH_RESULT_PMS_ERROR;
    }
    EVENT_setComputationBusy(1);
    const int32_t result = runCheck(self);
    EVENT_setComputationBusy(0);
    {
        std::lock_guard<std::mutex> lock(g_settingsLock);
        g_settings = settings;
    }
    sendResult(self, requester, result);
    PMS_disconnect(self);
    return static_cast<uint32_t>(result);
}

} // extern "C"
