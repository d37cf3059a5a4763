// Transfer-host replies: the first byte picks the parser, the rest is the host's bytes, fed in
// pieces whose sizes come from the input too. No parser may read past its input, the LUT writers
// never get more bytes than came in (plus the one LF an ending adds), and results stay in range.
#include "lib_vextrel/COMMworkers/TransferReply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Vextrel::CommWorkers;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0: {
        const int port = parseNegotiatedPort(bytes.data(), bytes.size());
        if (!(port == -308 || port == -310 || port == -311 || (port >= 1 && port <= 65534)))
            std::abort();
        const int confirm = parseConfirmationByte(bytes);
        if (confirm < -1 || confirm > 256)
            std::abort();
        break;
    }
    case 1: {
        std::string delimiters, substitutes;
        if (parseLutDelimiters(bytes, &delimiters, &substitutes) &&
            (delimiters.empty() || (substitutes.size() != 1 && substitutes.size() != delimiters.size())))
            std::abort();
        break;
    }
    case 2: {
        // Substitution setting from the first bytes, the answer from the rest.
        const size_t cut = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % (bytes.size() + 1);
        std::string delimiters, substitutes;
        parseLutDelimiters(bytes.substr(0, cut), &delimiters, &substitutes);
        LutAnswer answer(delimiters, substitutes);
        size_t written = 0, offset = cut;
        while (offset < bytes.size() && !answer.complete()) {
            const size_t piece = 1 + static_cast<unsigned char>(bytes[offset]) % 64;
            const size_t count = std::min(piece, bytes.size() - offset);
            size_t consumed = 0;
            answer.feed(
                bytes.data() + offset, count,
                [&](const char*, size_t n) {
                    written += n;
                    return true;
                },
                &consumed);
            if (consumed > count)
                std::abort();
            offset += count;
        }
        if (written + answer.pending().size() > bytes.size() - cut + 1)
            std::abort();
        break;
    }
    default: {
        ContinuousLutAnswer answer;
        size_t written = 0, offset = 0;
        while (offset < bytes.size()) {
            const size_t count =
                std::min<size_t>(1 + static_cast<unsigned char>(bytes[offset]) % 32, bytes.size() - offset);
            const auto step = answer.feed(bytes.data() + offset, count, [&](const char*, size_t n) {
                written += n;
                return true;
            });
            offset += count;
            if (step != ContinuousLutAnswer::Step::More)
                break;
        }
        if (written > offset + 1)
            std::abort();
        break;
    }
    }
    return 0;
}
