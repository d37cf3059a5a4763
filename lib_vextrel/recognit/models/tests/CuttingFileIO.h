// A file interface that stands for a power cut: it forwards to the real one until a given number
// of changes (replace, remove, rename) were made, then makes none (each fails), as a program
// killed at that moment would. It records the names it changed or was asked to change.
#pragma once

#include "lib_vextrel/recognit/base/HostInterfaces.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace modeltest {

class CuttingFileIO : public Recognizer::RecognizerFileIOInterface {
public:
    CuttingFileIO(std::shared_ptr<Recognizer::RecognizerFileIOInterface> real, uint32_t changesBeforeCut)
        : m_real(std::move(real)), m_left(changesBeforeCut) {}

    // "replace NAME", "remove NAME", "rename NAME": every change asked for, made or not.
    std::vector<std::string> asked;
    bool cut() const { return m_cut; }

    bool read(FILE* file, void* buffer, uint32_t bytes, uint32_t& got) override {
        return m_real->read(file, buffer, bytes, got);
    }
    bool write(FILE* file, const void* buffer, uint32_t bytes, uint32_t& written) override {
        return m_real->write(file, buffer, bytes, written);
    }
    bool close(FILE* file) override { return m_real->close(file); }
    bool exists(const char* name, bool persistent) override { return m_real->exists(name, persistent); }
    bool deleteMatching(const char* pattern, bool persistent) override {
        return change("deleteMatching", pattern) && m_real->deleteMatching(pattern, persistent);
    }
    void encodeName(char* out, const char* in, uint32_t& size) override { m_real->encodeName(out, in, size); }
    void decodeName(char* out, const char* in, uint32_t& size) override { m_real->decodeName(out, in, size); }
    bool rename(const char* oldName, const char* newName, bool persistent) override {
        return change("rename", oldName) && m_real->rename(oldName, newName, persistent);
    }
    bool remove(const char* name, bool persistent) override {
        return change("remove", name) && m_real->remove(name, persistent);
    }
    // Writing opens change the file too: they count as changes.
    FILE* open(const char* name, const char* mode, bool persistent) override {
        if (mode != nullptr && mode[0] != 'r' && !change("open", name))
            return nullptr;
        return m_real->open(name, mode, persistent);
    }
    uint32_t getSize(const char* name, bool persistent) override { return m_real->getSize(name, persistent); }
    bool replace(const char* name, const void* bytes, uint32_t size, bool persistent) override {
        return change("replace", name) && m_real->replace(name, bytes, size, persistent);
    }

private:
    bool change(const char* what, const char* name) {
        asked.push_back(std::string(what) + " " + (name != nullptr ? name : ""));
        if (m_left == 0) {
            m_cut = true;
            return false;
        }
        --m_left;
        return true;
    }

    std::shared_ptr<Recognizer::RecognizerFileIOInterface> m_real;
    uint32_t m_left;
    bool m_cut = false;
};

} // namespace modeltest
