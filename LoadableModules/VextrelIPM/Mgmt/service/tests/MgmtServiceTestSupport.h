// Test support of the management service: a callback object that keeps every completion, and the
// items of a completion's list as UTF-8 texts.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace mgmttest {

using Items = std::vector<std::vector<std::string>>; // key, spoken name, pin

inline Items itemsOf(const VoiceClientMgmtServiceCallbackV1::ResponseList& list) {
    Items items;
    if (list)
        for (const auto& item : *list)
            items.push_back({DidaruzuDovodoro::OSIL::narrow(item.key),
                             DidaruzuDovodoro::OSIL::narrow(item.spokenName),
                             DidaruzuDovodoro::OSIL::narrow(item.pin)});
    return items;
}

struct Completion {
    std::string name; // the completion's name ("operListComplete" ...)
    int32_t status = -1;
    VoiceClientMgmtServiceCallbackV1::ResponseList list{};
    VoiceClientMgmtServiceCallbackV1::OperConfig config{};
    VoiceClientMgmtServiceCallbackV1::RecentOperators recent{};
    std::shared_ptr<Vextrel::MemoryMappedFileWriter> module{};
};

class RecordingCallback : public VoiceClientMgmtServiceCallbackV1 {
public:
    explicit RecordingCallback(std::string tag = "") : m_tag(std::move(tag)) {}

    void taskListComplete(int32_t status, ResponseList tasks) override {
        add({"taskListComplete", status, tasks});
    }
    void taskPackageComplete(int32_t status) override { add({"taskPackageComplete", status}); }
    void operTeamsComplete(int32_t status, ResponseList teams) override {
        add({"operTeamsComplete", status, teams});
    }
    void operListComplete(int32_t status, ResponseList operators) override {
        add({"operListComplete", status, operators});
    }
    void getOperConfigComplete(int32_t status, OperConfig config, RecentOperators recent) override {
        add({"getOperConfigComplete", status, nullptr, config, recent});
    }
    void storeOperConfigComplete(int32_t status) override { add({"storeOperConfigComplete", status}); }
    void templatePackageComplete(int32_t status) override { add({"templatePackageComplete", status}); }
    void storeOperTemplateComplete(int32_t status) override { add({"storeOperTemplateComplete", status}); }
    void voiceModuleComplete(int32_t status,
                             std::shared_ptr<Vextrel::MemoryMappedFileWriter> module) override {
        add({"voiceModuleComplete", status, nullptr, nullptr, nullptr, module});
    }

    std::vector<Completion> completions() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_completions;
    }
    // The only completion so far; fails the test when there is not exactly one.
    Completion only() {
        const auto all = completions();
        if (all.size() != 1)
            throw std::runtime_error("expected one completion, got " + std::to_string(all.size()));
        return all.front();
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_completions.clear();
    }
    // Waits until count completions arrived (another thread delivers them); false after the bound.
    bool waitFor(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, bound, [&] { return m_completions.size() >= count; });
    }
    // Every completion throws this after recording itself.
    void throwAfterRecording(std::string text) { m_throwText = std::move(text); }
    // What each completion appends to a shared order, for the fan-out's order.
    void noteInto(std::vector<std::string>* order) { m_order = order; }

private:
    void add(Completion completion) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_order)
                m_order->push_back(m_tag + ":" + std::to_string(completion.status));
            m_completions.push_back(std::move(completion));
        }
        m_arrived.notify_all();
        if (!m_throwText.empty())
            throw std::runtime_error(m_throwText);
    }

    std::string m_tag;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Completion> m_completions;
    std::string m_throwText;
    std::vector<std::string>* m_order = nullptr;
};

} // namespace mgmttest
