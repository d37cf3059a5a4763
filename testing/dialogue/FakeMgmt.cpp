/*
 * Turns each management request into a recorded call with a scripted outcome. The request methods
 * format their arguments into one text and pass it, with the bare request name, to request(),
 * which tells the observer and then throws, queues the name or goes straight to deliver().
 * complete() later takes a queued name and reaches the same deliver() from another thread. m_mutex
 * guards the scripted replies, the queue and the last stored configuration, and it is released
 * before an observer or a callback runs, so both may call back into the fake.
 */
#include "testing/dialogue/FakeMgmt.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/dialogue/RunOnThread.h"

#include <stdexcept>

using DidaruzuDovodoro::OSIL::narrow;

namespace dialoguetest {

// Moves the items into a new shared vector, so copies of the Reply share them. With no items the
// list is empty but still non-null.
FakeMgmt::Reply FakeMgmt::listReply(int32_t status, std::vector<ResponseData> items) {
    Reply reply;
    reply.status = status;
    reply.list = std::make_shared<std::vector<ResponseData>>(std::move(items));
    return reply;
}

FakeMgmt::Reply FakeMgmt::configReply(int32_t status, std::map<std::string, std::string> config) {
    Reply reply;
    reply.status = status;
    reply.config = std::make_shared<std::map<std::string, std::string>>(std::move(config));
    // The recent operators become an empty list instead of staying at the default a plain Reply
    // holds.
    reply.recent = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
    return reply;
}

// The reply is kept and reused for later synchronous requests of that name until it is set again.
// A queued request gets the Reply passed to complete() instead.
void FakeMgmt::setReply(const std::string& request, Reply reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies[request] = std::move(reply);
}

// The entry is not used up by a throw, so later requests of that name throw too. If both kinds are
// set for one name, request() finds this one first.
void FakeMgmt::setThrow(const std::string& request, const std::string& what) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_throws[request] = what;
}

void FakeMgmt::setThrowInvalidArgument(const std::string& request, const std::string& what) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_invalidArgumentThrows[request] = what;
}

std::vector<std::string> FakeMgmt::pendingRequests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_pending.begin(), m_pending.end()};
}

std::map<std::string, std::string> FakeMgmt::lastStoredConfig() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastStored;
}

void FakeMgmt::setRequestObserver(std::function<void(const std::string& call)> observer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requestObserver = std::move(observer);
}

void FakeMgmt::request(const std::string& name, const std::string& call) {
    record(call);
    std::function<void(const std::string&)> observer;
    {
        // Copied out so that the observer runs unlocked: std::mutex is not recursive, and an
        // observer calling setReply() or pendingRequests() would otherwise lock it twice on one
        // thread.
        std::lock_guard<std::mutex> lock(m_mutex);
        observer = m_requestObserver;
    }
    // Runs before the lookups below, so a reply, throw or mode that the observer sets already
    // applies to this request.
    if (observer)
        observer(call);
    Reply reply;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Throws are checked before the mode, so a refused request is recorded and observed but
        // neither queued nor delivered.
        if (const auto it = m_throws.find(name); it != m_throws.end())
            throw std::runtime_error(it->second);
        if (const auto it = m_invalidArgumentThrows.find(name); it != m_invalidArgumentThrows.end())
            throw std::invalid_argument(it->second);
        if (mode == Mode::Deferred) {
            // The arguments are not queued, so two getOperList requests for different teams are
            // told apart only by their order.
            m_pending.push_back(name);
            return;
        }
        if (const auto it = m_replies.find(name); it != m_replies.end())
            reply = it->second;
    }
    deliver(name, reply);
}

bool FakeMgmt::complete(const std::string& request, Reply reply) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_pending.begin();
        // Takes the oldest match: with getOperList, getTaskList, getOperList pending, completing
        // getOperList leaves getTaskList, getOperList.
        while (it != m_pending.end() && *it != request)
            ++it;
        if (it == m_pending.end())
            return false;
        m_pending.erase(it);
    }
    // The entry is already gone and the lock released, so a callback may repeat the same request
    // and queue a new entry. The lambda refers to this call's locals, which requires the thread to
    // finish before complete() returns.
    runOnThread("Mgmt Completion", [&] { deliver(request, reply); });
    return true;
}

// Gives each callback that is still alive the same reply. A new request name needs a branch here,
// or delivering it to a live callback throws std::logic_error.
void FakeMgmt::deliver(const std::string& name, const Reply& reply) {
    for (const auto& weak : callbacksNewestFirst()) {
        const auto callback = weak.lock();
        if (!callback)
            continue;
        if (name == "getTaskList")
            callback->taskListComplete(reply.status, reply.list);
        else if (name == "getTaskPackage")
            callback->taskPackageComplete(reply.status);
        else if (name == "getOperTeamsList")
            callback->operTeamsComplete(reply.status, reply.list);
        else if (name == "getOperList")
            callback->operListComplete(reply.status, reply.list);
        else if (name == "getOperConfig" || name == "getOperConfigByHeadsetId")
            callback->getOperConfigComplete(reply.status, reply.config, reply.recent);
        else if (name == "storeOperConfig")
            callback->storeOperConfigComplete(reply.status);
        else if (name == "getOperTemplatePackage" || name == "getAllOperTemplates")
            callback->templatePackageComplete(reply.status);
        else if (name == "storeOperTemplate")
            callback->storeOperTemplateComplete(reply.status);
        else if (name == "getVoiceModule")
            callback->voiceModuleComplete(reply.status, reply.module);
        else
            throw std::logic_error("FakeMgmt has no completion for " + name);
    }
}

void FakeMgmt::getTaskList() {
    request("getTaskList", "getTaskList");
}

void FakeMgmt::getTaskPackage(const std::wstring& taskKey, const std::wstring& destinationPath) {
    request("getTaskPackage", "getTaskPackage " + narrow(taskKey) + " " + narrow(destinationPath));
}

void FakeMgmt::getOperTeamsList() {
    request("getOperTeamsList", "getOperTeamsList");
}

void FakeMgmt::getOperList(const std::wstring& teamKey) {
    request("getOperList", "getOperList " + narrow(teamKey));
}

void FakeMgmt::getOperConfig(const std::wstring& operatorKey) {
    request("getOperConfig", "getOperConfig " + narrow(operatorKey));
}

void FakeMgmt::getOperConfigByHeadsetId(const std::string& headsetId, const std::string& headbandId) {
    request("getOperConfigByHeadsetId", "getOperConfigByHeadsetId " + headsetId + " " + headbandId);
}

void FakeMgmt::storeOperConfig(const std::wstring& operatorKey,
                               const std::map<std::string, std::string>& config) {
    std::string call = "storeOperConfig " + narrow(operatorKey);
    // The map yields its keys in sorted order, so the text is stable: operator 7 with b=2 and a=1
    // is recorded as "storeOperConfig 7 a=1 b=2".
    for (const auto& [key, value] : config)
        call += " " + key + "=" + value;
    {
        // Kept before the request is made, so an observer or a synchronous callback already sees
        // it, and it remains even if the request throws.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastStored = config;
    }
    request("storeOperConfig", call);
}

void FakeMgmt::getOperTemplatePackage(const std::wstring& operatorKey, const std::set<std::wstring>& words,
                                      const std::wstring& destinationFile,
                                      const std::string& templateVersion) {
    // Records how many words were passed, not which: three words appear as 3 between the operator
    // key and the file.
    request("getOperTemplatePackage", "getOperTemplatePackage " + narrow(operatorKey) + " " +
                                          std::to_string(words.size()) + " " + narrow(destinationFile) + " " +
                                          templateVersion);
}

void FakeMgmt::getAllOperTemplates(const std::wstring& operatorKey, const std::wstring& destinationFile,
                                   const std::string& templateVersion) {
    request("getAllOperTemplates", "getAllOperTemplates " + narrow(operatorKey) + " " +
                                       narrow(destinationFile) + " " + templateVersion);
}

void FakeMgmt::storeOperTemplate(const std::wstring& operatorKey, const std::wstring& templateFilePath,
                                 const std::string& templateVersion) {
    request("storeOperTemplate", "storeOperTemplate " + narrow(operatorKey) + " " + narrow(templateFilePath) +
                                     " " + templateVersion);
}

void FakeMgmt::getVoiceModule(const std::wstring& url, uint32_t expectedSize) {
    request("getVoiceModule", "getVoiceModule " + narrow(url) + " " + std::to_string(expectedSize));
}

} // namespace dialoguetest
