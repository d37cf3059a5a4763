// The stand-in's call record: the latest calls under one mutex, waiters woken on every append.
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace VextrelApplication::standin {

namespace {

struct Record {
    std::mutex mutex;
    std::condition_variable appended;
    std::deque<Call> calls;
};

Record& theRecord() {
    static Record record;
    return record;
}

std::size_t countOf(const std::deque<Call>& calls, const std::string& function) {
    return static_cast<std::size_t>(std::count_if(
        calls.begin(), calls.end(), [&](const Call& call) { return call.function == function; }));
}

} // namespace

void record(std::string function, std::wstring detail) {
    Record& r = theRecord();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // Bounded: the stand-in runs in the real module for a whole shift.
        if (r.calls.size() == MAX_RECORDED_CALLS)
            r.calls.pop_front();
        r.calls.push_back({std::move(function), std::move(detail)});
    }
    r.appended.notify_all();
}

std::vector<Call> calls() {
    Record& r = theRecord();
    std::lock_guard<std::mutex> lock(r.mutex);
    return std::vector<Call>(r.calls.begin(), r.calls.end());
}

std::vector<Call> callsOf(const std::string& function) {
    std::vector<Call> result;
    for (auto& call : calls())
        if (call.function == function)
            result.push_back(std::move(call));
    return result;
}

void clearCalls() {
    Record& r = theRecord();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.calls.clear();
}

bool waitForCalls(const std::string& function, std::size_t count, std::chrono::milliseconds bound) {
    Record& r = theRecord();
    std::unique_lock<std::mutex> lock(r.mutex);
    return r.appended.wait_for(lock, bound, [&] { return countOf(r.calls, function) >= count; });
}

void logLine(const std::wstring& text, bool isError) {
    const auto api = currentApiInterface();
    const auto logger = api ? api->fieldDebugLogger.lock() : nullptr;
    if (!DidaruzuDovodoro::isLoggingOn(logger))
        return;
    if (isError)
        logger->error(text);
    else
        logger->info(text);
}

} // namespace VextrelApplication::standin
