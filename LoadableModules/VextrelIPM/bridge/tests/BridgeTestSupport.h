// Test support of the bridge families: a record made current for one test with capturing loggers,
// a recording environment service, and the failure modes every family is tested against.
#pragma once

#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"
#include "lib_vextrel/platform/testsupport/PlatformTestSupport.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/SilentLoggerRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace bridgetest {

// How a family's service behaves in one case of the table.
enum class Mode {
    NoRecord,    // no ApiInterface record at all
    Missing,     // the record is there, the service entry is empty
    ThrowsStd,   // the service throws std::runtime_error("boom")
    ThrowsOther, // the service throws an int
    Normal,      // the service answers
};

inline const char* modeName(Mode mode) {
    switch (mode) {
    case Mode::NoRecord:
        return "no record";
    case Mode::Missing:
        return "missing service";
    case Mode::ThrowsStd:
        return "std exception";
    case Mode::ThrowsOther:
        return "other exception";
    case Mode::Normal:
        return "normal";
    }
    return "?";
}

// Copies text into a field of capacity characters, cut and terminated.
inline void copyInto(wchar_t* field, std::size_t capacity, const std::wstring& text) {
    if (capacity == 0)
        return;
    const std::size_t count = std::min(text.size(), capacity - 1);
    text.copy(field, count);
    field[count] = L'\0';
}

// The trace of one case of a family's table.
inline std::string caseName(Mode mode, const std::wstring& function) {
    return std::string(modeName(mode)) + " " + DidaruzuDovodoro::OSIL::narrow(function);
}

// Throws as the mode asks; nothing for the others.
inline void throwFor(Mode mode) {
    if (mode == Mode::ThrowsStd)
        throw std::runtime_error("boom");
    if (mode == Mode::ThrowsOther)
        throw 42;
}

// A service directory open for registration and lookup, its own logger silent.
inline std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> makeDirectory() {
    auto directory = std::make_shared<DidaruzuDovodoro::ServiceDirectoryV1Impl>(
        DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME,
        std::make_shared<testsupport::SilentLoggerRegistry>());
    directory->allowModuleServiceRegistration();
    directory->allowModuleServiceLookup();
    return directory;
}

// A management-service callback that ignores every completion.
class NullMgmtCallback : public VoiceClientMgmtServiceCallbackV1 {
public:
    void taskListComplete(int32_t, ResponseList) override {}
    void taskPackageComplete(int32_t) override {}
    void operTeamsComplete(int32_t, ResponseList) override {}
    void operListComplete(int32_t, ResponseList) override {}
    void getOperConfigComplete(int32_t, OperConfig, RecentOperators) override {}
    void storeOperConfigComplete(int32_t) override {}
    void templatePackageComplete(int32_t) override {}
    void storeOperTemplateComplete(int32_t) override {}
    void voiceModuleComplete(int32_t, std::shared_ptr<Vextrel::MemoryMappedFileWriter>) override {}
};

// The environment: values from a map, every key asked for recorded.
class FakeEnvironment : public DidaruzuDovodoro::EnvironmentServiceV1 {
public:
    bool getValue(const std::wstring& key, std::wstring& value) override {
        std::lock_guard<std::mutex> lock(mutex);
        asked.push_back(key);
        throwFor(mode);
        const auto it = values.find(key);
        if (it == values.end())
            return false;
        value = it->second;
        return true;
    }
    void getKeys(std::vector<std::wstring>& keys) override {
        keys.clear();
        for (const auto& [key, value] : values)
            keys.push_back(key);
    }
    void set(const std::wstring& key, const std::wstring& value) {
        std::lock_guard<std::mutex> lock(mutex);
        values[key] = value;
    }

    std::mutex mutex;
    std::map<std::wstring, std::wstring> values;
    std::vector<std::wstring> asked;
    Mode mode = Mode::Normal;
};

// A new record made current, whose module logger and "FLDBUG" logger are the two given.
inline std::shared_ptr<VextrelApplication::ApiInterface>
makeCurrentRecord(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                  std::shared_ptr<DidaruzuDovodoro::Logger> fieldDebug) {
    auto record = std::make_shared<VextrelApplication::ApiInterface>();
    record->logger = std::move(logger);
    record->fieldDebugLogger = std::move(fieldDebug);
    VextrelApplication::setCurrentApiInterface(record);
    return record;
}

// A fresh record made current for the test, with a module logger and a "FLDBUG" logger that
// capture their lines. The record is released when the test ends.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override { record = makeCurrentRecord(logger, fieldDebug); }
    void TearDown() override { QXLD_releaseApiInterface(); }

    // Applies the case: no record, or the service entry left empty (the caller fills it otherwise).
    void releaseRecord() { QXLD_releaseApiInterface(); }

    // Applies the mode to a fake and its entry: without record, the entry left empty (Missing), or
    // the entry set to the fake, which answers or throws as the mode says.
    template <class Entry, class Fake>
    void install(Mode mode, Entry& entry, const std::shared_ptr<Fake>& fake) {
        fake->mode = mode;
        if (mode == Mode::NoRecord)
            releaseRecord();
        else if (mode != Mode::Missing)
            entry = fake;
    }
    void useEnvironment(Mode mode) { install(mode, record->environmentService, environment); }

    // The lines a failure mode must leave on the module logger besides the family's own.
    void expectFailureLines(Mode mode, const std::wstring& function) {
        SCOPED_TRACE(modeName(mode));
        if (mode == Mode::ThrowsStd) {
            EXPECT_EQ(1u, logger->count(DidaruzuDovodoro::LOG_LEVEL_ERROR, function + L" exception: boom"))
                << logger->dump();
        } else if (mode == Mode::ThrowsOther) {
            EXPECT_EQ(1u, logger->countContaining(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                                                  L"QXLD unknown exception. Line:"))
                << logger->dump();
        } else if (mode == Mode::NoRecord) {
            EXPECT_EQ(0u, logger->size()) << logger->dump();
        }
    }

    std::shared_ptr<testsupport::CapturingLogger> logger = platformtest::makeModuleLogger();
    std::shared_ptr<testsupport::CapturingLogger> fieldDebug = platformtest::makeFieldDebugLogger();
    std::shared_ptr<FakeEnvironment> environment = std::make_shared<FakeEnvironment>();
    std::shared_ptr<VextrelApplication::ApiInterface> record;
};

} // namespace bridgetest
