// The logger registry, the log path and the process-wide appender list and switch.
#include "DidaruzuDovodoro/Logging/LoggerImpl.h"

#include "DidaruzuDovodoro/Logging/AppenderBase.h"
#include "DidaruzuDovodoro/Logging/ConsoleOutput.h"
#include "DidaruzuDovodoro/Logging/LoggingEvent.h"
#include "DidaruzuDovodoro/Logging/LoggingState.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <stdexcept>

namespace DidaruzuDovodoro {

namespace {

// Null and duplicate appenders never take a place; registering an eleventh distinct one throws.
constexpr size_t MAX_APPENDERS = 10;

// Created on first use and never destroyed, so loggers and appenders held by static objects
// stay usable until the process ends.
struct State {
    // Separate from appenderLock, so getLogger() does not wait for an appender that is slow to
    // take an event.
    OSIL::Mutex registryLock;
    std::map<std::wstring, std::shared_ptr<LoggerImpl>> registry;

    // Guards the list and writes to the logging switch, and is held during delivery and flushing.
    OSIL::Mutex appenderLock;
    std::vector<std::shared_ptr<AppenderBase>> appenders;
};

State& state() {
    static State* s = new State();
    return *s;
}

} // namespace

LoggerImpl::LoggerImpl(RegistryToken, std::wstring name) : m_name(std::move(name)) {}

std::shared_ptr<Logger> LoggerImpl::getLogger(const std::wstring& name) {
    State& s = state();
    // Search and insertion share one guard, so two threads asking for the same new name get the
    // same logger. Entries are never removed: each distinct name stays until the process ends, so
    // names should not be built from changing data.
    OSIL::Guard guard(s.registryLock);
    auto it = s.registry.find(name);
    if (it != s.registry.end()) {
        return it->second;
    }
    auto logger = std::make_shared<LoggerImpl>(RegistryToken{}, name);
    if (!s.registry.emplace(name, logger).second) {
        writeConsoleLine("Error: could not insert a new logger into the static map!");
    }
    return logger;
}

std::wstring LoggerImpl::getName() const {
    return m_name;
}

std::shared_ptr<Logger> LoggerImpl::getSubLogger(const std::wstring& suffix) {
    // Sub-logger "B" of "A" is the same object as getLogger(L"A.B").
    return getLogger(m_name + L"." + suffix);
}

bool LoggerImpl::isLoggingEnabled() {
    return LoggingState::isLoggingEnabled();
}

void LoggerImpl::log(int level, const wchar_t* text) {
    State& s = state();
    // Held for the whole delivery, so all appenders see events in the same order; the time an
    // appender spends in doAppend() delays every other logging thread.
    OSIL::Guard guard(s.appenderLock);
    // logIfEnabled() tested the switch without the lock, and it may have been turned off while
    // this thread waited. Relaxed order is enough because the switch is written under this same
    // lock.
    if (!s_loggingEnabled.load(std::memory_order_relaxed)) {
        return;
    }
    // The event lives only for this call and is built from the caller's text pointer, so an
    // appender that works later needs a copy of its own.
    const LoggingEvent event(OSIL::getTickCount(), OSIL::getCurrentThreadId(), level, text, m_name.c_str());
    for (size_t i = 0; i < s.appenders.size(); ++i) {
        // The copy keeps the appender alive during the call, and indexing avoids holding an
        // iterator into the list across it.
        std::shared_ptr<AppenderBase> appender = s.appenders[i];
        if (appender) {
            appender->doAppend(event);
        }
    }
}

void LoggingState::addAppender(const std::shared_ptr<AppenderBase>& appender) {
    State& s = state();
    OSIL::Guard guard(s.appenderLock);
    // Tested before the limit, so registering an appender again is only reported, even when the
    // list is full.
    if (std::find(s.appenders.begin(), s.appenders.end(), appender) != s.appenders.end()) {
        writeConsoleLine("Error: an appender that already exists was registered with the logging system!");
        return;
    }
    if (s.appenders.size() >= MAX_APPENDERS) {
        throw std::runtime_error("Max appender number exceeded");
    }
    if (!appender) {
        throw std::runtime_error("Attempt to add NULL appender");
    }
    writeConsoleLine("Added appender: " + OSIL::narrow(appender->getName()));
    s.appenders.push_back(appender);
}

void LoggingState::removeAppender(const std::shared_ptr<AppenderBase>& appender) {
    State& s = state();
    OSIL::Guard guard(s.appenderLock);
    if (!appender) {
        writeConsoleLine(
            "Warning: a NULL appender was attempted to be unregistered from the logging system!");
        return;
    }
    // An appender that is not in the list is ignored silently. As log() delivers under the same
    // lock, a removed appender gets no further events from it once this returns.
    auto it = std::find(s.appenders.begin(), s.appenders.end(), appender);
    if (it != s.appenders.end()) {
        s.appenders.erase(it);
    }
}

void LoggingState::flushAllAppenders() {
    State& s = state();
    size_t count;
    {
        // The lock is released for the console line and taken again for the loop, so the announced
        // count may differ from the number of appenders flushed.
        OSIL::Guard guard(s.appenderLock);
        count = s.appenders.size();
    }
    writeConsoleLine(fmt::format("flushAllAppenders: Total appenders = {}", count));
    OSIL::Guard guard(s.appenderLock);
    for (size_t i = 0; i < s.appenders.size(); ++i) {
        std::shared_ptr<AppenderBase> appender = s.appenders[i];
        if (!appender) {
            writeConsoleLine("Warning! Encountered NULL appender");
            continue;
        }
        const std::string name = OSIL::narrow(appender->getName());
        writeConsoleLine("about to flush appender " + name);
        // Runs under the appender lock: threads that log meanwhile wait until the last appender is
        // flushed.
        appender->flush();
        writeConsoleLine("flushed appender " + name);
    }
}

std::vector<std::shared_ptr<AppenderBase>> LoggingState::getAppenders() {
    State& s = state();
    OSIL::Guard guard(s.appenderLock);
    // Returns a snapshot; its shared pointers keep the appenders alive even if they are removed
    // afterwards.
    return s.appenders;
}

bool LoggingState::isLoggingEnabled() {
    return LoggerImpl::s_loggingEnabled.load(std::memory_order_acquire);
}

void LoggingState::setLoggingEnabled(bool enabled) {
    State& s = state();
    // Waits for a delivery in progress. Once a call with false returns, log() delivers nothing
    // more until logging is switched on again.
    OSIL::Guard guard(s.appenderLock);
    LoggerImpl::s_loggingEnabled.store(enabled, std::memory_order_release);
}

} // namespace DidaruzuDovodoro
