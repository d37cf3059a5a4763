// The recognizer's file interface for fuzz programs: streams are read as they are, and the one
// file that can be opened for reading is the fuzz input (set by the caller) as a memory stream.
#pragma once

#include "lib_vextrel/recognit/base/HostInterfaces.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace fuzzhost {

class FuzzFileIO : public Recognizer::RecognizerFileIOInterface {
public:
    // The bytes open() serves until the next call; none: open() fails.
    void serve(const uint8_t* data, size_t size) {
        data_ = data;
        size_ = size;
    }
    bool read(FILE* file, void* buffer, uint32_t bytes, uint32_t& got) override {
        got = static_cast<uint32_t>(fread(buffer, 1, bytes, file));
        return got == bytes;
    }
    bool write(FILE*, const void*, uint32_t, uint32_t& written) override {
        written = 0;
        return false;
    }
    bool close(FILE* file) override { return fclose(file) == 0; }
    bool exists(const char*, bool) override { return false; }
    bool deleteMatching(const char*, bool) override { return false; }
    void encodeName(char*, const char*, uint32_t& size) override { size = 0; }
    void decodeName(char*, const char*, uint32_t& size) override { size = 0; }
    bool rename(const char*, const char*, bool) override { return false; }
    bool remove(const char*, bool) override { return false; }
    FILE* open(const char*, const char* mode, bool) override {
        if (!data_ || size_ == 0 || mode[0] != 'r')
            return nullptr;
        return fmemopen(const_cast<uint8_t*>(data_), size_, "rb");
    }
    uint32_t getSize(const char*, bool) override { return static_cast<uint32_t>(size_); }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace fuzzhost
