// Test support of the event-publishing RPC namespaces: a real service directory holding
// recording fakes, the method table, and the notifications published.
#pragma once

#include "DidaruzuDovodoro/Logging/LoggingServicesImpl.h"
#include "DidaruzuDovodoro/ServiceDirectory/ListenerMgr.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "LoadableModules/DataStream/include/DataStreamServiceV1.h"
#include "LoadableModules/RpcModule/JsonAsyncNotification.h"
#include "LoadableModules/RpcModule/RpcJsonCmdNamespaceHandler.h"
#include "LoadableModules/VextrelIPM/include/VoiceClientStateServiceV1.h"
#include "Main/LanguageTtsService/TtsEventHandler.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"
#include "testing/dialogue/FakeRecognizer.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace rpceventstest {

// The nine switches, all on unless a test turns one off.
class FakeDataStreams : public DidaruzuDovodoro::DataStream::DataStreamServiceV1 {
public:
    void setStreamStatus(std::wstring name, bool on) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_off[name] = !on;
    }
    bool isStreamOn(std::wstring name) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_off[name];
    }

private:
    std::mutex m_mutex;
    std::map<std::wstring, bool> m_off;
};

// The recorder of the dialogue tests, keeping its callbacks weakly as the recognizer does and
// delivering notifyCallbacks to them on the caller's thread.
class RecordingRecognizer : public dialoguetest::FakeRecognizer {
public:
    void registerCallback(std::shared_ptr<RecognizerServiceCallbackV1> callback) override {
        record("registerCallback");
        std::lock_guard<std::mutex> lock(m_mutex);
        m_callbacks.push_back(callback);
    }
    void unregisterCallback(std::shared_ptr<RecognizerServiceCallbackV1> callback) override {
        record("unregisterCallback");
        std::lock_guard<std::mutex> lock(m_mutex);
        std::erase_if(m_callbacks, [&](const auto& weak) { return weak.lock() == callback; });
    }
    void notifyCallbacks(const RecognitionEvent& event) override {
        record("notifyCallbacks");
        deliver(event);
    }
    // An event raised by the recognizer itself.
    void deliver(const RecognitionEvent& event) {
        std::vector<std::weak_ptr<RecognizerServiceCallbackV1>> current;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            current = m_callbacks;
        }
        for (const auto& weak : current) {
            if (auto callback = weak.lock())
                callback->onRecognizerEvent(event);
        }
    }
    std::size_t liveCallbacks() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::count_if(m_callbacks.begin(), m_callbacks.end(),
                             [](const auto& weak) { return !weak.expired(); });
    }

private:
    std::mutex m_mutex;
    std::vector<std::weak_ptr<RecognizerServiceCallbackV1>> m_callbacks;
};

// The dialogue's state and its listeners (the system's listener list).
class FakeStateService : public DidaruzuDovodoro::VoiceClientStateServiceV1 {
public:
    bool getVoiceClientState(DidaruzuDovodoro::VoiceClientStateInfo& info) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state.empty())
            return false;
        info.name = m_state;
        return true;
    }
    // Enters the state and tells the listeners, as the dialogue does.
    void enter(const std::wstring& state) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_state = state;
        }
        DidaruzuDovodoro::VoiceClientStateInfo info;
        info.name = state;
        notifyListeners(&DidaruzuDovodoro::VoiceClientStateChangeListener::stateChanged, info);
    }
    void clearState() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state.clear();
    }

private:
    std::mutex m_mutex;
    std::wstring m_state;
};

// Holds every prompt's audio until released, as an audio output does that plays it in real time;
// counts the prompts that completed.
class HeldAudio : public DidaruzuDovodoro::Language::TtsEventHandler {
public:
    virtual ~HeldAudio() = default;
    void speechStarted(const std::wstring&, unsigned int) override {}
    void firstAudioBuffer() override {}
    void speechAborted() override {}
    void speechCompleted() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_completed;
        m_changed.notify_all();
    }
    uint16_t receiveAudioBuffer(const unsigned char* data, int, int) override {
        if (data == nullptr)
            return DidaruzuDovodoro::Language::TTS_BUFFER_ACCEPTED;
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_held;
        m_changed.notify_all();
        // Bounded, so that a failing test still ends.
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_released; });
        return DidaruzuDovodoro::Language::TTS_BUFFER_ACCEPTED;
    }
    bool waitHeld(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_held >= count; });
    }
    bool waitCompleted(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_completed >= count; });
    }
    int completed() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_completed;
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_held = 0;
    int m_completed = 0;
    bool m_released = false;
};

// A real directory with the data streams registered; services a test registers are kept here
// (the directory holds them weakly). Published notifications are kept as their wire texts.
class EventsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        provide(DidaruzuDovodoro::DataStream::DataStreamServiceV1::REGISTRATION_NAME, streams);
    }

    template <class T> void provide(const std::wstring& name, std::shared_ptr<T> service) {
        kept.push_back(service);
        directory->registerService(name, service);
    }
    void withdraw(const std::wstring& name) { directory->deregisterServiceName(name); }

    RpcModule::RpcPublishFunction publisher() {
        return [this](RpcModule::JsonAsyncNotification& notification) {
            std::lock_guard<std::mutex> lock(m_publishedMutex);
            m_published.push_back(notification.toString());
            m_publishedChanged.notify_all();
        };
    }
    std::vector<std::string> published() {
        std::lock_guard<std::mutex> lock(m_publishedMutex);
        return m_published;
    }
    std::vector<std::string> takePublished() {
        std::lock_guard<std::mutex> lock(m_publishedMutex);
        return std::exchange(m_published, {});
    }
    // Waits (bounded) until count notifications are there.
    bool waitForPublished(std::size_t count) {
        return waitForPublished(
            [count](const std::vector<std::string>& texts) { return texts.size() >= count; });
    }
    // Waits (bounded) until the wire texts published so far satisfy done.
    bool waitForPublished(const std::function<bool(const std::vector<std::string>&)>& done) {
        std::unique_lock<std::mutex> lock(m_publishedMutex);
        return m_publishedChanged.wait_for(lock, std::chrono::seconds(10), [&] { return done(m_published); });
    }
    // The body of a wire text "topic,{json}\n", with its topic checked.
    static Json::Value body(const std::string& wire, const std::string& topic) {
        EXPECT_EQ(wire.rfind(topic + ",", 0), 0u) << wire;
        EXPECT_EQ(wire.back(), '\n') << wire;
        Json::Value value;
        Json::Reader reader;
        EXPECT_TRUE(reader.parse(wire.substr(wire.find(',') + 1), value)) << wire;
        return value;
    }

    Json::Value call(const std::string& method, const Json::Value& params = Json::Value()) {
        RpcModule::RpcMethod found;
        if (!table.findMethod(method, found))
            throw std::logic_error("no method " + method);
        Json::Value response(Json::objectValue);
        response["id"] = 1;
        found(params, response);
        return response;
    }
    // The text of what the method throws; "" when it returns.
    std::string callError(const std::string& method, const Json::Value& params = Json::Value()) {
        try {
            call(method, params);
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
    static Json::Value array(std::initializer_list<Json::Value> items) {
        Json::Value value(Json::arrayValue);
        for (const auto& item : items)
            value.append(item);
        return value;
    }
    static Json::Value parse(const std::string& text) {
        Json::Value value;
        Json::Reader reader;
        if (!reader.parse(text, value))
            throw std::logic_error("bad JSON in test: " + text);
        return value;
    }

    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> directory =
        std::make_shared<DidaruzuDovodoro::ServiceDirectoryV1Impl>(
            DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME,
            std::make_shared<DidaruzuDovodoro::LoggingServicesImpl>());
    std::shared_ptr<FakeDataStreams> streams = std::make_shared<FakeDataStreams>();
    RpcModule::RpcMethodTable table;
    std::vector<std::shared_ptr<DidaruzuDovodoro::Service>> kept;

private:
    std::mutex m_publishedMutex;
    std::condition_variable m_publishedChanged;
    std::vector<std::string> m_published;
};

} // namespace rpceventstest
