// bvheadset: starts the host's services and modules as the host does and drives the wireless
// headset through the headset module's services: a headset search, pairing, the headset's facts
// and battery, a phrase spoken into the headset, and a recording of its microphone. Button
// presses of the headset are printed as they come.
#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/Audio/AudioPacket.h"
#include "DidaruzuDovodoro/Audio/AudioPathControlServiceV1.h"
#include "DidaruzuDovodoro/Audio/BtAddress.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DataRoot.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"
#include "LoadableModules/AudioPathController/include/AudioRecordingServiceV1.h"
#include "LoadableModules/OmbraAudio/include/OmbraPairingServiceV1.h"
#include "LoadableModules/OmbraAudio/include/OmbraPowerMgmtServiceV1.h"
#include "LoadableModules/OmbraAudio/include/OmbraSearchListenerV1.h"
#include "Main/Host/BuiltinVoiceModuleHook.h"
#include "Main/Host/PlatformObjects.h"
#include "Main/Keypad/R7KeypadServiceV1.h"
#include "Main/LanguageTtsService/InProcessVoiceModule.h"
#include "Main/ServiceSelector/ServiceSelectorV1.h"
#include "tools/support/CommandLine.h"
#include "tools/support/ToolSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace DidaruzuDovodoro;
using Audio::OmbraPairingServiceV1;

namespace {

using Clock = std::chrono::steady_clock;

// The selector group under which the headset module enters its audio services.
constexpr const wchar_t* HEADSET_SERVICE_GROUP = L"Brontheim DRAVO Wireless Headset";

const tools::CommandLine COMMAND_LINE(
    "bvheadset",
    "usage: bvheadset [--timeout SECONDS] COMMAND ...\n"
    "  search [--first]\n"
    "      searches for headsets; prints each one found as \"found ADDRESS COLON-ADDRESS NAME\",\n"
    "      then \"complete N\", \"cancelled N\" or \"failed N\"; --first stops at the first one\n"
    "  pair ADDRESS\n"
    "      pairs the headset (12 hexadecimal digits, ':' separators allowed), prints each\n"
    "      pairing status as \"status CODE NAME\" and waits until it is connected\n"
    "  unpair\n"
    "      forgets the paired headset\n"
    "  status\n"
    "      waits for the paired headset and prints its pairing status, identity, headset\n"
    "      information (\"info FIELD VALUE\"), battery state and level, and generation\n"
    "  say TEXT...\n"
    "      speaks the text through the text-to-speech service into the headset\n"
    "  record SECONDS [--file NAME]\n"
    "      records the headset microphone for 1 to 600 seconds into\n"
    "      <data root>Recordings/NAME (a .wav name; default headset-<date>-<time>.wav)\n"
    "While a command runs, headset button presses are printed as \"button plus\" or\n"
    "\"button minus\". --timeout bounds each wait for the headset (default 30 seconds). The\n"
    "modules are those of <data root>Bin/module.conf; NUVOM_BluetoothMgmt and NUVOM_DravoAudio\n"
    "must be among them, and NUVOM_AudioPathController for record. Exit codes: 0 done, 1 the\n"
    "command failed, 2 usage.\n");

struct Options {
    std::string command;
    std::vector<std::string> positional;
    int timeoutSeconds = 30;
    bool first = false;
    std::string file;
};

// Thrown for bad input: reported with exit code 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

long parseNumber(const std::string& text, const char* what, long low, long high) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || n < low || n > high)
        throw UsageError(std::string(what) + " needs a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not \"" + text + "\"");
    return n;
}

// Throws UsageError for a command line that does not fit; an exit code when a standard option
// ends the run.
std::optional<int> parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (const std::optional<int> answered = COMMAND_LINE.answer(arg))
            return answered;
        if (arg == "--timeout" || arg == "--file") {
            if (i + 1 >= argc)
                throw UsageError(arg + " needs a value");
            const std::string text = argv[++i];
            if (arg == "--timeout")
                options.timeoutSeconds = static_cast<int>(parseNumber(text, "--timeout", 1, 3600));
            else
                options.file = text;
        } else if (arg == "--first") {
            options.first = true;
        } else if (tools::looksLikeOption(arg)) {
            throw UsageError("unknown option " + arg);
        } else if (options.command.empty()) {
            options.command = arg;
        } else {
            options.positional.push_back(arg);
        }
    }
    const std::string& c = options.command;
    const size_t n = options.positional.size();
    if (c.empty())
        throw UsageError("no command given");
    if (c != "search" && c != "pair" && c != "unpair" && c != "status" && c != "say" && c != "record")
        throw UsageError("unknown command " + c);
    const bool fits = (c == "search" && n == 0) || (c == "pair" && n == 1) || (c == "unpair" && n == 0) ||
                      (c == "status" && n == 0) || (c == "say" && n >= 1) || (c == "record" && n == 1);
    if (!fits)
        throw UsageError("wrong number of arguments for " + c);
    if (options.first && c != "search")
        throw UsageError("--first is no option of " + c);
    if (!options.file.empty() && c != "record")
        throw UsageError("--file is no option of " + c);
    return std::nullopt;
}

// Checks what needs no host before the host starts.
void validate(Options& options) {
    if (options.command == "pair") {
        try {
            Audio::BtAddress address(options.positional[0]);
        } catch (const std::invalid_argument&) {
            throw UsageError("\"" + options.positional[0] +
                             "\" is not a Bluetooth address (12 hexadecimal digits, ':' separators allowed)");
        }
    } else if (options.command == "say") {
        std::string text;
        for (const std::string& word : options.positional)
            text += (text.empty() ? "" : " ") + word;
        if (text.find_first_not_of(" \t\r\n\v\f") == std::string::npos)
            throw UsageError("say needs some text");
        options.positional = {text};
    } else if (options.command == "record") {
        parseNumber(options.positional[0], "record", 1, 600);
        if (options.file.empty()) {
            char stamp[32];
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
            options.file = std::string("headset-") + stamp + ".wav";
        }
        const std::string& name = options.file;
        const bool wav = name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0;
        if (!wav || !OSIL::isSafeRelativePath(std::string_view(name)))
            throw UsageError("--file needs a .wav name inside the recordings folder, not \"" + name + "\"");
    }
}

// Where results go: the standard output bvheadset was given. The host's own messages on
// standard output are sent to standard error instead.
FILE* g_results = stdout;
std::mutex g_printMutex;

// One result line; callers on several threads print whole lines.
void result(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_printMutex);
    std::fprintf(g_results, "%s\n", line.c_str());
    std::fflush(g_results);
}

const char* pairingStatusName(int32_t status) {
    switch (status) {
    case OmbraPairingServiceV1::PAIRING_STATUS_DISABLED:
        return "disabled";
    case OmbraPairingServiceV1::PAIRING_STATUS_UNPAIRED:
        return "unpaired";
    case OmbraPairingServiceV1::PAIRING_STATUS_NOT_CONNECTED:
        return "not-connected";
    case OmbraPairingServiceV1::PAIRING_STATUS_CONNECTING:
        return "connecting";
    case OmbraPairingServiceV1::PAIRING_STATUS_CONNECTED:
        return "connected";
    default:
        return "unknown";
    }
}

const char* batteryStateName(int32_t state) {
    switch (state) {
    case OmbraPowerMgmtServiceV1::NORMAL:
        return "normal";
    case OmbraPowerMgmtServiceV1::LOW:
        return "low";
    case OmbraPowerMgmtServiceV1::CRITICAL:
        return "critical";
    default:
        return "unknown";
    }
}

// A value that listeners on the host's threads change and the main thread waits for.
template <class T> class Watched {
public:
    explicit Watched(T initial) : m_value(initial) {}
    void set(T value) {
        update([&value](T& v) { v = value; });
    }
    void update(const std::function<void(T&)>& change) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            change(m_value);
        }
        m_changed.notify_all();
    }
    T get() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }
    // True when the predicate held before the deadline.
    bool waitUntil(Clock::time_point deadline, const std::function<bool(const T&)>& done) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_until(lock, deadline, [&] { return done(m_value); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    T m_value;
};

class ButtonPrinter : public R7KeypadEventReceiver {
public:
    void plusPressed() override { result("button plus"); }
    void minusPressed() override { result("button minus"); }
};

// The pairing status as the service reports it, and whether it has been anything but connected
// since the watcher was armed.
struct PairingState {
    int32_t status = -1;
    bool leftConnected = false;
};

class PairingWatcher : public Audio::OmbraPairingListenerV1 {
public:
    explicit PairingWatcher(bool print) : m_print(print) {}
    void onStatusChange(int32_t status) override {
        if (m_print)
            result("status " + std::to_string(status) + " " + pairingStatusName(status));
        state.update([status](PairingState& s) {
            s.status = status;
            s.leftConnected = s.leftConnected || status != OmbraPairingServiceV1::PAIRING_STATUS_CONNECTED;
        });
    }
    void onFirmwareInfo() override {}
    void arm() {
        state.update([](PairingState& s) { s.leftConnected = false; });
    }

    Watched<PairingState> state{PairingState()};

private:
    bool m_print;
};

class BatteryWatcher : public OmbraPowerMgmtEventHandler {
public:
    void onStateChange(int32_t, int32_t newState) override { state.set(newState); }
    Watched<int32_t> state{OmbraPowerMgmtServiceV1::UNKNOWN};
};

class SearchPrinter : public OmbraSearchListenerV1 {
public:
    void onSearchStarted() override {}
    void onDeviceFound(const BtDeviceRecord& device) override {
        result("found " + OSIL::narrow(device.address) + " " + OSIL::narrow(device.colonAddress) + " " +
               OSIL::narrow(device.name));
    }
    void onSearchCancelled(const std::vector<BtDeviceRecord>& devices) override { end("cancelled", devices); }
    void onSearchComplete(const std::vector<BtDeviceRecord>& devices) override { end("complete", devices); }
    void onSearchFailed(const std::vector<BtDeviceRecord>& devices) override { end("failed", devices); }

    // "" while the search runs.
    Watched<std::string> outcome{""};

private:
    void end(const char* how, const std::vector<BtDeviceRecord>& devices) {
        result(std::string(how) + " " + std::to_string(devices.size()));
        outcome.set(how);
    }
};

// Told by the audio path controller which interface is active.
class ActiveAiWatcher : public Audio::AudioPathEventListenerV1 {
public:
    void onAiChange(int32_t aiType) override { active.set(aiType); }
    void onHeadsetConnect(HeadsetInfo&) override {}
    void onHeadsetDisconnect(int32_t) override {}
    Watched<int32_t> active{Audio::AI_TYPE_NONE};
};

// The host's objects a command uses, looked up once the host runs.
class Session {
public:
    explicit Session(const Options& options)
        : m_options(options), m_directory(getBuiltinVoiceModuleDirectory()) {
        if (!m_directory)
            throw std::runtime_error("the host has no service directory");
        m_pairing =
            lookupService<OmbraPairingServiceV1>(m_directory, OmbraPairingServiceV1::REGISTRATION_NAME);
        if (!m_pairing)
            throw std::runtime_error(
                "no headset pairing service (are NUVOM_BluetoothMgmt and NUVOM_DravoAudio in " +
                OSIL::getDataRootPath() + "Bin/module.conf, and is DravoHeadsetEnable not off?)");
        m_keypad = lookupService<R7KeypadServiceV1>(m_directory, R7KeypadServiceV1::REGISTRATION_NAME);
        if (m_keypad) {
            m_keypad->registerReceiver(m_buttons);
            m_keypad->enableKeys();
        }
    }
    ~Session() {
        if (m_keypad)
            m_keypad->unregisterReceiver(m_buttons);
        if (m_pairingWatcher)
            m_pairing->unregisterPairingListener(m_pairingWatcher);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Clock::time_point deadline() const {
        return Clock::now() + std::chrono::seconds(m_options.timeoutSeconds);
    }
    // For what follows a connection at once: at most 10 s.
    Clock::time_point shortDeadline() const {
        return Clock::now() + std::chrono::seconds(std::min(m_options.timeoutSeconds, 10));
    }

    // Registers the pairing listener (told the current status at once).
    PairingWatcher& watchPairing(bool print) {
        if (!m_pairingWatcher) {
            m_pairingWatcher = std::make_shared<PairingWatcher>(print);
            m_pairing->registerPairingListener(m_pairingWatcher);
        }
        return *m_pairingWatcher;
    }

    // Waits for the paired headset to connect; throws when it is not paired or does not connect.
    void waitForConnection() {
        PairingWatcher& watcher = watchPairing(false);
        const auto until = deadline();
        const bool settled = watcher.state.waitUntil(until, [](const PairingState& s) {
            return s.status == OmbraPairingServiceV1::PAIRING_STATUS_CONNECTED ||
                   s.status == OmbraPairingServiceV1::PAIRING_STATUS_UNPAIRED ||
                   s.status == OmbraPairingServiceV1::PAIRING_STATUS_DISABLED;
        });
        const int32_t status = watcher.state.get().status;
        if (status == OmbraPairingServiceV1::PAIRING_STATUS_UNPAIRED)
            throw std::runtime_error("no headset is paired (bvheadset pair ADDRESS)");
        if (status == OmbraPairingServiceV1::PAIRING_STATUS_DISABLED)
            throw std::runtime_error("pairing is disabled");
        if (!settled)
            throw std::runtime_error("the headset did not connect within " +
                                     std::to_string(m_options.timeoutSeconds) + " s (status " +
                                     std::to_string(status) + " " + pairingStatusName(status) + ")");
    }

    // The headset's audio interface service once it is the active interface: the audio path
    // controller makes it so on the headset's connect; without the controller the headset's
    // service group is activated here.
    std::shared_ptr<Audio::AudioInterfaceServiceV1> headsetAudio() {
        waitForConnection();
        auto control = lookupService<Audio::AudioPathControlServiceV1>(
            m_directory, Audio::AudioPathControlServiceV1::REGISTRATION_NAME);
        if (control) {
            // The controller publishes the group one service at a time and tells its listeners
            // once all are published; a listener registered meanwhile is told when it is done.
            auto watcher = std::make_shared<ActiveAiWatcher>();
            control->registerListener(watcher);
            const bool switched = watcher->active.waitUntil(
                shortDeadline(), [](const int32_t& type) { return type == Audio::AI_TYPE_WIRELESS_HEADSET; });
            control->unregisterListener(watcher);
            if (switched)
                if (auto ai = activeHeadset())
                    return ai;
            std::fputs("bvheadset: the audio path controller did not switch to the headset; its services "
                       "are activated here\n",
                       stderr);
        }
        // No controller, or one that keeps another interface active: the headset's group is
        // published here.
        if (auto selector =
                lookupService<ServiceSelectorV1>(m_directory, ServiceSelectorV1::REGISTRATION_NAME))
            selector->activateServiceGroup(HEADSET_SERVICE_GROUP);
        if (auto ai = activeHeadset())
            return ai;
        throw std::runtime_error("the headset's audio services did not become active");
    }

    std::shared_ptr<Audio::AudioInterfaceServiceV1> activeHeadset() {
        auto ai = lookupService<Audio::AudioInterfaceServiceV1>(
            m_directory, Audio::AudioInterfaceServiceV1::REGISTRATION_NAME);
        HeadsetInfo info;
        if (ai && ai->getHeadsetInfo(info) && info.aiTypeValid &&
            info.aiType == Audio::AI_TYPE_WIRELESS_HEADSET)
            return ai;
        return nullptr;
    }

    template <class T> std::shared_ptr<T> service(const wchar_t* name) {
        return lookupService<T>(m_directory, name);
    }

    const Options& options() const { return m_options; }
    OmbraPairingServiceV1& pairing() { return *m_pairing; }

private:
    const Options& m_options;
    std::shared_ptr<ServiceDirectoryV1> m_directory;
    std::shared_ptr<OmbraPairingServiceV1> m_pairing;
    std::shared_ptr<R7KeypadServiceV1> m_keypad;
    std::shared_ptr<ButtonPrinter> m_buttons = std::make_shared<ButtonPrinter>();
    std::shared_ptr<PairingWatcher> m_pairingWatcher;
};

int search(Session& session) {
    auto printer = std::make_shared<SearchPrinter>();
    OmbraPairingServiceV1& pairing = session.pairing();
    pairing.registerSearchListener(printer);
    int code = 1;
    if (!pairing.startSearch(session.options().first)) {
        std::fputs("bvheadset: the search did not start (pairing is disabled or a search is underway)\n",
                   stderr);
    } else if (!printer->outcome.waitUntil(session.deadline(),
                                           [](const std::string& s) { return !s.empty(); })) {
        pairing.stopSearch(0);
        std::fprintf(stderr, "bvheadset: the search did not end within %d s\n",
                     session.options().timeoutSeconds);
    } else {
        code = printer->outcome.get() == "failed" ? 1 : 0;
    }
    pairing.unregisterSearchListener(printer);
    return code;
}

int pair(Session& session, const std::string& address) {
    const std::string wanted = OSIL::narrow(Audio::BtAddress(address).digits());
    OmbraPairingServiceV1& pairing = session.pairing();
    PairingWatcher& watcher = session.watchPairing(true);
    // A connection to another headset must end before the new one counts.
    const bool switching = pairing.getHeadsetId() != wanted;
    watcher.arm();
    pairing.setPairedHeadset(OSIL::widen(address), OmbraPairingServiceV1::PAIRING_SOURCE_MANUAL, L"");
    const bool connected = watcher.state.waitUntil(session.deadline(), [switching](const PairingState& s) {
        return s.status == OmbraPairingServiceV1::PAIRING_STATUS_CONNECTED && (!switching || s.leftConnected);
    });
    if (!connected || pairing.getHeadsetId() != wanted) {
        std::fprintf(stderr, "bvheadset: the headset %s did not connect within %d s\n", address.c_str(),
                     session.options().timeoutSeconds);
        return 1;
    }
    result("paired " + pairing.getHeadsetBtAddress());
    return 0;
}

int unpair(Session& session) {
    session.pairing().setPairedHeadset(L"", OmbraPairingServiceV1::PAIRING_SOURCE_MANUAL, L"");
    const int32_t status = session.pairing().getPairingStatus();
    result("status " + std::to_string(status) + " " + pairingStatusName(status));
    return status == OmbraPairingServiceV1::PAIRING_STATUS_UNPAIRED ? 0 : 1;
}

void printHeadsetInfo(const HeadsetInfo& info) {
    auto line = [](const char* name, const std::string& value) {
        result(std::string("info ") + name + " " + value);
    };
    auto number = [&line](const char* name, uint64_t value) { line(name, std::to_string(value)); };
    if (info.aiTypeValid)
        number("aiType", static_cast<uint64_t>(info.aiType));
    if (info.headsetKindValid)
        number("headsetKind", static_cast<uint64_t>(info.headsetKind));
    if (info.headsetIdValid)
        line("headsetId", info.headsetId);
    if (info.serialNumberValid)
        line("serialNumber", info.serialNumber);
    if (info.softwareVersionValid)
        line("softwareVersion", info.softwareVersion);
    if (info.bluetoothAddressValid)
        line("bluetoothAddress", OSIL::narrow(info.bluetoothAddress.toText()));
    if (info.ncSoftwareVersionMajorValid)
        number("ncSoftwareVersionMajor", info.ncSoftwareVersionMajor);
    if (info.ncSoftwareVersionMinorValid)
        number("ncSoftwareVersionMinor", info.ncSoftwareVersionMinor);
    if (info.batterySerialNumberValid)
        line("batterySerialNumber", info.batterySerialNumber);
    if (info.batteryHealthCodeValid)
        number("batteryHealthCode", info.batteryHealthCode);
    if (info.timesBatteryPlacedInChargerValid)
        number("timesBatteryPlacedInCharger", info.timesBatteryPlacedInCharger);
    if (info.battHoursInChargerValid)
        number("battHoursInCharger", info.battHoursInCharger);
    if (info.battHoursInUseValid)
        number("battHoursInUse", info.battHoursInUse);
    if (info.averageWarningTimeInMinutesValid)
        number("averageWarningTimeInMinutes", info.averageWarningTimeInMinutes);
    if (info.battFirstUseDateUtcValid)
        number("battFirstUseDateUtc", info.battFirstUseDateUtc);
    if (info.headbandIdValid)
        line("headbandId", info.headbandId);
}

int status(Session& session) {
    const std::shared_ptr<Audio::AudioInterfaceServiceV1> audio = session.headsetAudio();
    OmbraPairingServiceV1& pairing = session.pairing();
    const int32_t code = pairing.getPairingStatus();
    result("status " + std::to_string(code) + " " + pairingStatusName(code));
    result("address " + pairing.getHeadsetBtAddress());
    const std::string model = pairing.getHeadsetModel();
    result("model " + (model.empty() ? std::string("-") : model));
    std::string firmware;
    bool atLeast2_4 = false;
    pairing.getAudioCardFirmwareVersion(firmware, atLeast2_4);
    result("firmware " + (firmware.empty() ? std::string("-") : firmware));

    HeadsetInfo info;
    if (audio->getHeadsetInfo(info))
        printHeadsetInfo(info);

    auto power = session.service<OmbraPowerMgmtServiceV1>(OmbraPowerMgmtServiceV1::REGISTRATION_NAME);
    if (!power) {
        std::fputs("bvheadset: no headset power management service\n", stderr);
        return 1;
    }
    // The first battery reading follows the connection; wait for it within the bound.
    auto battery = std::make_shared<BatteryWatcher>();
    power->registerPowerStatusListener(battery);
    battery->state.set(power->getBatteryState());
    battery->state.waitUntil(session.shortDeadline(),
                             [](const int32_t& s) { return s != OmbraPowerMgmtServiceV1::UNKNOWN; });
    power->unregisterPowerStatusListener(battery);
    const int32_t state = power->getBatteryState();
    result("battery " + std::to_string(state) + " " + batteryStateName(state));
    result("batteryLevel " + std::to_string(power->getBatteryLevel()) + " mV");
    result("generation " + std::to_string(power->getHeadsetGeneration()));
    return 0;
}

int say(Session& session, const std::string& text) {
    session.headsetAudio();
    const std::shared_ptr<InProcessVoiceModule> voice = getBuiltinVoiceModule();
    if (!voice)
        throw std::runtime_error("the host has no voice module");
    const std::shared_ptr<Language::LanguageTtsServiceImplProxy> tts = voice->getTtsService();
    if (!tts->isTtsLoaded())
        throw std::runtime_error("no text-to-speech engine is loaded (see bvheadset.log in the log folder)");
    auto output = session.service<Audio::OutputServiceV2>(Audio::OutputServiceV2::REGISTRATION_NAME);
    if (!output)
        throw std::runtime_error("the headset has no output service");
    // The headset may hold its output below the engine's rate: the writer converts then.
    output->setSampleRate(tts->getSamplingFrequency());
    output->activateOutput();
    std::shared_ptr<Audio::OutputAudioStream> stream = output->getOutputStream(Audio::STREAM_FORMAT_PCM);

    auto writer = std::make_shared<tools::PromptWriter>(stream);
    tts->registerListener(writer);
    stream->notifyPromptStart();
    const bool spoken = tts->say(OSIL::widen(text).c_str(), 0);
    writer->finish();
    stream->notifyPromptEnd();
    tts->unregisterListener(writer);
    // Let the headset play what is queued, within the bound.
    const auto until = session.deadline();
    while (stream->getNumPendingBuffers() > 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!spoken || writer->aborted()) {
        std::fputs("bvheadset: the phrase was not spoken to its end\n", stderr);
        return 1;
    }
    if (stream->getNumPendingBuffers() > 0) {
        std::fputs("bvheadset: the headset did not play the phrase to its end\n", stderr);
        return 1;
    }
    result("said " + text);
    return 0;
}

// The length in seconds of a PCM WAVE file; a negative value when it cannot be read.
double wavSeconds(const std::string& path) {
    std::string text;
    if (OSIL::readWholeFile(path, text) != OSIL::FileReadResult::Ok)
        return -1.0;
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    auto u32 = [&bytes](size_t at) {
        return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                     static_cast<uint32_t>(bytes[at + 3]) << 24);
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(&bytes[8], "WAVE", 4) != 0)
        return -1.0;
    uint32_t byteRate = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = u32(at + 4);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16 && at + 8 + 16 <= bytes.size())
            byteRate = u32(at + 16);
        if (std::memcmp(&bytes[at], "data", 4) == 0 && byteRate > 0)
            return static_cast<double>(std::min<uint64_t>(size, bytes.size() - at - 8)) / byteRate;
        at += 8 + static_cast<size_t>(size) + (size & 1);
    }
    return -1.0;
}

int record(Session& session, int seconds, const std::string& file) {
    session.headsetAudio();
    auto recording =
        session.service<Audio::AudioRecordingServiceV1>(Audio::AudioRecordingServiceV1::REGISTRATION_NAME);
    if (!recording)
        throw std::runtime_error("no recording service (is NUVOM_AudioPathController in " +
                                 OSIL::getDataRootPath() + "Bin/module.conf?)");
    const std::string path = OSIL::joinConfined(OSIL::getDataRootPath() + "Recordings", file);
    if (!recording->startRecording(static_cast<uint32_t>(seconds) * 1000u, OSIL::widen(file))) {
        std::fputs(
            "bvheadset: the recording did not start (no input stream; see bvheadset.log in the log folder)\n",
            stderr);
        return 1;
    }
    result("recording " + path);
    // The recorder ends at the length; a microphone that falls silent is stopped at the bound.
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    const auto until = end + std::chrono::seconds(session.options().timeoutSeconds);
    while (recording->isRecording() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool ended = !recording->isRecording();
    if (!ended)
        recording->stopRecording();
    const double length = wavSeconds(path);
    if (length < 0) {
        std::fprintf(stderr, "bvheadset: no recording was written to %s\n", path.c_str());
        return 1;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", length);
    result("recorded " + path + " " + text + " s");
    if (!ended) {
        std::fprintf(stderr, "bvheadset: the microphone stopped sending; the recording holds %s s\n", text);
        return 1;
    }
    return 0;
}

int runCommand(Session& session) {
    const Options& o = session.options();
    if (o.command == "search")
        return search(session);
    if (o.command == "pair")
        return pair(session, o.positional[0]);
    if (o.command == "unpair")
        return unpair(session);
    if (o.command == "status")
        return status(session);
    if (o.command == "say")
        return say(session, o.positional[0]);
    return record(session, std::stoi(o.positional[0]), o.file);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        if (const std::optional<int> ended = parse(argc, argv, options))
            return *ended;
        validate(options);
    } catch (const UsageError& e) {
        // The fault names the words of the command line it refuses; the program's own texts hold
        // no control character or backslash.
        return COMMAND_LINE.usageError(OSIL::escapeControlCharacters(std::string_view(e.what())));
    }
    g_results = tools::keepResultsApart();
    try {
        PlatformObjects host(L"bvheadset");
        Session session(options);
        return runCommand(session);
    } catch (const std::exception& e) {
        std::fputs(startupFailureReport("bvheadset", e.what()).c_str(), stderr);
        return 1;
    }
}
