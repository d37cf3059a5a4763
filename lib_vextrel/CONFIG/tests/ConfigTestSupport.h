// Test support of the configuration family: a platform record whose FLDBUG logger captures the
// library's log lines, and a configuration manager emptied for every test.
#pragma once

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/platform/testsupport/PlatformTestSupport.h"

#include <string>
#include <vector>

namespace configtest {

// On a platform test fixture (platformtest::PlatformTest, or the bridge's BridgeTest where a test
// drives the record itself).
template <class Platform> class ConfigTestOn : public Platform {
protected:
    void SetUp() override {
        Platform::SetUp();
        getConfigMgr()->deleteAllSources();
    }

    // One value into one source, as the manager stores it.
    static void put(int source, const std::wstring& name, const std::wstring& value) {
        const int32_t status = getConfigMgr()->setParamValue(source, name, value);
        ASSERT_TRUE(status == PARAM_ADDED || status == PARAM_UPDATED) << status;
    }
    // The value of one source, "<missing>" when it lacks it.
    static std::wstring stored(int source, const std::wstring& name) {
        std::wstring value;
        if (getConfigMgr()->getStringParamFromSource(name, source, value) != CONFIG_SUCCESS)
            return L"<missing>";
        return value;
    }
    // The FLDBUG lines so far, as the platform log got them.
    std::vector<std::wstring> debugLines() const {
        return this->fieldDebug->texts(DidaruzuDovodoro::LOG_LEVEL_INFO);
    }
    size_t debugLinesHolding(const std::wstring& fragment) const { return this->fieldDebug->count(fragment); }
};

class ConfigTest : public ConfigTestOn<platformtest::PlatformTest> {};

} // namespace configtest
