// Small file helpers of the tests, and a temporary folder removed with its content.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace testsupport {

// The whole file as bytes; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The same as unsigned bytes.
inline std::vector<uint8_t> readFileBytes(const std::string& path) {
    const std::string bytes = readFile(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Replaces the file with the bytes, creating its folder.
inline void writeFile(const std::string& path, const std::string& content) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

// count bytes of a file's content, the same for the same seed.
inline std::string randomBytes(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

inline bool fileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

// The inode of the file (which file a name holds now); 0 when there is none.
inline ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A fresh empty folder "<base><name>/" (base ends with '/'); returns it.
inline std::string makeFreshFolder(const std::string& base, const std::string& name) {
    const std::string folder = base + name + "/";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// A fresh folder below /tmp, removed with its content at the end.
class TempDir {
public:
    explicit TempDir(const std::string& stem = "brontheim-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed for " + pattern);
        m_path = pattern;
        m_text = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The folder without a trailing '/'.
    const std::string& str() const { return m_text; }
    // An entry of the folder, as text.
    std::string operator/(const std::string& name) const { return m_text + "/" + name; }
    // The folder as wide text ending with '/'.
    std::wstring folder() const { return m_path.wstring() + L"/"; }
    // Creates or replaces a symlink in the folder; returns its path.
    std::string link(const std::string& name, const std::string& target) const {
        const std::string path = m_text + "/" + name;
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        std::filesystem::create_symlink(target, path);
        return path;
    }

private:
    std::filesystem::path m_path;
    std::string m_text;
};

} // namespace testsupport
