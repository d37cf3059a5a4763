// The recording fake of the dialogue's utilities: the recording core and the overrides that do
// more than record and answer.
#include "testing/dialogue/FakeUtilities.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadTaskActionItem.h"

#include <cstring>
#include <stdexcept>

namespace dialoguetest {

// Must be called without m_stateMutex held, as it locks that mutex itself and std::mutex is not
// recursive.
void FakeUtilitiesCore::note(std::string call) {
    bool fails = false;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // rfind with position 0 tests for a prefix: "finishTaskLoad 1" matches the call
        // "finishTaskLoad 1" and also "finishTaskLoad 12". The empty prefix would match every
        // call, hence the separate check.
        fails = !m_throwOn.empty() && call.rfind(m_throwOn, 0) == 0;
        // Recorded under the mutex that waitForCalls waits with. Otherwise a call could land
        // between its check and its sleep, and the wake-up would be lost.
        record(call);
    }
    m_called.notify_all();
    // Thrown after the record and the wake-up, so a refused call still counts for waitForCalls.
    if (fails)
        throw std::runtime_error("fake utilities refuse " + call);
}

void FakeUtilitiesCore::throwOn(const std::string& callPrefix) {
    keep(m_throwOn, callPrefix);
}

bool FakeUtilitiesCore::waitForCalls(const std::string& name, std::size_t count,
                                     std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(m_stateMutex);
    // The condition is checked before the first wait, so calls made earlier count too. The
    // qualified name is needed because the parameter count hides the method.
    return m_called.wait_for(lock, bound, [&] { return CallRecorder::count(name) >= count; });
}

std::string FakeUtilitiesCore::text(const std::wstring& value) {
    return DidaruzuDovodoro::OSIL::narrow(value);
}

void FakeVoiceLoadsRole::loadNewVoiceModule(std::shared_ptr<VoiceModule> module) {
    // The null check keeps a missing module visible in the record as "loadNewVoiceModule null"
    // instead of crashing the test.
    note("loadNewVoiceModule " + (module ? text(module->getFilename()) : std::string("null")));
    // As the real module loader refuses a switch: by throwing.
    if (result("loadNewVoiceModule", 1) == 0)
        throw std::runtime_error("Unable to locate a loaded module matching the name");
}

bool FakeMessagingRole::postMessage(uint16_t messageType) {
    // The handler is copied under the lock and run outside it, so it may call back into this fake,
    // even postMessage or setPostMessageHandler.
    const std::function<bool(uint16_t)> handler = read(m_postMessageHandler);
    const bool answer = handler ? handler(messageType) : result("postMessage", 1) != 0;
    // Recorded after the handler has returned, so calls made by the handler stand before this one
    // in the record, and a handler that throws leaves no "postMessage" entry.
    note("postMessage " + std::to_string(messageType));
    return answer;
}

void FakeMessagingRole::storeLoadMsgInfo(const PMS_MSG_HEADER* header, const void* body) {
    note("storeLoadMsgInfo " + typeOf(header));
    // Only a 1002 message whose data holds at least the four bytes of a token goes further;
    // anything else ends with its record alone.
    if (!header || header->msgType != 1002 || !body || header->dataLen < sizeof(int32_t))
        return;
    int32_t token = 0;
    // Copied bytewise because the body need not be aligned for an int32_t.
    std::memcpy(&token, body, sizeof(token));
    std::shared_ptr<Vextrel::LoadTaskActionItem> item;
    try {
        item = PMS_UnparkAs<std::shared_ptr<Vextrel::LoadTaskActionItem>>(token);
    } catch (const std::exception&) {
        note("storeLoadMsgInfo unexpected item");
        return;
    }
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // The null check comes first because getTaskPk is called last. With task 7 set and phase 2,
    // the first item for 7 becomes the current one; a second for 7 becomes the pending one while
    // the first is still there. Without setTaskBeingLoaded the empty optional equals no key, so
    // every item becomes pending, replacing the one before.
    if (item && m_dialoguePhase == VoiceClientActivity::PHASE_TASK_LOAD && !m_currentTaskItem &&
        m_taskBeingLoaded == item->getTaskPk())
        m_currentTaskItem = std::move(item);
    else
        m_pendingTaskItem = std::move(item);
}

} // namespace dialoguetest
