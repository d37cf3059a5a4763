// The scripting server's request framing: the same bytes arriving in chunks of the size the first
// byte chooses give the same requests as arriving whole, each request's braces balance, and what
// is held never passes the limit by more than one chunk.
#include "DidaruzuDovodoro/SystemInterfaceLayer/BraceBalance.h"
#include "LoadableModules/ScriptingInterface/server/RequestFramer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using ScriptingInterface::RequestFramer;

std::vector<std::string> frame(const std::string& bytes, size_t chunk) {
    RequestFramer framer;
    std::vector<std::string> requests;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        const size_t length = bytes.size() - at < chunk ? bytes.size() - at : chunk;
        framer.append(bytes.data() + at, length);
        if (framer.size() > RequestFramer::MAX_REQUEST_BYTES + chunk)
            std::abort();
        std::string request;
        while (framer.takeRequest(request))
            requests.push_back(request);
    }
    return requests;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t chunk = 1 + data[0] % 64;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::vector<std::string> whole = frame(bytes, bytes.size() + 1);
    if (frame(bytes, chunk) != whole)
        std::abort();
    // A request ends at its first zero byte; without zero bytes every request balances.
    const bool hasZero = bytes.find('\0') != std::string::npos;
    for (const std::string& request : whole) {
        if (request.find('\0') != std::string::npos)
            std::abort();
        DidaruzuDovodoro::OSIL::BraceBalance braces;
        for (char c : request)
            braces.feed(c);
        if (!hasZero && !braces.balanced())
            std::abort();
    }
    return 0;
}
