// The one writer of a file that arrives (from a peer, a device, a download) or is recorded: the
// bytes go to a temporary file beside the final name, which takes that name only once the file is
// whole, so that a kill, a sender that breaks off or a refused check leaves the earlier file as it
// was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace DidaruzuDovodoro::OSIL {

class IncomingFile {
public:
    struct Options {
        // Permission bits of the new file (the umask applies, as for any created file).
        unsigned mode = 0644;
        // The temporary file's name in the target's folder. Empty: a new ".<name>.<pid>.<n>.tmp" of
        // tempPathBeside, which abandon removes and which a later start removes once its writer is
        // dead. Given ("<name>.part", say): what arrived stays on disk under it when the file is
        // abandoned; an earlier file of that name is replaced when the new one opens.
        std::string keptName;
        // False: commit syncs neither the file nor its folder, for a caller that syncs all it
        // wrote once itself (a bulk unpack).
        bool syncOnCommit = true;
    };

    // Not open.
    IncomingFile() = default;
    // Opens the temporary file beside target, whose folder must exist. Not open on failure, with the
    // OS's reason (on the path that failed) kept as the thread's.
    static IncomingFile create(const std::string& target, const Options& options);
    static IncomingFile create(const std::string& target);
    // The same for name, a single component, in the open folder (the descriptor is duplicated):
    // for a caller that reached the folder by a confined walk.
    static IncomingFile createIn(int folder, const std::string& name, const Options& options);

    IncomingFile(IncomingFile&& other) noexcept;
    IncomingFile& operator=(IncomingFile&& other) noexcept;
    IncomingFile(const IncomingFile&) = delete;
    IncomingFile& operator=(const IncomingFile&) = delete;
    // A file neither committed nor discarded is abandoned.
    ~IncomingFile();

    explicit operator bool() const { return m_fd >= 0; }
    // The temporary file, open for writing: for writers that seek (a header completed at the end).
    int descriptor() const { return m_fd; }
    // The temporary file's path while it is written (its folder as given, then its name).
    const std::string& receivingPath() const { return m_receivingPath; }
    // The name the file takes (its folder as given, then its name).
    const std::string& targetPath() const { return m_targetPath; }

    // Appends all of data at the file's offset; false with the OS's reason kept as the thread's.
    bool write(const void* data, size_t size);

    // The whole file takes the target's name: fsync, close, rename over the target, fsync of the
    // folder. False with the OS's reason kept as the thread's; the target is then unchanged and the
    // written file is abandoned. Not open afterwards either way.
    bool commit();
    // The same, to name (a single component in the target's folder) and only where nothing holds
    // that name yet (a link and an unlink where the file system cannot rename without replacing).
    // False with EEXIST kept as the thread's when the name is taken: the file stays open and
    // whole, for another name; any other failure is as commit's.
    bool commitAsNew(const std::string& name);
    // Refused (a wrong digest): the written file is removed, whatever its name; the target is
    // unchanged.
    void discard();
    // Stopped before the file was whole: a kept name stays with what was written, the swept form is
    // removed; the target is unchanged.
    void abandon();

private:
    // Takes folder (open, owned from here on) and opens the temporary file for name in it.
    static IncomingFile openIn(int folder, const std::string& folderPath, const std::string& name,
                               const Options& options);
    // Syncs and (with close) closes the written file; false, the file abandoned, on failure.
    bool finishWriting(bool close);
    // Once renamed: the folder synced, nothing left to remove.
    void placed();
    void close();

    int m_fd = -1;
    int m_folder = -1;
    std::string m_name;     // the final name in m_folder
    std::string m_tempName; // the temporary file's name in m_folder
    std::string m_receivingPath;
    std::string m_targetPath;
    bool m_kept = false; // the temporary name is a kept one
    bool m_sync = true;
};

} // namespace DidaruzuDovodoro::OSIL
