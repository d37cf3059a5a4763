// A load-voice-module action item as it reaches the dialogue: where the module is, its size, MD5
// and file name, and the load status code the dialogue reports back for the server's action queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace Vextrel {

class LoadVoiceModuleActionItem {
public:
    LoadVoiceModuleActionItem(std::string url, int32_t size, std::string md5, std::string fileName)
        : m_url(std::move(url)), m_size(size), m_md5(std::move(md5)), m_fileName(std::move(fileName)) {}

    // UTF-8 texts.
    std::string getUrl() const { return m_url; }
    int32_t getSize() const { return m_size; }
    std::string getMd5() const { return m_md5; }
    std::string getFileName() const { return m_fileName; }

    // The dialogue's load status code (56 canceled, 83 holding, 84 in progress, 85 completed, any
    // other failed); -1 until one is reported. Set on the dialogue's thread, read on the service's.
    void setStatus(int32_t status) { m_loadStatus.store(status); }
    int32_t getLoadStatus() const { return m_loadStatus.load(); }

private:
    const std::string m_url;
    const int32_t m_size;
    const std::string m_md5;
    const std::string m_fileName;
    std::atomic<int32_t> m_loadStatus{-1};
};

} // namespace Vextrel
