// Test support of the browser pages: an in-process web server that queues the requests a test
// hands it and records what the providers registered, removed and answered; a bridge record whose
// service directory holds it; and the page data read back as JSON.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "Platform/WebServer/WebServerProxyServiceV1.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace webtest {

namespace ws = DidaruzuDovodoro::WebServer;

// Replaces the web server in process, so a test can play the browser and see what the providers
// do. A test calls arrive on a FakeDirectory, which queues a FakeRequest and signals the
// directory's event; the code under test takes it with nextRequest and hands a FakeResponse to
// respond, which wakes the test in awaitResponse. FakeWebServer creates the directories and keeps
// both the present registrations and a history of calls. The test's thread and the queue's thread
// meet in these objects, so requests, directories and server guard their state with a mutex of
// their own. WebTest publishes the server before a test makes its queue.
class FakeResponse : public ws::ContentResponse {
public:
    void setHeader(const std::string& name, const std::string& value) override {
        headers.emplace_back(name, value);
    }
    void setBody(const std::string& text) override { body = text; }

    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// A browser's request: answered once, or given up.
class FakeRequest : public ws::ContentRequest {
public:
    explicit FakeRequest(std::string page, std::string path = "")
        : m_page(std::move(page)), m_path(std::move(path)) {}

    std::string getPage() override { return m_page; }
    std::string getPath() override { return m_path; }
    void respond(const std::shared_ptr<ws::ContentResponse>& response) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Answers are counted, not just flagged, so a test can tell a request that was never
        // answered from one answered twice.
        ++m_responses;
        // A response of another type is stored as null while the count still rises; awaitResponse
        // then returns empty at once instead of waiting out its bound.
        m_response = std::dynamic_pointer_cast<FakeResponse>(response);
        m_changed.notify_all();
    }
    bool isExpired() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_expired;
    }
    void closeExpired() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Closing is counted apart from answering, so a test can show that an expired request was
        // closed and got no response.
        ++m_closes;
        m_changed.notify_all();
    }
    // The request brings its own event into the wait list, so that expire can wake a thread that
    // waits while holding it.
    void addWaitObjects(ws::WaitList& waitList) override { waitList.push_back(m_attention.getHandle()); }

    // Given up from now on; its wait object is signalled.
    void expire() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_expired = true;
        }
        // The flag is set before the signal, so a thread woken by the event finds isExpired true.
        m_attention.set();
    }
    // The response once there is one (bounded); empty otherwise.
    std::shared_ptr<FakeResponse> awaitResponse(std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The test is on the count, so a response that came before this call is returned without
        // waiting. After a time-out m_response is still null.
        m_changed.wait_for(lock, bound, [&] { return m_responses > 0; });
        return m_response;
    }
    bool awaitClosed(std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, bound, [&] { return m_closes > 0; });
    }
    int responses() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_responses;
    }
    int closes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closes;
    }
    std::shared_ptr<FakeResponse> response() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_response;
    }

private:
    std::string m_page;
    std::string m_path;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_responses = 0;
    int m_closes = 0;
    bool m_expired = false;
    std::shared_ptr<FakeResponse> m_response;
    // Nothing here resets this event: once expired, a request stays signalled for as long as its
    // handle is in a wait list.
    DidaruzuDovodoro::OSIL::Event m_attention{true, false};
};

class FakeDirectory : public ws::DynamicContentDirectory {
public:
    FakeDirectory(std::wstring id, std::wstring url) : url(std::move(url)), m_id(std::move(id)) {}

    std::wstring getId() override { return m_id; }
    void resetRequestSignal() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++resets;
        // A caller must reset before it drains the queue with nextRequest. A request that arrives
        // in between is then either drained or signals again; with the reset last, its signal
        // would be lost.
        m_arrival.reset();
    }
    std::shared_ptr<ws::ContentRequest> nextRequest() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Null marks the end of the queue, so a caller can take requests in a loop until it gets
        // one.
        if (m_queued.empty())
            return nullptr;
        auto request = m_queued.front();
        m_queued.pop_front();
        return request;
    }
    std::shared_ptr<ws::ContentResponse> createResponse() override {
        // The type matters: respond casts back to FakeResponse to let the test read the headers
        // and body.
        return std::make_shared<FakeResponse>();
    }
    void addWaitObjects(ws::WaitList& waitList) override { waitList.push_back(m_arrival.getHandle()); }

    // A browser's request arrives.
    std::shared_ptr<FakeRequest> arrive(const std::string& page) {
        auto request = std::make_shared<FakeRequest>(page, "");
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queued.push_back(request);
        }
        // Signalled only after the request is in the queue, so a thread that wakes at once finds
        // it there.
        m_arrival.set();
        return request;
    }

    const std::wstring url;
    int resets = 0;

private:
    std::wstring m_id;
    std::mutex m_mutex;
    std::deque<std::shared_ptr<FakeRequest>> m_queued;
    DidaruzuDovodoro::OSIL::Event m_arrival{true, false};
};

struct StaticEntry {
    std::wstring url, description, iconUrl, folder;
    bool flag = false;
};

struct DynamicEntry {
    std::wstring url, description, text;
    bool flag = true;
};

// Registrations fail for the URLs named in failing.
class FakeWebServer : public ws::WebServerProxyServiceV1 {
public:
    std::shared_ptr<ws::DynamicContentDirectory>
    createDynamicContentDirectory(const std::wstring& url, const std::wstring& description,
                                  const std::wstring& text, bool flag) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A failing URL is turned away before an id is used or the call is recorded, so it leaves
        // no trace in dynamicCalls or in the registration count.
        if (failing.count(url))
            return nullptr;
        // Dynamic and static ids draw on one counter, for example "dyn-1" then "static-2", so an
        // entry in removed names exactly one registration.
        const std::wstring id = L"dyn-" + std::to_wstring(++m_nextId);
        auto directory = std::make_shared<FakeDirectory>(id, url);
        m_dynamic[id] = directory;
        // This history outlives a removal, whereas m_dynamic holds only what is registered now.
        dynamicCalls.push_back({url, description, text, flag});
        return directory;
    }
    void removeDynamicContentDirectory(const std::wstring& id) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The id is recorded even when it is unknown, in which case the erase below does nothing.
        removed.push_back(id);
        m_dynamic.erase(id);
    }
    std::wstring addStaticContentDirectory(const std::wstring& url, const std::wstring& description,
                                           const std::wstring& iconUrl, const std::wstring& folder,
                                           bool flag) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (failing.count(url))
            return L"";
        const std::wstring id = L"static-" + std::to_wstring(++m_nextId);
        m_static[id] = {url, description, iconUrl, folder, flag};
        return id;
    }
    void removeStaticContentDirectory(const std::wstring& id) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        removed.push_back(id);
        m_static.erase(id);
    }

    // The registered directory of that URL, or empty.
    std::shared_ptr<FakeDirectory> directory(const std::wstring& url) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The map is keyed by id, so the URL has to be searched for. A removed directory is no
        // longer found.
        for (const auto& [id, directory] : m_dynamic)
            if (directory->url == url)
                return directory;
        return nullptr;
    }
    std::vector<StaticEntry> statics() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<StaticEntry> entries;
        // Entries come out in the text order of their ids, where "static-10" stands before
        // "static-2", not strictly in the order of registration.
        for (const auto& [id, entry] : m_static)
            entries.push_back(entry);
        return entries;
    }
    size_t registrations() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_static.size() + m_dynamic.size();
    }
    // Waits until the number of registrations is count.
    bool awaitRegistrations(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        // The count must match exactly; a larger one does not end the wait. The lock is held only
        // inside registrations, so the queue's thread can register between two looks.
        while (registrations() != count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    std::set<std::wstring> failing;
    std::vector<DynamicEntry> dynamicCalls;
    std::vector<std::wstring> removed;

private:
    std::mutex m_mutex;
    int m_nextId = 0;
    std::map<std::wstring, StaticEntry> m_static;
    std::map<std::wstring, std::shared_ptr<FakeDirectory>> m_dynamic;
};

// A bridge record whose service directory holds the fake web server (unless a test withdraws
// it), and a serial number in the environment.
class WebTest : public bridgetest::BridgeTest {
protected:
    void SetUp() override {
        // The base set-up comes first because the following lines use its environment and record.
        BridgeTest::SetUp();
        environment->set(L"Device.Id", L"SN-7");
        useEnvironment(bridgetest::Mode::Normal);
        directory = bridgetest::makeDirectory();
        record->serviceDirectory = directory;
        directory->registerService(ws::WebServerProxyServiceV1::REGISTRATION_NAME, webServer);
    }
    void withoutWebServer() {
        directory->deregisterServiceName(ws::WebServerProxyServiceV1::REGISTRATION_NAME);
    }

    // The JSON of a data answer.
    static Json::Value json(const std::string& text) {
        Json::Value value;
        std::string errors;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        // EXPECT is used because an ASSERT cannot stand in a function that returns a value. On a
        // parse failure the test is marked failed with the text, and whatever was parsed is
        // returned.
        EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors << text;
        return value;
    }

    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> directory;
    std::shared_ptr<FakeWebServer> webServer = std::make_shared<FakeWebServer>();
};

using Headers = std::vector<std::pair<std::string, std::string>>;

inline Headers noCacheHeaders(const std::string& contentType) {
    // Headers compare as a vector, so the order counts as well as the content.
    return {{"Content-Type", contentType},
            {"Pragma", "no-cache"},
            {"Cache-Control", "no-cache"},
            {"Expires", "0"}};
}

} // namespace webtest
