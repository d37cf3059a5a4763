// The device-data (1015) reader of the voice-client utilities: any bytes as a message's body. Only
// a body of the record's size is kept, under the number its first word holds; a text never holds
// more than its field's characters, however the bytes end; completing the message empties the
// table.
#include "LoadableModules/VextrelIPM/VoiceClient/Utilities/VoiceClientUtilitiesImpl.h"
#include "testing/support/TestDataRoot.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Markers around a text while forced text-to-speech is on ("<NORP>", "</NORP>").
constexpr std::size_t MARKER_CHARS = 13;
constexpr std::size_t TEXT_CHARS = 256;

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "device message: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static testsupport::TestDataRoot root;
    static VoiceClientUtilitiesImpl utilities(nullptr);
    static int reports = 0;
    static const bool hooked = [] {
        utilities.setDeviceMessageStatusReporter([](const std::string&, int32_t) { ++reports; });
        return true;
    }();
    (void)hooked;

    const std::string body(reinterpret_cast<const char*>(data), size);
    int32_t number = 0;
    std::wstring text;
    utilities.decodeDeviceMessage(body, number, text);
    require(text.size() <= TEXT_CHARS + MARKER_CHARS, "a text longer than its field");

    const PMS_MSG_HEADER header{0xFFFE, 1, 1015, 0, static_cast<uint16_t>(std::min<size_t>(size, 0xFFFF))};
    const bool kept = utilities.storeDeviceMessage(&header, size ? data : nullptr);
    require(kept == (size == VoiceClientUtilitiesImpl::DEVICE_MESSAGE_RECORD_SIZE),
            "kept a body of another size");
    const auto messages = utilities.getDeviceMessages();
    require(messages->size() == (kept ? 1u : 0u), "the table holds another count");
    if (kept) {
        int32_t first = 0;
        std::memcpy(&first, data, sizeof first);
        require(messages->front().first == first, "kept under another number");
        require(messages->front().second == text, "the kept text differs from the decoded one");
        const int before = reports;
        utilities.completeDeviceMessage(first, true);
        require(reports == before + 1, "completing did not report once");
    }
    require(utilities.getDeviceMessages()->empty(), "the table keeps a completed message");
    return 0;
}
