// A record that a writer stores piece by piece: the pieces back to back are its file image.
#pragma once

#include <stdint.h>

namespace RECOG {
namespace PERSIST {

class RecordReader {
public:
    virtual ~RecordReader() = default;
    virtual const char* getRecordName() const = 0;
    virtual uint32_t getPieceCount() const = 0;
    // 0 for i out of range.
    virtual uint32_t getPieceSize(uint32_t i) const = 0;
    // Null for i out of range.
    virtual const void* getPiece(uint32_t i) const = 0;
};

} // namespace PERSIST
} // namespace RECOG
