// The console's request framing: a message that arrives in chunks is judged complete exactly
// when a fresh framer judges the whole received text complete. The first byte chooses the
// chunk size.
#include "Farwarden/JsonRpcSvc.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t chunk = 1 + data[0] % 32;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    JsonMessageFramer framer;
    std::string message;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        message += bytes.substr(at, chunk);
        const bool complete = framer.scan(message);
        JsonMessageFramer fresh;
        if (complete != fresh.scan(message))
            std::abort();
        if (complete) {
            framer.reset();
            message.clear();
        }
    }
    return 0;
}
