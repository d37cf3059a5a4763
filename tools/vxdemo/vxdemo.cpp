// vxdemo: starts the host's services and modules as the host does and shows the voice-client
// module at work through its C functions only: a prompt spoken with QXLD_TtsSay, input audio
// reaching a C callback and handed back, two threads exchanging PMS messages, and
// QXLD_RequestPlatformShutdown stopping the host.
#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "Main/Host/PlatformObjects.h"
#include "Main/Host/ProgramFiles.h"
#include "lib_vextrel/platform/Pms.h"
#include "tools/support/CommandLine.h"
#include "tools/support/ToolSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

using namespace DidaruzuDovodoro;

namespace {

constexpr const wchar_t* MODULE_LIBRARY = L"NUVOM_VextrelIPM.so";
// The name the host's services in vxdemo know it by: its log and audio output are its own.
constexpr const wchar_t* TOOL_NAME = L"vxdemo";
constexpr uint16_t PING = 1;
constexpr uint16_t PONG = 2;
constexpr int EXCHANGES = 5;

// The module's C functions, looked up in the library the host loaded.
struct Bridge {
    int (*ttsSay)(const wchar_t*, unsigned int, const void*) = nullptr;
    int (*ttsRegisterCallbackFunctions)(void (*)(int32_t), void (*)(const unsigned char*, int32_t, int32_t),
                                        void (*)(int32_t)) = nullptr;
    bool (*audioOutputSubmit)(const void*, unsigned long) = nullptr;
    int (*audioOutputIsPending)() = nullptr;
    void (*refreshSamplingFrequency)() = nullptr;
    void (*promptStart)() = nullptr;
    void (*promptEnd)() = nullptr;
    bool (*audioInputConfigure)() = nullptr;
    bool (*audioInputStart)() = nullptr;
    bool (*audioInputStop)() = nullptr;
    void (*setupAudioInputNotification)(void (*)(void*, uint32_t, uint32_t, uint32_t)) = nullptr;
    void (*returnInputBuffer)(const void*, int) = nullptr;
    void (*requestPlatformShutdown)() = nullptr;
    PMS_STATUS (*pmsConnect)(const char*, uint16_t, uint16_t*) = nullptr;
    PMS_STATUS (*pmsGetIdFromName)(const char*, uint16_t*) = nullptr;
    PMS_STATUS (*pmsSend)(uint16_t, uint16_t, uint16_t, const void*, uint16_t, uint16_t) = nullptr;
    PMS_STATUS (*pmsReceive)(uint16_t, PMS_MSG_HEADER*, void*, uint32_t) = nullptr;
    PMS_STATUS (*pmsDisconnect)(uint16_t) = nullptr;
};

template <class F> bool resolve(OSIL::DynamicLibrary& library, const char* name, F*& function) {
    function = library.findSymbolAs<F>(name);
    if (!function)
        std::fprintf(stderr, "vxdemo: the module has no %s\n", name);
    return function != nullptr;
}

// True when every lookup found its symbol; the lookups are all made first, so that each missing
// symbol is reported and each found one set.
bool allFound(std::initializer_list<bool> found) {
    return std::all_of(found.begin(), found.end(), [](bool f) { return f; });
}

class NamedThread : public OSIL::Thread {
public:
    NamedThread(const std::string& name, std::function<void()> body) : Thread(nullptr, name) {
        setBody([body = std::move(body)] {
            body();
            return 0u;
        });
        resume();
    }

protected:
    uint32_t run() override { return 0; }
};

// --- prompt ---------------------------------------------------------------------------------

// Where results go: the standard output vxdemo was given; the host's own console lines go to
// standard error (tools::keepResultsApart).
FILE* g_results = stdout;

const Bridge* g_bridge = nullptr;
std::atomic<uint64_t> g_submitted{0};
std::atomic<bool> g_submitFailed{false};

// Waits (bounded) until the output has fewer buffers queued than before.
void waitForOutputRoom(int pendingBefore) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_bridge->audioOutputIsPending() >= pendingBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The speech callbacks, as the terminal library's speech output installs them: each PCM buffer
// goes to the output stream in packet-sized pieces, on the synthesis thread.
void initPutSound(int32_t) {}
void putSound(const unsigned char* buffer, int32_t byteCount, int32_t) {
    constexpr int32_t PIECE = 1024;
    for (int32_t offset = 0; buffer && offset < byteCount; offset += PIECE) {
        const int32_t length = std::min(PIECE, byteCount - offset);
        bool queued = g_bridge->audioOutputSubmit(buffer + offset, static_cast<unsigned long>(length));
        if (!queued) {
            waitForOutputRoom(g_bridge->audioOutputIsPending());
            queued = g_bridge->audioOutputSubmit(buffer + offset, static_cast<unsigned long>(length));
        }
        if (!queued) {
            g_submitFailed = true;
            return;
        }
        g_submitted += static_cast<uint64_t>(length);
    }
}
void reportEvent(int32_t) {}

bool showPrompt(const Bridge& bridge) {
    g_bridge = &bridge;
    if (bridge.ttsRegisterCallbackFunctions(initPutSound, putSound, reportEvent) != 0)
        std::fprintf(g_results, "tts: the speech callbacks were not registered\n");
    bridge.refreshSamplingFrequency();
    bridge.promptStart();
    const int said = bridge.ttsSay(L"Voice client ready. Pick three from slot twelve.", 0, nullptr);
    waitForOutputRoom(1);
    bridge.promptEnd();
    std::fprintf(g_results, "tts: QXLD_TtsSay answered %d, %llu bytes of speech went to the audio output\n",
                 said, static_cast<unsigned long long>(g_submitted.load()));
    return said == 1 && g_submitted > 0 && !g_submitFailed;
}

// --- input audio ------------------------------------------------------------------------------

std::mutex g_inputMutex;
std::condition_variable g_inputArrived;
uint32_t g_packets = 0;

// Called on the input stream's thread; hands each packet straight back.
void inputCallback(void* data, uint32_t, uint32_t format, uint32_t) {
    g_bridge->returnInputBuffer(data, static_cast<int>(format));
    {
        std::lock_guard<std::mutex> lock(g_inputMutex);
        ++g_packets;
    }
    g_inputArrived.notify_all();
}

bool showInput(const Bridge& bridge, uint32_t wanted) {
    g_bridge = &bridge;
    bridge.setupAudioInputNotification(inputCallback);
    if (bridge.audioInputConfigure)
        bridge.audioInputConfigure();
    if (!bridge.audioInputStart()) {
        std::fprintf(g_results, "input: QXLD_AudioInputStart failed\n");
        bridge.setupAudioInputNotification(nullptr);
        return false;
    }
    bool enough;
    {
        std::unique_lock<std::mutex> lock(g_inputMutex);
        enough = g_inputArrived.wait_for(lock, std::chrono::seconds(10), [&] { return g_packets >= wanted; });
    }
    bridge.audioInputStop();
    bridge.setupAudioInputNotification(nullptr);
    std::lock_guard<std::mutex> lock(g_inputMutex);
    std::fprintf(g_results, "input: %u packets reached the C callback and were handed back\n", g_packets);
    return enough;
}

// --- PMS --------------------------------------------------------------------------------------

bool showPms(const Bridge& bridge) {
    std::atomic<bool> ok{true};
    uint16_t answerer = PMS_INVALID_ID_NUM;
    // The answering thread connects first, so the asking one finds it.
    std::mutex mutex;
    std::condition_variable connected;
    bool ready = false;
    NamedThread answering("vxdemo-answer", [&] {
        uint16_t me = PMS_INVALID_ID_NUM;
        const PMS_STATUS status = bridge.pmsConnect("VXDEMO_ANSWER", 64, &me);
        {
            std::lock_guard<std::mutex> lock(mutex);
            answerer = me;
            ready = true;
        }
        connected.notify_all();
        if (status != PMS_SUCCESS) {
            ok = false;
            return;
        }
        for (int i = 0; i < EXCHANGES; ++i) {
            PMS_MSG_HEADER header{};
            char text[64] = {};
            if (bridge.pmsReceive(me, &header, text, 50) != PMS_SUCCESS || header.msgType != PING) {
                ok = false;
                break;
            }
            std::fprintf(g_results, "pms: VXDEMO_ANSWER got \"%.*s\" from node %u\n", header.dataLen, text,
                         header.srcPmsId);
            const std::string reply = "pong " + std::to_string(i + 1);
            bridge.pmsSend(me, header.srcPmsId, PONG, reply.data(), static_cast<uint16_t>(reply.size()),
                           PMS_PRIORITY_MEDIUM);
        }
        bridge.pmsDisconnect(me);
    });
    NamedThread asking("vxdemo-ask", [&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            connected.wait_for(lock, std::chrono::seconds(5), [&] { return ready; });
        }
        uint16_t me = PMS_INVALID_ID_NUM;
        uint16_t peer = PMS_INVALID_ID_NUM;
        if (bridge.pmsConnect("VXDEMO_ASK", 64, &me) != PMS_SUCCESS ||
            bridge.pmsGetIdFromName("vxdemo_answer", &peer) != PMS_SUCCESS) {
            ok = false;
            return;
        }
        for (int i = 0; i < EXCHANGES; ++i) {
            const std::string text = "ping " + std::to_string(i + 1);
            PMS_MSG_HEADER header{};
            char reply[64] = {};
            if (bridge.pmsSend(me, peer, PING, text.data(), static_cast<uint16_t>(text.size()),
                               PMS_PRIORITY_MEDIUM) != PMS_SUCCESS ||
                bridge.pmsReceive(me, &header, reply, 50) != PMS_SUCCESS || header.msgType != PONG) {
                ok = false;
                break;
            }
            std::fprintf(g_results, "pms: VXDEMO_ASK got \"%.*s\"\n", header.dataLen, reply);
        }
        bridge.pmsDisconnect(me);
    });
    asking.join();
    answering.join();
    (void)answerer;
    return ok;
}

const tools::CommandLine COMMAND_LINE(
    "vxdemo",
    "usage: vxdemo [--input FILE]\n"
    "Starts the host's modules (<data root>Bin/module.conf, which must list NUVOM_VextrelIPM) and\n"
    "shows the voice-client module through its C functions: a prompt spoken with QXLD_TtsSay into\n"
    "the audio output; input audio reaching a C callback and handed back (with --input, read from\n"
    "FILE on the file backend: a 16-bit mono WAV of the input rate, or raw 16-bit PCM); two threads\n"
    "exchanging PMS messages; and QXLD_RequestPlatformShutdown stopping the host. Unless\n"
    "$BRONTHEIM_WAVE_DEVICE names a device, the audio goes to <data root>Audio/vxdemo.wav (never to\n"
    "the host's waveout.wav), the log to <data root>Log/vxdemo.log.\n"
    "Exit codes: 0 every part shown, 1 a part failed, 2 usage.\n");

} // namespace

int main(int argc, char** argv) {
    std::string input;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (const std::optional<int> answered = COMMAND_LINE.answer(arg))
            return *answered;
        if (arg != "--input")
            return tools::looksLikeOption(arg) ? COMMAND_LINE.unknownOption(arg)
                                               : COMMAND_LINE.unexpectedArgument(arg);
        if (i + 1 >= argc)
            return COMMAND_LINE.missingValue(arg);
        input = argv[++i];
    }
    g_results = tools::keepResultsApart();
    OSIL::EventHandle shutdownEvent = OSIL::createNamedShutdownEvent(0);
    if (!shutdownEvent) {
        std::fputs("vxdemo: cannot create the shutdown event\n", stderr);
        return 1;
    }
    int failures = 0;
    try {
        if (!input.empty()) {
            // The audio layer reads its device from the environment when it first opens one; with
            // none named, the input joins the default output, vxdemo's own file.
            const char* configured = std::getenv("BRONTHEIM_WAVE_DEVICE");
            std::string device = configured && *configured
                                     ? configured
                                     : "file:out=" + OSIL::narrow(ownAudioOutputPath(TOOL_NAME));
            device += (device.find(':') == std::string::npos ? ":in=" : ",in=") + input;
            ::setenv("BRONTHEIM_WAVE_DEVICE", device.c_str(), 1);
        }
        PlatformObjects host(TOOL_NAME);
        OSIL::DynamicLibrary library;
        if (!library.open(OSIL::getExeDirectory() + MODULE_LIBRARY))
            throw std::runtime_error("cannot open the module library: " + OSIL::narrow(library.errorText()));
        Bridge bridge;
        const bool pms = allFound({resolve(library, "PMS_connect", bridge.pmsConnect),
                                   resolve(library, "PMS_getIdFromName", bridge.pmsGetIdFromName),
                                   resolve(library, "PMS_send", bridge.pmsSend),
                                   resolve(library, "PMS_receive", bridge.pmsReceive),
                                   resolve(library, "PMS_disconnect", bridge.pmsDisconnect)});
        const bool tts = allFound(
            {resolve(library, "QXLD_TtsSay", bridge.ttsSay),
             resolve(library, "QXLD_TtsRegisterCallbackFunctions", bridge.ttsRegisterCallbackFunctions),
             resolve(library, "QXLD_AudioOutputSubmitBuffer", bridge.audioOutputSubmit),
             resolve(library, "QXLD_AudioOutputIsPending", bridge.audioOutputIsPending),
             resolve(library, "QXLD_RefreshSamplingFrequency", bridge.refreshSamplingFrequency),
             resolve(library, "QXLD_AudioOutputNotifyPromptStart", bridge.promptStart),
             resolve(library, "QXLD_AudioOutputNotifyPromptEnd", bridge.promptEnd)});
        const bool audio = allFound(
            {resolve(library, "QXLD_AudioInputStart", bridge.audioInputStart),
             resolve(library, "QXLD_AudioInputStop", bridge.audioInputStop),
             resolve(library, "QXLD_SetupAudioInputNotification", bridge.setupAudioInputNotification),
             resolve(library, "QXLD_ReturnInputBuffer", bridge.returnInputBuffer)});
        bridge.audioInputConfigure = library.findSymbolAs<bool()>("QXLD_AudioInputConfigure");
        const bool shutdown =
            resolve(library, "QXLD_RequestPlatformShutdown", bridge.requestPlatformShutdown);

        if (tts)
            failures += !showPrompt(bridge);
        else
            ++failures;
        if (audio)
            failures += !showInput(bridge, input.empty() ? 1 : 10);
        else
            ++failures;
        if (pms) {
            const bool exchanged = showPms(bridge);
            std::fprintf(g_results, "pms: %s\n",
                         exchanged ? "both threads exchanged their messages" : "the exchange failed");
            failures += !exchanged;
        } else {
            ++failures;
        }
        if (shutdown) {
            bridge.requestPlatformShutdown();
            const bool stopped = shutdownEvent->waitFor(10000);
            std::fprintf(g_results, "shutdown: %s\n",
                         stopped ? "QXLD_RequestPlatformShutdown signalled the host's shutdown"
                                 : "no shutdown request within 10 s");
            failures += !stopped;
        } else {
            ++failures;
        }
        library.close();
    } catch (const std::exception& e) {
        std::fputs(startupFailureReport("vxdemo", e.what()).c_str(), stderr);
        return 1;
    }
    std::fprintf(g_results, "host: stopped\n");
    return failures == 0 ? 0 : 1;
}
