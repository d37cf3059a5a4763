// The folder of this user's run-time objects: the named events and the single-instance locks.
// Only its owner may create names in it, so another local user can neither plant an object
// under a predictable name nor take one away.
#pragma once

#include <string>

namespace DidaruzuDovodoro::OSIL {

// Where the run-time folder lies: $XDG_RUNTIME_DIR/brontheim when that variable is an absolute
// path naming this user's own folder (a folder, not a symbolic link, owned by this user, with no
// permission for its group or others), else the data root's "run" folder (DataRoot.h); without a
// trailing '/', empty when neither is known. Another $XDG_RUNTIME_DIR (a shared sticky folder,
// where any user could make "brontheim" first) is passed over, and note says so for one INFO
// line of the caller: "$XDG_RUNTIME_DIR /tmp is passed over: it is open to its group or others
// (mode 1777); the run-time folder is <data root>run". The folder itself is not checked here.
struct RuntimeFolderPlace {
    std::string path;
    // Why $XDG_RUNTIME_DIR was passed over ("it is a symbolic link"); empty when used or unset.
    std::string passedOver;
    // The sentence above; empty when passedOver is.
    std::string note;
};
RuntimeFolderPlace runtimeFolderPlace();
// runtimeFolderPlace().path.
std::string runtimeFolderPath();

// The run-time folder, checked and open for the *at functions; or why it cannot be used.
class RuntimeFolder {
public:
    // Opens the folder of runtimeFolderPath(); a missing one is made first (mode 0700, with its
    // missing parents) when create is set. Refused: a symbolic link, not a folder, a folder of
    // another user, or one that its group or others may access (any of the mode bits 077).
    static RuntimeFolder open(bool create);

    RuntimeFolder(RuntimeFolder&& other) noexcept;
    RuntimeFolder& operator=(RuntimeFolder&& other) noexcept;
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;
    ~RuntimeFolder();

    explicit operator bool() const { return m_descriptor >= 0; }
    // The open folder (close-on-exec); -1 when refused. It stays owned by this object.
    int descriptor() const { return m_descriptor; }
    const std::string& path() const { return m_path; }
    // The errno of a refusal (ENOENT missing or unknown, ELOOP a symbolic link, ENOTDIR not a
    // folder, EACCES another owner or too open, else the system's); 0 when open.
    int error() const { return m_error; }
    // "the run-time folder <path> <why>", for a message; empty when open.
    const std::string& failure() const { return m_failure; }

private:
    RuntimeFolder() = default;
    RuntimeFolder& refuse(int error, const std::string& why);

    int m_descriptor = -1;
    int m_error = 0;
    std::string m_path;
    std::string m_failure;
};

} // namespace DidaruzuDovodoro::OSIL
