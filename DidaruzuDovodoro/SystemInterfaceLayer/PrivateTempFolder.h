// A program's private temporary folder for one run, and the removal of those that killed runs left.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace DidaruzuDovodoro::OSIL {

// A new folder "<prefix>-<pid>-XXXXXX" (mode 0700) in $TMPDIR when that is an absolute path, else
// in /tmp; removed with everything in it when the object goes. Before it is made, the folders of
// the same prefix that earlier runs left there when they were killed are removed
// (removeAbandonedTempFolders), as atomic writes do with their temporary files.
class PrivateTempFolder {
public:
    // The prefix names the program (no '/'). Throws std::runtime_error, with the OS's reason, when
    // the folder cannot be made.
    explicit PrivateTempFolder(std::string_view prefix);
    ~PrivateTempFolder();
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

    // Without a trailing separator.
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// The folder PrivateTempFolder makes its folders in: $TMPDIR when absolute, else /tmp; without a
// trailing separator.
std::string privateTempRoot();

// Removes the folders "<prefix>-<pid>-XXXXXX" directly in folder whose process no longer runs:
// only real folders (no links) of this user that its group and others cannot write to. A folder
// whose process runs (of any user) stays, and so does one whose number a later process now holds,
// until that one ends. Returns how many were removed.
size_t removeAbandonedTempFolders(const std::string& folder, std::string_view prefix);

} // namespace DidaruzuDovodoro::OSIL
