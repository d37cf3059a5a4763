// A private data root for a host run by the tests of bvtask: the embedded default with the
// build's module archives and sample packages, a module list of the test's, and the file audio
// backend writing "out.wav" in the root.
#pragma once

#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace bvtasktest {

class SampleDataRoot {
public:
    SampleDataRoot(const std::string& stem, const std::string& moduleList) : m_root({.stem = stem}) {
        const std::string& folder = m_root.folder();
        ::setenv("BRONTHEIM_WAVE_DEVICE", ("file:out=" + folder + "out.wav,pace=fast").c_str(), 1);
        namespace fs = std::filesystem;
        fs::copy(SOURCE_DATA_DIR, folder, fs::copy_options::recursive);
        fs::copy(BUILD_DATA_DIR, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        setModuleList(moduleList);
    }

    void setModuleList(const std::string& moduleList) {
        testsupport::writeFile(folder() + "Bin/module.conf", moduleList);
    }
    // Ends with '/'.
    const std::string& folder() const { return m_root.folder(); }

private:
    testsupport::TestDataRoot m_root;
};

} // namespace bvtasktest
