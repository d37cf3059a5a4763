// Remote-control commands as a peer sends them: the frame after its first byte, then every
// parameter layout over the parameters it carried. Lengths never exceed what was sent.
#include "lib_vextrel/REMOTEthreads/REMOTE.h"
#include "lib_vextrel/REMOTEthreads/RemoteCommandParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Vextrel::Remote;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // As the terminal reads a connection: an optional secret, then the command.
    MemorySource source(data + 1, size - 1);
    uint8_t first = data[0];
    if (first == CREDENTIAL_MARK) {
        const auto secret = readCredential(source);
        if (!secret)
            return 0;
        if (secret->size() + 2 > size)
            std::abort();
        if (!source.read(&first, 1))
            return 0;
    }
    Command command;
    if (readCommand(first, source, command) != ReadResult::Complete)
        return 0;
    if (command.parameters.size() > size)
        std::abort();
    if (command.kind == Command::Kind::Short && command.parameters.size() != command.announcedLength)
        std::abort();
    PmsInjection injection;
    for (bool withFlag : {false, true}) {
        if (parsePmsInjection(command.parameters, withFlag, injection) == PmsParseError::None &&
            (injection.destination.size() > MAX_NODE_NAME || injection.source.size() > MAX_NODE_NAME ||
             injection.data.size() > 255 || injection.data.size() > command.parameters.size()))
            std::abort();
    }
    TestHookCall call;
    for (int type = 0; type < 4; ++type) {
        if (parseTestHook(command.parameters, type, call) == TestHookError::None &&
            ((type == 0 && call.data.size() != 1) || call.feature.size() > MAX_FEATURE_NAME))
            std::abort();
    }
    CiaTarget target;
    parseCiaTarget(command.parameters, target);
    std::string name, value;
    parseNameValue(command.parameters, name, value);
    uint32_t number = 0;
    parseResource(command.parameters, name, number);
    if (command.parameters.size() >= 4)
        bigEndianFloat(command.parameters.data());
    std::wstring text(command.parameters.begin(), command.parameters.end());
    if (splitVocabulary(text).empty())
        std::abort();
    return 0;
}
