// Stand-in of the terminal library's system-audio helper.
#include "LoadableModules/VextrelIPM/standin/TerminalLibrary.h"

#include "DidaruzuDovodoro/Audio/AudioPacket.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioInput.h"
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"

#include <string>

using VextrelApplication::standin::logLine;
using VextrelApplication::standin::record;

extern "C" {

void SYSAUDIO_audioInputCallback(void* data, uint32_t length, uint32_t format, uint32_t packetWord) {
    (void)packetWord;
    record("SYSAUDIO_audioInputCallback",
           L"format=" + std::to_wstring(format) + L" length=" + std::to_wstring(length));
    if (format == 0)
        OSIL_ASSERT(length == sizeof(SYSAUDIO_AUDIO_RAW_DATA));
    else if (format == 1)
        OSIL_ASSERT(length == sizeof(SYSAUDIO_AUDIO_FEATURE_DATA));
    // Another format is handed back at once; so is every buffer, the helper having no client.
    QXLD_ReturnInputBuffer(data, static_cast<int>(format));
}

void SYSAUDIO_shutdown(void) {
    record("SYSAUDIO_shutdown");
    QXLD_SetupAudioInputNotification(nullptr);
}

} // extern "C"
