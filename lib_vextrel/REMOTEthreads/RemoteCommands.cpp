// The remote-control command tables: single-character commands, short ("_") and long ("-")
// commands, and the connection's bounded reads and replies.
#include "ConfigurationMgr/ConfigLineFormat.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SocketErrors.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CIA/CIA.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/REMOTEthreads/REMOTE.h"
#include "lib_vextrel/REMOTEthreads/RemoteConnection.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/platform/Qxld.h"
#include "lib_vextrel/recognit/decoder/DECODERRESULTS.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"
#include "lib_vextrel/recognit/service/NOISESAMPPROMPT.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace Vextrel::Remote {

using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

namespace {

constexpr int READ_POLL_MS = 10;
constexpr int READ_PAUSE_MS = 100;
constexpr int READ_TRIES = 5;
// A command's fields after its first byte must all arrive within this budget.
constexpr uint64_t COMMAND_BUDGET_MS = 60000;
constexpr int SEND_POLL_MS = 10;
constexpr int SEND_PAUSE_MS = 100;
constexpr int SEND_TRIES = 100;
constexpr uint32_t NON_BUSY_WAIT_SECONDS = 60;
constexpr std::size_t SHORT_TEXT_LIMIT = 255;
constexpr std::size_t VERSION_CAPACITY = 128;
constexpr const char* PROMPT_CHANNEL = "Prompt";
constexpr const char* WRENLET_CHANNEL = "Wrenlet";
constexpr const char* CIA_REMOTE_SERVICE = "17000";

// Polls fd for events together with the stop: 1 ready, 0 time-out, -1 error or stop.
int pollWithStop(int fd, short events, int stopFd, int timeoutMs) {
    pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    int ready = 0;
    do {
        ready = ::poll(fds, stopFd >= 0 ? 2 : 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0 || (stopFd >= 0 && (fds[1].revents & POLLIN)))
        return -1;
    if (ready == 0)
        return 0;
    return (fds[0].revents & (events | POLLHUP | POLLERR)) ? 1 : 0;
}

// Text of the parameters (code page 1252), at most limit characters.
std::wstring parameterText(const std::vector<uint8_t>& parameters, std::size_t limit = SHORT_TEXT_LIMIT) {
    std::size_t end = 0;
    while (end < parameters.size() && end < limit && parameters[end] != 0)
        ++end;
    return widen(std::string(parameters.begin(), parameters.begin() + static_cast<std::ptrdiff_t>(end)),
                 DidaruzuDovodoro::OSIL::CODE_PAGE_WINDOWS_1252);
}

std::string parameterTextUtf8(const std::vector<uint8_t>& parameters) {
    return narrow(parameterText(parameters));
}

// The peer's text as a log line shows it: escaped onto one line and bounded.
std::string logText(const std::wstring& text) {
    return DidaruzuDovodoro::loggablePeerTextUtf8(text);
}
std::string logText(std::string_view utf8) {
    return DidaruzuDovodoro::loggablePeerTextUtf8(utf8);
}

// A command the peer cut short, through the gate of those lines.
template <class... A> void logCutShort(fmt::format_string<A...> format, A&&... args) {
    writeConnectionLine(ConnectionLine::CutShort, fmt::format(format, std::forward<A>(args)...));
}

// The log line, and the same with the tick count first on channel 12.
void logAndTrace(const char* line) {
    FLDBUG_printfA("{}", line);
    SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, WRENLET_CHANNEL, "{}: {}",
                     DidaruzuDovodoro::OSIL::getTickCount(), line);
}

void sendToNode(const Connection& connection, const char* node, uint16_t type, const void* data,
                uint16_t length, uint16_t source) {
    uint16_t id = PMS_INVALID_ID_NUM;
    PMS_STATUS status = SYSMSG_getIdFromName(node, &id);
    if (status != PMS_SUCCESS) {
        FLDBUG_printfA("PMS ERROR {}: PMS_getIdFromName \n", status);
        return;
    }
    status = SYSMSG_send(source == 0 ? connection.node : source, id, type, data, length, PMS_PRIORITY_LOW);
    if (status != PMS_SUCCESS)
        FLDBUG_printfA("REMOTE DETECT -- simulateEvent ERROR {}\n", status);
}

// A button or operation as event control would see it from the hardware.
void simulateEvent(const Connection& connection, uint16_t event) {
    QXLD_waitForNonBusyTerminal(NON_BUSY_WAIT_SECONDS);
    sendToNode(connection, "V_EVCTRL", event, nullptr, 0, 0);
}

void refreshRecognizer() {
    if (RECOG_HANDLE recognizer = RECOG_getRecognizer())
        RECOG_updateCiaSettings(recognizer);
}

void setCiaAudio(bool on) {
    if (on)
        FLDBUG_printfA("REMOTE:  CIA_AUDIO_ENABLE TRUE Simulated.\n");
    else
        FLDBUG_printfA("REMOTE:  CIA_AUDIO_ENABLE FALSE Simulated.\n");
    SYSPARAM_setBool(SysParamBool::Cia_System_AudioEnable, on ? 1 : 0);
}

// Points the diagnostics link at host and service unless it is on already.
void enableCia(const std::string& host, const std::string& service) {
    if (SYSPARAM_boolValue(SysParamBool::Cia_System_Enable)) {
        FLDBUG_printfA("REMOTE:  CIA_ENABLE TRUE Ignored, CIA Already Enabled.\n");
        return;
    }
    FLDBUG_printfA("REMOTE:  CIA_ENABLE TRUE Simulated.\n");
    // The peer passed the remote control's check, so the link may follow it off loopback.
    if (CIA_SetPcTool(host.c_str(), service.c_str()) != 0) {
        FLDBUG_printfA("REMOTE:  CIA_ENABLE refused: no host.\n");
        return;
    }
    SYSPARAM_setBool(SysParamBool::Cia_System_Enable, 1);
}

// ---- single-character commands ----

void runSingle(Connection& connection, const Command& command) {
    switch (command.byte) {
    case '3':
    case 'O':
    case 'o':
        logAndTrace("REMOTE:  Operator Button Pressed.\n");
        simulateEvent(connection, PMS_EVENT_OPERATOR_BUTTON);
        break;
    case '4':
    case 'P':
    case 'p':
        logAndTrace("REMOTE:  GrayUp Button Pressed.\n");
        simulateEvent(connection, PMS_EVENT_PLUS_BUTTON);
        break;
    case '5':
    case 'M':
    case 'm':
        logAndTrace("REMOTE:  GrayDown Button Pressed.\n");
        simulateEvent(connection, PMS_EVENT_MINUS_BUTTON);
        break;
    case '6':
    case 'Y':
    case 'y':
        logAndTrace("REMOTE:  Yellow Button Pressed.\n");
        simulateEvent(connection, PMS_EVENT_YELLOW_BUTTON);
        break;
    case '7': {
        logAndTrace("REMOTE:  Barcode Simulated.\n");
        const uint8_t zeros[2] = {0, 0};
        QXLD_waitForNonBusyTerminal(NON_BUSY_WAIT_SECONDS);
        sendToNode(connection, "V_DIALOG", PMS_MSG_BARCODE_READY, zeros, sizeof zeros, 0);
        break;
    }
    case 'A':
    case 'a':
        setCiaAudio(true);
        refreshRecognizer();
        break;
    case 'Q':
    case 'q':
        setCiaAudio(false);
        refreshRecognizer();
        break;
    case 'C':
    case 'c':
        enableCia(dottedAddress(connection.peerAddress), CIA_REMOTE_SERVICE);
        refreshRecognizer();
        break;
    case 'K':
    case 'k':
        FLDBUG_printfA("REMOTE:  CIA_ENABLE FALSE Simulated.\n");
        SYSPARAM_setBool(SysParamBool::Cia_System_Enable, 0);
        refreshRecognizer();
        break;
    case 'N':
    case 'n':
        COMM_saveNetLog();
        break;
    case 'I':
    case 'i':
        logAndTrace("REMOTE:  Terminal in Charger Simulated.\n");
        QXLD_EnterMaintenanceMode();
        break;
    case 'T':
    case 't':
        logAndTrace("REMOTE:  Terminal out of Charger Simulated.\n");
        QXLD_ExitMaintenanceMode();
        break;
    case 'R':
    case 'r':
        logAndTrace("REMOTE:  Shutting down application\n");
        simulateEvent(connection, PMS_EVENT_SHUTDOWN_BUTTON);
        break;
    case 'S':
    case 's':
        logAndTrace("REMOTE:  Restarting device.\n");
        QXLD_RestartTerminal();
        break;
    case 'U':
    case 'u':
        FLDBUG_writeSnapshot();
        break;
    case 'V':
    case 'v': {
        wchar_t name[FLDBUG_FILE_NAME_LENGTH];
        FLDBUG_buildDebugFileName(name, false);
        QXLD_GenerateSnapshotFile(name);
        break;
    }
    case 'W':
    case 'w':
        if (RECOG_getRecognizer() == nullptr) {
            FLDBUG_printfA("REMOTE:  DECODER_printWeights() FAILED.\n");
        } else {
            DECODER_printWeights(0);
            FLDBUG_printfA("REMOTE:  DECODER_printWeights() Simulated.\n");
        }
        break;
    case '^':
        FLDBUG_printfA("REMOTE:  ^ received.\n");
        break;
    default:
        logUnknownCommand();
        break;
    }
}

// ---- short commands ----

using ShortHandler = void (*)(Connection&, const std::vector<uint8_t>&);

void loadTask(Connection&, const std::vector<uint8_t>& p) {
    const std::string name = parameterTextUtf8(p);
    FLDBUG_printfA("ProcessLoadTask: {}\n", logText(name));
    CONFIG_setParamValueA(CONFIG_SOURCE_UNIT_CFG, "TmgrGroupDefaultTaskName", name.c_str());
    CONFIG_setParamValueA(CONFIG_SOURCE_UNIT_CFG, "TaskToLoadSpokenName", "Recognition Test");
    uint16_t id = PMS_INVALID_ID_NUM;
    if (SYSMSG_getIdFromName("V_DIALOG", &id) != PMS_SUCCESS) {
        FLDBUG_printfA("VC: Error, Couldn't get Dialog id\n");
        return;
    }
    const uint16_t value = 3;
    SYSMSG_send(PMS_INVALID_ID_NUM, id, PMS_MSG_REMOTE_TASK_LOAD_COMMAND, &value, sizeof value,
                PMS_PRIORITY_LOW);
}

void remoteValue(Connection& connection, const std::vector<uint8_t>& p) {
    if (p.size() < 4)
        return;
    const uint32_t value = bigEndian32(p.data());
    uint16_t id = PMS_INVALID_ID_NUM;
    if (SYSMSG_getIdFromName("V_DIALOG", &id) != PMS_SUCCESS)
        return;
    SYSMSG_send(connection.node, id, PMS_MSG_REMOTE_VALUE, &value, sizeof value, PMS_PRIORITY_LOW);
}

void noiseSample(Connection& connection, const std::vector<uint8_t>&) {
    FLDBUG_printfA("ProcessNoiseSample: \n");
    RCG_VsSampleNoise(connection.node);
}

void abortOrStart(Connection& connection, const char* line) {
    FLDBUG_printfA("{}", line);
    FLDBUG_printfA("REMOTE:  Yellow Button Pressed.\n");
    simulateEvent(connection, PMS_EVENT_YELLOW_BUTTON);
}

void sendPrompt(const char* text) {
    SOCKSEND_sendBuffer(SOCKSEND_CUSTOMER_PROMPTS, PROMPT_CHANNEL, text,
                        static_cast<uint32_t>(std::strlen(text)));
}

void sweepGainReport(Connection&, const std::vector<uint8_t>& p) {
    if (p.size() < 2)
        return;
    FLDBUG_printfA("ProcessSweepGain: {} {}\n", p[0], p[1]);
    sendPrompt("Sweep Gain Complete\r\n");
}

void ciaTarget(Connection&, const std::vector<uint8_t>& p) {
    CiaTarget target;
    if (!parseCiaTarget(p, target)) {
        FLDBUG_printfA("ProcessCIA: bad parameters\n");
        return;
    }
    FLDBUG_printfA("ProcessCIA: {} {} {}\n", target.flag, logText(target.host), logText(target.port));
    if (target.flag == 1) {
        FLDBUG_printfA("IP address in UNICODE is {}\n", logText(target.host));
        FLDBUG_printfA("Port Number in UNICODE is {}\n", logText(target.port));
        enableCia(target.host, target.port);
    } else {
        FLDBUG_printfA("REMOTE:  CIA_ENABLE FALSE Simulated.\n");
        SYSPARAM_setBool(SysParamBool::Cia_System_Enable, 0);
    }
}

void ciaAudio(Connection&, const std::vector<uint8_t>& p) {
    if (p.empty())
        return;
    FLDBUG_printfA("ProcessCIAAudio: {}\n", p[0]);
    setCiaAudio(p[0] == 1);
}

void setRecognizerGain(Connection&, const std::vector<uint8_t>& p) {
    if (p.size() < 4)
        return;
    const float gain = bigEndianFloat(p.data());
    FLDBUG_printfA("ProcessSetRecognizerGain: {:.2f}\n", gain);
    const float closest = SYSAUDIO_calcClosestHardwareGain(gain);
    FLDBUG_printfA("REMOTE: The closest hardware gain is ={:.3f}\n", closest);
    if (SYSAUDIO_setInputGain(closest) != 0)
        FLDBUG_printfA("REMOTE: setInputGain returns unsuccessfully.\n");
}

void nothing(Connection&, const std::vector<uint8_t>&) {}

void speakPrompt(Connection&, const std::vector<uint8_t>& p) {
    const std::wstring text = parameterText(p);
    FLDBUG_printfA("ProcessSpeakPrompt: {}\n", logText(text));
    SPK_VSpeakPszTxt(text.c_str(), 2, nullptr);
}

int32_t g_savedSidetone = 0;

void audioLoopback(Connection&, const std::vector<uint8_t>& p) {
    if (p.empty())
        return;
    FLDBUG_printfA("ProcessAudioLoopback: {}\n", p[0]);
    if (p[0] == 1) {
        g_savedSidetone = SYSAUDIO_readSidetoneValue();
        SYSAUDIO_enableSidetone(0);
    } else if (p[0] == 0) {
        SYSAUDIO_enableSidetone(g_savedSidetone);
    }
}

// GP and GS: a number and a flag, one byte each; the flag speaks the test text, else kills speech.
void testSound(const std::vector<uint8_t>& p, const char* name) {
    if (p.size() < 2)
        return;
    if (p[1] == 1) {
        const std::wstring text = widen(name) + std::to_wstring(p[0]);
        SPK_VSpeakPszTxt(text.c_str(), 1, nullptr);
    } else {
        SPK_VKillSpeech(SPK_KILL_KILLABLE);
    }
}

void pinkNoise(Connection&, const std::vector<uint8_t>& p) {
    if (p.size() >= 2)
        FLDBUG_printfA("ProcessGeneratePinkNoise: {}\n", p[1]);
    testSound(p, "PinkNoise");
}

void sineWave(Connection&, const std::vector<uint8_t>& p) {
    if (p.size() >= 2)
        FLDBUG_printfA("ProcessGenerateSineWave: {} {}\n", p[0], p[1]);
    testSound(p, "SineWave");
}

void setParameter(Connection&, const std::vector<uint8_t>& p) {
    std::string name;
    std::string value;
    if (!parseNameValue(p, name, value)) {
        FLDBUG_printfA("REMOTE: SS needs a name and a value\n");
        return;
    }
    // Values of names that mark a credential never reach the log in the clear.
    const std::wstring shown = DidaruzuDovodoro::ConfigLineFormat::loggableValue(widen(name), widen(value));
    FLDBUG_printfA("REMOTE: SS {} = {}\n", logText(name), logText(shown));
    SYSPARAM_setByName(name.c_str(), value.c_str());
}

void gainSweep(Connection& connection, const std::vector<uint8_t>& p) {
    if (p.size() < 6)
        return;
    const float step = bigEndianFloat(p.data());
    const uint32_t delaySeconds = p[4];
    const bool up = p[5] != 0;
    const float largest = SYSAUDIO_getMaxGain();
    const float smallest = SYSAUDIO_getMinGain();
    // A step that is not positive (or not a number) would never reach the other end.
    if (largest >= smallest && step > 0.0f) {
        float gain = up ? smallest : largest;
        while (up ? gain <= largest : gain >= smallest) {
            CIA_ReportEvent(CIA_EVENT_GAIN_STEP, gain);
            FLDBUG_printfA("Setting gain in dB = {:.2f}\n", gain);
            if (SYSAUDIO_setInputGain(gain) != 0)
                break;
            // A step too small to move the gain would sweep for ever.
            const float next = gain + (up ? step : -step);
            if (next == gain)
                break;
            gain = next;
            if (waitForStop(connection.stopFd, delaySeconds * 1000))
                return;
        }
    }
    FLDBUG_printfA("Sweep Gain Complete\n");
    sendPrompt("Sweep Gain Complete\r\n");
}

void recognitionCommand(Connection&, const std::vector<uint8_t>& p) {
    const std::string text(p.begin(), p.end());
    FLDBUG_printfA("ProcessRecognitonCommand, pCommand={}, paramLen={}\n", logText(parameterText(p)),
                   p.size());
    if (text.find("SpeechDone") != std::string::npos) {
        sendPrompt("##!!!##\r\n");
        FLDBUG_printfA("REMOTE: received speech done message from PC and sent !!! back to PC");
    }
}

void beep(Connection&, const std::vector<uint8_t>& p) {
    if (p.size() < 3)
        return;
    SPK_VBeep(static_cast<short>(p[2]), static_cast<short>(bigEndian16(p.data())));
}

void resource(Connection&, const std::vector<uint8_t>& p) {
    std::string name;
    uint32_t value = 0;
    if (!parseResource(p, name, value))
        return;
    FLDBUG_printfA("ResourceName: '{}' ResourceValue: {}\n", logText(name), static_cast<int32_t>(value));
    if (name == "heap")
        RECOG_setExtraHeapAllocation(value);
    else if (name == "fs")
        RECOG_setExtraFileSystemAllocation(value);
}

std::string pmsName(const std::string& name) {
    return name.empty() ? "<any>" : logText(name);
}

std::string hexText(const std::vector<uint8_t>& data) {
    std::string text;
    char two[4];
    for (uint8_t byte : data) {
        std::snprintf(two, sizeof two, "%02x", byte);
        text += two;
    }
    return text;
}

// SM, RM and DM share the layout and the refusal texts, each under its own prefix.
struct PmsTexts {
    const char* prefix;
    bool withFlag;
};

bool parsePms(const PmsTexts& texts, const std::vector<uint8_t>& p, PmsInjection& injection) {
    const char* what = nullptr;
    switch (parsePmsInjection(p, texts.withFlag, injection)) {
    case PmsParseError::None:
        return true;
    case PmsParseError::Flag:
        what = "bad message data, unable to parse passThrough flag";
        break;
    case PmsParseError::Destination:
        what = "bad message data, unable to read destination string";
        break;
    case PmsParseError::Source:
        what = "bad message data, unable to read source string";
        break;
    case PmsParseError::Type:
        what = "bad message data, unable to parse msgType";
        break;
    case PmsParseError::Length:
        what = "bad message data, unable to parse dataLen";
        break;
    case PmsParseError::Data:
        if (texts.withFlag)
            what = "bad message, unable to parse the data field";
        break;
    }
    if (what)
        FLDBUG_printfA("{} - {}\n", texts.prefix, what);
    return false;
}

// The ids of the injection's nodes; an empty source is any source unless it must be one.
bool resolvePms(const PmsTexts& texts, const PmsInjection& injection, bool sourceRequired, uint16_t& source,
                uint16_t& destination) {
    source = PMS_INVALID_ID_NUM;
    const std::string sourceName = DidaruzuDovodoro::OSIL::narrow(
        widen(injection.source, DidaruzuDovodoro::OSIL::CODE_PAGE_WINDOWS_1252));
    const std::string destinationName = DidaruzuDovodoro::OSIL::narrow(
        widen(injection.destination, DidaruzuDovodoro::OSIL::CODE_PAGE_WINDOWS_1252));
    if ((sourceRequired || !sourceName.empty()) &&
        SYSMSG_getIdFromName(sourceName.c_str(), &source) != PMS_SUCCESS) {
        FLDBUG_printfA("{} - Unable to resolve source ID\n", texts.prefix);
        return false;
    }
    if (SYSMSG_getIdFromName(destinationName.c_str(), &destination) != PMS_SUCCESS) {
        FLDBUG_printfA("{} - Unable to resolve destination ID\n", texts.prefix);
        return false;
    }
    return true;
}

constexpr PmsTexts SEND_TEXTS{"REMOTE::ProcessSendPMSMessage", false};
constexpr PmsTexts REGISTER_TEXTS{"REMOTE::ProcessRegisterPMSMessage", true};
constexpr PmsTexts DEREGISTER_TEXTS{"REMOTE::ProcessDeregisterPMSMessage", false};

void sendPmsMessage(Connection&, const std::vector<uint8_t>& p) {
    PmsInjection injection;
    if (!parsePms(SEND_TEXTS, p, injection))
        return;
    // A message whose data the receiver reads as an address would let the peer point it anywhere.
    if (!isInjectableMessageType(injection.type)) {
        FLDBUG_printfA("{} - message type {} may not be injected\n", SEND_TEXTS.prefix, injection.type);
        return;
    }
    uint16_t source = PMS_INVALID_ID_NUM;
    uint16_t destination = PMS_INVALID_ID_NUM;
    if (!resolvePms(SEND_TEXTS, injection, true, source, destination))
        return;
    const PMS_STATUS status = PMS_send(source, destination, injection.type,
                                       injection.data.empty() ? nullptr : injection.data.data(),
                                       static_cast<uint16_t>(injection.data.size()), PMS_PRIORITY_LOW);
    if (status == PMS_SUCCESS)
        FLDBUG_printfA("{} - Sent message. To: {}, From: {}, Msg: {}\n", SEND_TEXTS.prefix,
                       logText(injection.destination), logText(injection.source), injection.type);
    else
        FLDBUG_printfA("{} - Unable to send PMS message\n", SEND_TEXTS.prefix);
}

void registerPmsMessage(Connection&, const std::vector<uint8_t>& p) {
    PmsInjection injection;
    if (!parsePms(REGISTER_TEXTS, p, injection))
        return;
    uint16_t source = PMS_INVALID_ID_NUM;
    uint16_t destination = PMS_INVALID_ID_NUM;
    if (!resolvePms(REGISTER_TEXTS, injection, false, source, destination))
        return;
    const PMS_STATUS status = PMS_RegisterMessageToIntercept(
        destination, source, injection.type, reinterpret_cast<const char*>(injection.data.data()),
        static_cast<uint16_t>(injection.data.size()), injection.passThrough ? 1 : 0);
    if (status == PMS_SUCCESS)
        FLDBUG_printfA(
            "{} - Registered message for interception. To: {}, From: {}, Msg: {}, DataLen: {}, Data: {}, "
            "PassThrough: {}\n",
            REGISTER_TEXTS.prefix, logText(injection.destination), pmsName(injection.source), injection.type,
            injection.data.size(), hexText(injection.data), injection.passThrough ? 1 : 0);
    else
        FLDBUG_printfA("{} - Unable to register PMS message for interception\n", REGISTER_TEXTS.prefix);
}

void deregisterPmsMessage(Connection&, const std::vector<uint8_t>& p) {
    PmsInjection injection;
    if (!parsePms(DEREGISTER_TEXTS, p, injection))
        return;
    uint16_t source = PMS_INVALID_ID_NUM;
    uint16_t destination = PMS_INVALID_ID_NUM;
    if (!resolvePms(DEREGISTER_TEXTS, injection, false, source, destination))
        return;
    const PMS_STATUS status = PMS_DeregisterMessageToIntercept(
        destination, source, injection.type, reinterpret_cast<const char*>(injection.data.data()),
        static_cast<uint16_t>(injection.data.size()));
    if (status == PMS_SUCCESS)
        FLDBUG_printfA("{} - Deregistered message for interception. To: {}, From: {}, Msg: {}, data: {}, "
                       "dataLen: {}\n",
                       DEREGISTER_TEXTS.prefix, logText(injection.destination), pmsName(injection.source),
                       injection.type, hexText(injection.data), injection.data.size());
    else
        FLDBUG_printfA("{} - Unable to deregister PMS message for interception, the provided message isn't "
                       "registered. To: {}, From: {}, Msg: {}, data: {}\n",
                       DEREGISTER_TEXTS.prefix, logText(injection.destination), pmsName(injection.source),
                       injection.type, hexText(injection.data));
}

void interception(Connection&, const std::vector<uint8_t>& p) {
    if (!p.empty())
        PMS_SetInterceptionEnabled(p[0]);
}

void headsetConnect(Connection&, const std::vector<uint8_t>& p) {
    logAndTrace("REMOTE:  Wired Headset Connect Simulated.\n");
    const std::string id = parameterTextUtf8(p);
    QXLD_SetFakeHeadsetID(id.c_str());
}

void headsetDisconnect(Connection&, const std::vector<uint8_t>&) {
    logAndTrace("REMOTE:  Wired Headset Disconnect Simulated.\n");
    QXLD_SetFakeHeadsetID(nullptr);
}

void codeVersion(Connection&, const std::vector<uint8_t>&) {
    FLDBUG_printfA("REMOTE:  Send Code Version Requested.\n");
    char version[VERSION_CAPACITY + 1] = {};
    CONFIG_getSoftwareVersion(version, sizeof version);
    FLDBUG_printfA("Code Version = {}\n", version);
    SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, WRENLET_CHANNEL, "{}: Code Version = {}\r\n",
                     DidaruzuDovodoro::OSIL::getTickCount(), version);
}

void pairingButton(Connection& connection, const std::vector<uint8_t>&) {
    logAndTrace("REMOTE:  DRAVO Pairng Button Pressed.\n");
    simulateEvent(connection, PMS_EVENT_PAIRING_BUTTONS);
}

struct ShortEntry {
    char code[3];
    ShortHandler handler;
    std::size_t minimum; // parameter bytes the handler needs; fewer is logged and ignored
};

const ShortEntry SHORT_TABLE[] = {
    {"LT", loadTask, 1},
    {"CO", remoteValue, 4},
    {"NS", noiseSample, 0},
    {"AB", [](Connection& c, const std::vector<uint8_t>&) { abortOrStart(c, "ProcessAbort: \n"); }, 0},
    {"ST", [](Connection& c, const std::vector<uint8_t>&) { abortOrStart(c, "ProcessStart: \n"); }, 0},
    {"DT", [](Connection&, const std::vector<uint8_t>&) { FLDBUG_printfA("Not impletmented on Vextrel\n"); },
     0},
    {"RS", [](Connection&, const std::vector<uint8_t>&) { FLDBUG_printfA("Not impletmented on Vextrel\n"); },
     0},
    {"SG", sweepGainReport, 2},
    {"CI", ciaTarget, 1},
    {"CA", ciaAudio, 1},
    {"SR", setRecognizerGain, 4},
    {"SH", nothing, 0},
    {"AW", nothing, 0},
    {"SB", nothing, 0},
    {"SP", speakPrompt, 1},
    {"AL", audioLoopback, 1},
    {"GP", pinkNoise, 2},
    {"GS", sineWave, 2},
    {"SS", setParameter, 2},
    {"SD", gainSweep, 6},
    {"RC", recognitionCommand, 1},
    {"BP", beep, 3},
    {"RR", resource, 5},
    {"SM", sendPmsMessage, 0},
    {"RM", registerPmsMessage, 0},
    {"DM", deregisterPmsMessage, 0},
    {"SI", interception, 1},
    {"HC", headsetConnect, 1},
    {"HD", headsetDisconnect, 0},
    {"SV", codeVersion, 0},
    {"PH", pairingButton, 0},
};

void runShort(Connection& connection, const Command& command) {
    FLDBUG_printfA("Received _ \n");
    FLDBUG_printfA("szCommandCode: {}\n", logText(std::string_view(command.code)));
    FLDBUG_printfA("u8ParamsLen: {}\n", command.parameters.size());
    for (const ShortEntry& entry : SHORT_TABLE) {
        if (entry.code[0] != command.code[0] || entry.code[1] != command.code[1])
            continue;
        if (command.parameters.size() < entry.minimum) {
            FLDBUG_printfA("REMOTE: {} needs {} parameter bytes, {} received\n",
                           logText(std::string_view(command.code)), entry.minimum, command.parameters.size());
            return;
        }
        entry.handler(connection, command.parameters);
        return;
    }
}

// ---- long commands ----

void testHook(const std::vector<uint8_t>& p, int type) {
    TestHookCall call;
    switch (parseTestHook(p, type, call)) {
    case TestHookError::Insufficient:
        FLDBUG_printfA("REMOTE::ProcessPlattestHelper - Insufficient data\n");
        return;
    case TestHookError::WrongLength:
        FLDBUG_printfA("REMOTE::ProcessPlattestHelper - Incorrect data length\n");
        return;
    case TestHookError::Conversion:
        FLDBUG_printfA("REMOTE::ProcessPlattestHelper - Unable to convert first parameter\n");
        return;
    case TestHookError::None:
        break;
    }
    if (call.feature != "networkdapi") {
        FLDBUG_printfA("REMOTE::ProcessPlattestHelper - Unknown feature name = {}\n", logText(call.feature));
        return;
    }
    // The test interface's entry points do nothing in this system; the call is only logged.
    static const char* const NAMES[] = {
        "PLATTEST_PLOX_NETWORKD_registerFunctionForActiveList", "PLATTEST_PLOX_NETWORKD_storeStructure",
        "PLATTEST_PLOX_NETWORKD_callCallback", "PLATTEST_PLOX_NETWORKD_storeDefaultReturnValue"};
    if (type == 0)
        FLDBUG_printfA("REMOTE::ProcessPlattestHelper - Calling: {}({}, {})\n", NAMES[0],
                       logText(call.function), call.data[0]);
    else
        FLDBUG_printfA("REMOTE::ProcessPlattestHelper - Calling: {}({}, <data>, {})\n", NAMES[type],
                       logText(call.function), call.data.size());
}

void injectVocabulary(Connection& connection, const std::vector<uint8_t>& p) {
    logAndTrace("REMOTE:  Speech Simulated.\n");
    const std::wstring text = widen(std::string(p.begin(), p.end()));
    int status = 0;
    for (const std::wstring& piece : splitVocabulary(text)) {
        status = QXLD_InjectVocabWord(piece.c_str()) ? 1 : 0;
        const std::string word = logText(piece);
        FLDBUG_printfA("FW-IV:  Processed Inject Vocab <{}>, status = {}", word, status);
        SOCKSEND_printfA(SOCKSEND_CUSTOMER_WRENLET, WRENLET_CHANNEL,
                         "{}: FW-IV:  Processed Inject Vocab <{}>, status = {}",
                         DidaruzuDovodoro::OSIL::getTickCount(), word, status);
        if (status == 0)
            break;
    }
    sendReply(connection, "status = " + std::to_string(status) + "\n");
}

// "DD": a display message as the dialogue shows one (type byte, then UTF-8 text); the reply is
// COMM_displayDialog's result.
void displayMessage(Connection& connection, const std::vector<uint8_t>& p) {
    if (p.empty())
        return;
    const std::wstring text = widen(std::string(p.begin() + 1, p.end()));
    const uint32_t shown = COMM_displayDialog(text.c_str(), p[0]);
    FLDBUG_printfA("REMOTE:  Display message type {}, result {}.\n", p[0], shown);
    sendReply(connection, "status = " + std::to_string(shown) + "\n");
}

void runLong(Connection& connection, const Command& command) {
    FLDBUG_printfA("Received - \n");
    FLDBUG_printfA("szCommandCode: {}\n", logText(std::string_view(command.code)));
    FLDBUG_printfA("u16ParamsLen: {}\n", command.parameters.size());
    const std::string code(command.code, 2);
    if (code == "EF")
        testHook(command.parameters, 0);
    else if (code == "SS")
        testHook(command.parameters, 1);
    else if (code == "CC")
        testHook(command.parameters, 2);
    else if (code == "SR")
        testHook(command.parameters, 3);
    else if (code == "IV")
        injectVocabulary(connection, command.parameters);
    else if (code == "DD")
        displayMessage(connection, command.parameters);
    FLDBUG_printfA("REMOTE:  string = {}.\n",
                   logText(parameterText(command.parameters, command.parameters.size())));
}

} // namespace

SocketSource::SocketSource(int fd, int stopFd) : m_fd(fd), m_stopFd(stopFd) {}

int SocketSource::readFirst(uint8_t& byte, uint32_t limitMs) {
    const int ready = pollWithStop(m_fd, POLLIN, m_stopFd, static_cast<int>(limitMs));
    if (ready <= 0)
        return ready;
    const ssize_t got = ::recv(m_fd, &byte, 1, 0);
    if (got != 1)
        return -1;
    m_deadline = DidaruzuDovodoro::OSIL::getTickCount64() + COMMAND_BUDGET_MS;
    return 1;
}

bool SocketSource::read(uint8_t* into, std::size_t count) {
    std::size_t done = 0;
    int tries = 0;
    while (done < count) {
        if (m_deadline != 0 && DidaruzuDovodoro::OSIL::getTickCount64() > m_deadline) {
            logCutShort("REMOTE: Timeout, only received {} Bytes, should have recv {}", done, count);
            return false;
        }
        // The first poll is the short readiness check; later ones cover the pause between tries.
        const int ready =
            pollWithStop(m_fd, POLLIN, m_stopFd, tries == 0 ? READ_POLL_MS : READ_POLL_MS + READ_PAUSE_MS);
        if (ready < 0) {
            logCutShort("REMOTE: Read from socket failed.");
            return false;
        }
        if (ready == 0) {
            if (++tries >= READ_TRIES) {
                logCutShort("REMOTE: Timeout, only received {} Bytes, should have recv {}", done, count);
                return false;
            }
            continue;
        }
        const ssize_t got = ::recv(m_fd, into + done, count - done, 0);
        if (got == 0) {
            logCutShort("REMOTE: Socket Reset.");
            return false;
        }
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            logCutShort("REMOTE: Read from socket failed.");
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool sendReply(const Connection& connection, const std::string& text) {
    std::size_t sent = 0;
    int tries = 0;
    while (sent < text.size()) {
        const int ready = pollWithStop(connection.fd, POLLOUT, connection.stopFd,
                                       tries == 0 ? SEND_POLL_MS : SEND_POLL_MS + SEND_PAUSE_MS);
        if (ready < 0) {
            FLDBUG_printfA("REMOTE: Would have had problem with sendMsg.");
            return false;
        }
        if (ready == 0) {
            if (++tries >= SEND_TRIES) {
                std::printf("ERROR: Timeout waiting for socket to be ready.\n");
                return false;
            }
            continue;
        }
        const ssize_t n = ::send(connection.fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            std::printf("ERROR: Failure to write to socket.  Error: %d\n",
                        DidaruzuDovodoro::OSIL::socketErrorCode(errno));
            return false;
        }
        sent += static_cast<std::size_t>(n);
        if (sent < text.size())
            FLDBUG_printfA("REMOTE: Would have had problem with sendMsg.");
    }
    return true;
}

bool waitForStop(int stopFd, uint32_t milliseconds) {
    if (stopFd < 0)
        return false;
    pollfd fd{stopFd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&fd, 1, static_cast<int>(milliseconds));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

std::string dottedAddress(uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
           std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

void runCommand(Connection& connection, const Command& command) {
    switch (command.kind) {
    case Command::Kind::Single:
        runSingle(connection, command);
        break;
    case Command::Kind::Short:
        runShort(connection, command);
        break;
    case Command::Kind::Long:
        runLong(connection, command);
        break;
    case Command::Kind::Star:
        FLDBUG_printfA("REMOTE:  * received.\n");
        FLDBUG_printfA("REMOTE:  start node = {}.\n", command.startNode);
        FLDBUG_printfA("REMOTE:  strlen = {}.\n", command.announcedLength);
        FLDBUG_printfA("REMOTE:  string = {}.\n",
                       logText(parameterText(command.parameters, command.parameters.size())));
        break;
    case Command::Kind::Unknown:
        logUnknownCommand();
        break;
    }
}

} // namespace Vextrel::Remote
