// Support of the display's tests in the real host: a data root made from the shipped one (the
// repository's data/ and the build's data/), the window backend (GTK on a screen unless the
// fixture chooses the headless one) and the UI driver socket chosen for the host, and a probe
// module that names the device type. A GTK test runs under xvfb-run; without a display it
// skips. Users define HOST_PROGRAM, DEVICE_TYPE_MODULE, SOURCE_DATA_DIR and BUILD_DATA_DIR.
#pragma once

#include "testing/support/HostProcessRig.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace nuvoguitest {

template <class Base = ::testing::Test> class ShippedScreenHost : public Base {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (m_backend == "gtk" && (!display || !*display))
            GTEST_SKIP() << "no display (run under xvfb-run)";
        ::setenv("BRONTHEIM_DISPLAY_BACKEND", m_backend.c_str(), 1);
        ::setenv("BRONTHEIM_UI_DRIVER", socketPath().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("BRONTHEIM_UI_DRIVER");
        ::unsetenv("BRONTHEIM_DISPLAY_BACKEND");
    }

    // The shipped data root; a device type puts the probe that names it first in the module list
    // (nothing in the shipped root names one: the standard frame).
    void makeShippedRoot(const std::string& deviceType) {
        namespace fs = std::filesystem;
        const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
        fs::copy(SOURCE_DATA_DIR, root(), options);
        fs::copy(BUILD_DATA_DIR, root(), options);
        if (deviceType.empty())
            return;
        const std::string list = testsupport::readFile(root() + "Bin/module.conf");
        ASSERT_NE(list.find("\nNUVOM_NuvoGui\n"), std::string::npos) << list;
        testsupport::writeFile(root() + "Bin/module.conf", "DeviceType\n" + list);
        testsupport::writeModuleArchive(root(),
                                        {.name = "DeviceType",
                                         .items = testsupport::moduleConfigItem("Device.Type", deviceType) +
                                                  testsupport::moduleConfigItem("report", report()),
                                         .library = DEVICE_TYPE_MODULE});
    }

    // The host on the root, started and waited for.
    void startHost() {
        host.emplace(HOST_PROGRAM, root());
        host->start({}, [&] { return log(); });
    }

    std::string root() const { return m_root.folder(); }
    std::string report() const { return root() + "probe-report.txt"; }
    std::string socketPath() const { return root() + "ui.sock"; }
    std::string log() const {
        return (host ? host->log() : std::string()) + testsupport::readFile(root() + "host.err");
    }

    // "gtk" or "headless"; set before SetUp.
    std::string m_backend = "gtk";
    testsupport::TestDataRoot m_root{{.stem = "nuvogui-screen-host"}};
    std::optional<testsupport::HostProcessRig> host;
};

} // namespace nuvoguitest
