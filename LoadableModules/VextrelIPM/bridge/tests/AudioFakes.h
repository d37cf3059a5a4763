// Recording fakes of the active audio interface's services and streams for the bridge's audio
// families; every operation throws as the case's mode asks.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/Audio/AudioPacketFactory.h"
#include "DidaruzuDovodoro/Audio/AudioPathControlServiceV1.h"
#include "DidaruzuDovodoro/Audio/AudioStreams.h"
#include "LoadableModules/OmbraAudio/include/OmbraPairingServiceV1.h"
#include "LoadableModules/VextrelIPM/bridge/tests/FamilyTest.h"
#include "LoadableModules/VextrelIPM/include/SpeechPerformanceTrackingServiceV1.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bridgetest {

// What a fake was asked, as short texts ("setVolume 7").
struct CallLog {
    // The mutex lets the code under test add calls from its own threads while the test reads.
    void add(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
    // Returns a copy made under the lock, so the test can walk through it while further calls
    // arrive.
    std::vector<std::string> get() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::mutex mutex;
    // Open to direct access, which bypasses the mutex; use get() as long as another thread may
    // still add.
    std::vector<std::string> calls;
};

// Throws as the mode asks, else records the call.
struct Recorder {
    // The throw comes first, so a call that fails leaves no entry in the log.
    void note(const std::string& call) {
        throwFor(mode);
        log.add(call);
    }
    // A plain member without a lock: set it before another thread starts calling the fake.
    Mode mode = Mode::Normal;
    CallLog log;
};

// Answers with fixed or shifted gains and keeps no state: after a set, getInputGain still gives 5.
// It records no calls, so a test can judge only by the returned values.
class FakeInputGain : public DidaruzuDovodoro::Audio::InputGainServiceV2 {
public:
    float getMinInputGain() override { return answer(-10.0f); }
    float getMaxInputGain() override { return answer(20.0f); }
    float getInputGain() override { return answer(5.0f); }
    // The shift differs from the one in setInputGainInDb, so the result shows which of the two was
    // called: a request of 3 gives 3.25 here and 2.5 there.
    float calcClosestGain(float requested) override { return answer(requested + 0.25f); }
    float setInputGainInDb(float requested) override { return answer(requested - 0.5f); }
    // Sent through answer() like the gains so that it throws in the same modes; 7.0 converts to 7
    // without loss.
    int32_t getInputGainChangeLatencyInMsec() override { return static_cast<int32_t>(answer(7.0f)); }
    // Declared here because this fake does not derive from Recorder.
    Mode mode = Mode::Normal;

private:
    float answer(float value) {
        throwFor(mode);
        return value;
    }
};

// Logs short names without arguments and stores nothing. Setting a gain of 30 logs "set" and
// returns 31, while the next read still gives 40.
class FakeSidetone : public DidaruzuDovodoro::Audio::SidetoneServiceV2, public Recorder {
public:
    void enableSidetone() override { note("enable"); }
    void disableSidetone() override { note("disable"); }
    // The comma operator runs note() first, so the throw or the log entry comes before the fixed
    // answer. The getters below work the same way.
    bool isSidetoneEnabled() override { return note("isEnabled"), true; }
    float getMinSidetoneGain() override { return note("min"), 2.0f; }
    float getMaxSidetoneGain() override { return note("max"), 100.0f; }
    float getSidetoneGain() override { return note("get"), 40.0f; }
    // One more than requested, so a test can tell the service's answer from its own argument
    // handed back.
    float setSidetoneGain(float gain) override { return note("set"), gain + 1.0f; }
};

// Reports enabled even after a disable; what the bridge switched can be seen only in the log.
class FakeMicMonitor : public DidaruzuDovodoro::Audio::MicMonitorServiceV1, public Recorder {
public:
    void enableMicMonitor() override { note("enable"); }
    void disableMicMonitor() override { note("disable"); }
    bool isMicMonitorEnabled() override { return note("isEnabled"), true; }
};

// Unlike the sidetone fake this one has state: a volume that was set is read back. The getters
// follow the mode but are not logged, so the log holds only the writes.
class FakeVolume : public DidaruzuDovodoro::Audio::VolumeServiceV2, public Recorder {
public:
    FakeVolume(int32_t min, int32_t max, int32_t current) : minVolume(min), maxVolume(max), volume(current) {}
    int32_t getMaxUsableVolume() override { return throwFor(mode), maxVolume; }
    int32_t getMinUsableVolume() override { return throwFor(mode), minVolume; }
    int32_t getOutputVolume() override { return throwFor(mode), volume; }
    void setOutputVolume(int32_t value) override {
        // Throws before the assignment, so a failed set keeps the old volume.
        throwFor(mode);
        // Not clamped: with limits 0 and 10 a value of 12 is stored and logged as 12, so keeping
        // the range is up to the caller.
        volume = value;
        log.add("setVolume " + std::to_string(value));
    }
    int32_t minVolume;
    int32_t maxVolume;
    int32_t volume;
};

// Logs prompt start, first buffer and loopback delay with their times. The methods with empty
// bodies neither log nor throw, whatever the mode.
class FakeTracking : public SpeechPerformanceTrackingServiceV1, public Recorder {
public:
    void markPromptStart(const std::wstring& prompt, uint32_t time) override {
        // Copies the wide text character by character, which keeps it readable only for plain
        // ASCII; tests should use such prompts.
        note("promptStart " + std::string(prompt.begin(), prompt.end()) + " " + std::to_string(time));
    }
    void markFirstAudioBuffer(uint32_t time) override { note("firstBuffer " + std::to_string(time)); }
    void markWordSpoken(const std::wstring&, uint32_t) override {}
    void setPromptContext(const std::wstring&, const std::wstring&, const std::wstring&) override {}
    void setRecognitionDelay(uint32_t) override {}
    void setAudioLoopbackDelay(uint32_t delay) override { note("loopbackDelay " + std::to_string(delay)); }
};

// An output stream whose free packets come from a real packet pool, each of `capacity` bytes.
class FakeOutputStream : public DidaruzuDovodoro::Audio::OutputAudioStream, public Recorder {
public:
    // The packet count sizes the pool now; the capacity is applied to a packet when getBuffer
    // hands it out.
    FakeOutputStream(uint32_t packets, size_t capacity)
        : pool(std::make_shared<RawAudioPacketFactory>(packets, nullptr)), capacity(capacity) {}
    int32_t getFormat() override { return 0; }
    int32_t getSampleRate() override { return throwFor(mode), 22050; }
    // Ignores the mode and writes no log entry. A null token from the pool is passed on to the
    // caller as it is.
    std::shared_ptr<AudioPacketToken> getBuffer() override {
        auto token = pool->getPacketToken(0);
        // reserve makes room without changing the size, so the writer still has to set the length
        // it fills.
        if (token)
            downcastToRawPacket(token)->data.buffer.reserve(capacity);
        return token;
    }
    int32_t getBufferSize() override { return static_cast<int32_t>(capacity); }
    int32_t getNumBuffers() override { return static_cast<int32_t>(pool->getPacketCount()); }
    // A fixed number, unrelated to the pool and to the tokens in written.
    int32_t getNumPendingBuffers() override { return throwFor(mode), 3; }
    void reset() override { note("reset"); }
    bool setSampleRate(int32_t) override { return false; }
    bool providesBuffers() override { return true; }
    // Keeps each token, and with it the packet, until the test clears the list. Two kept writes
    // therefore hold both packets of a two-packet pool out of use.
    void receiveAudio(std::shared_ptr<AudioPacketToken> token) override {
        std::lock_guard<std::mutex> lock(mutex);
        written.push_back(std::move(token));
    }
    void notifyPromptStart() override { note("promptStart"); }
    void notifyPromptEnd() override { note("promptEnd"); }

    std::shared_ptr<RawAudioPacketFactory> pool;
    size_t capacity;
    // Guards written only; a test that reads the list while audio still flows should take it.
    std::mutex mutex;
    std::vector<std::shared_ptr<AudioPacketToken>> written;
};

// An input stream that hands packets of a real pool to its receivers when the test delivers.
class FakeInputStream : public DidaruzuDovodoro::Audio::InputAudioStream {
public:
    // The pool has four packets, so receivers that hold on to tokens can use it up.
    explicit FakeInputStream(int32_t format)
        : format(format), pool(std::make_shared<RawAudioPacketFactory>(4, nullptr)) {}
    int32_t getFormat() override { return format; }
    int32_t getSampleRate() override { return 16000; }
    void start(std::shared_ptr<DidaruzuDovodoro::Audio::InputAudioReceiver> receiver) override {
        std::lock_guard<std::mutex> lock(mutex);
        // Stored as a weak pointer, so starting does not keep the receiver alive. A receiver that
        // starts twice is entered twice and gets each packet twice.
        receivers.push_back(receiver);
        log.add("start");
    }
    void stop(std::shared_ptr<DidaruzuDovodoro::Audio::InputAudioReceiver> receiver) override {
        std::lock_guard<std::mutex> lock(mutex);
        // Removes all entries of this receiver, so one stop ends several starts. The call is
        // logged even if nothing was removed.
        std::erase_if(receivers, [&](const auto& r) { return r.lock() == receiver; });
        log.add("stop");
    }
    // Appears in the log as "prepare", not under its own name.
    void reservedHook() override { log.add("prepare"); }

    // One raw packet of bytes to every receiver; the packet goes back to the pool when the last
    // holder lets it go.
    void deliver(size_t bytes) {
        // The token is used without a null test, so at least one of the four packets must be free
        // when the test delivers.
        auto token = pool->getPacketToken(0);
        auto packet = downcastToRawPacket(token);
        packet->format = PACKET_FORMAT_RAW;
        packet->sampleRate = 16000;
        // assign sets size and content anew, so nothing remains from an earlier use of the packet.
        // Equal bytes make two-byte samples read 0x1111 in either byte order.
        packet->data.buffer.assign(bytes, 0x11);
        // Has to follow the assign, which can resize the buffer and move its storage.
        packet->data.refreshSamples();
        std::vector<std::weak_ptr<DidaruzuDovodoro::Audio::InputAudioReceiver>> targets;
        {
            // Only the copy is made under the lock. The receivers are called after it is released,
            // so a receiver may call start or stop from receiveAudio without a deadlock; one that
            // is stopped after the copy can still get this packet.
            std::lock_guard<std::mutex> lock(mutex);
            targets = receivers;
        }
        // Receivers that no longer exist are skipped here, but their entries stay in the list.
        for (const auto& target : targets)
            if (const auto receiver = target.lock())
                receiver->receiveAudio(token);
    }
    // Counts entries, including those whose receiver is already gone and those entered twice.
    size_t receiverCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return receivers.size();
    }

    int32_t format;
    std::shared_ptr<RawAudioPacketFactory> pool;
    std::mutex mutex;
    std::vector<std::weak_ptr<DidaruzuDovodoro::Audio::InputAudioReceiver>> receivers;
    CallLog log;
};

// The input service: one stream per format it supports (0, 2 and 3), created on first request.
class FakeInputService : public DidaruzuDovodoro::Audio::InputServiceV1, public Recorder {
public:
    void activate() override {}
    void deactivate() override {}
    std::shared_ptr<DidaruzuDovodoro::Audio::InputAudioStream> getInputStream(int32_t format) override {
        // Logged before noStreams is looked at, so a refused request shows up in the log too.
        note("getInputStream " + std::to_string(format));
        if (noStreams)
            return nullptr;
        // The format is not checked: each number asked for gets its own entry, and asking again
        // returns the same stream.
        auto& stream = streams[format];
        if (!stream)
            stream = std::make_shared<FakeInputStream>(format);
        return stream;
    }
    void resumeInput() override {}
    void suspendInput() override {}
    DidaruzuDovodoro::Audio::AiSupportFeatures getSupportFeatures() override {
        throwFor(mode);
        // Features not named here keep their default values. The query follows the mode but is not
        // logged.
        return {.supportsMultiMicSpeechDetect = true};
    }
    bool speechDetectControl(int32_t control) override {
        note("speechDetectControl " + std::to_string(control));
        return true;
    }
    bool speechDetectNotification(int32_t code, int32_t value) override {
        note("speechDetectNotification " + std::to_string(code) + " " + std::to_string(value));
        return true;
    }

    // Keyed by format. A test picks the stream here to deliver packets, once the code under test
    // has asked for it.
    std::map<int32_t, std::shared_ptr<FakeInputStream>> streams;
    // Makes further requests return null; streams created earlier stay in the map and keep
    // working.
    bool noStreams = false;
};

// Answers with an interface type and id that the test can change. Registering a listener is logged
// but the listener is not kept, so no path event ever comes from this fake.
class FakeAudioPathControl : public DidaruzuDovodoro::Audio::AudioPathControlServiceV1, public Recorder {
public:
    void registerListener(std::shared_ptr<DidaruzuDovodoro::Audio::AudioPathEventListenerV1>) override {
        note("registerListener");
    }
    void unregisterListener(std::shared_ptr<DidaruzuDovodoro::Audio::AudioPathEventListenerV1>) override {}
    // Follows the mode without a log entry, as does the id below, so these queries do not clutter
    // a comparison of the log.
    int32_t getActiveAiType() override { return throwFor(mode), aiType; }
    int32_t getActiveAiId() override { return throwFor(mode), aiId; }
    bool getHeadsetInfo(HeadsetInfo&) override { return false; }
    std::shared_ptr<DidaruzuDovodoro::Audio::InputAudioStream> getInputStream(int32_t) override {
        return nullptr;
    }
    std::shared_ptr<DidaruzuDovodoro::Audio::OutputAudioStream> getOutputStream(int32_t) override {
        return nullptr;
    }
    int32_t getSpeechOutDelay() override { return 0; }
    int32_t matchOutputSampleRate() override {
        note("matchOutputSampleRate");
        return 0;
    }
    bool restartCurrentAiConnection() override {
        note("restart");
        return true;
    }

    int32_t aiType = DidaruzuDovodoro::Audio::AI_TYPE_WIRED_ANALOG;
    int32_t aiId = 100;
};

// Only the speech delay does anything: it follows the mode and gives 250. Streams are null and
// switching the output has no effect.
class FakeOutputService : public DidaruzuDovodoro::Audio::OutputServiceV1, public Recorder {
public:
    std::shared_ptr<DidaruzuDovodoro::Audio::OutputAudioStream> getOutputStream(int32_t) override {
        return nullptr;
    }
    void activateOutput() override {}
    void deactivateOutput() override {}
    int32_t getSpeechOutDelay() override { return throwFor(mode), 250; }
};

class FakeAudioInterfaceService : public DidaruzuDovodoro::Audio::AudioInterfaceServiceV1, public Recorder {
public:
    bool isAvailable() override { return true; }
    void
    registerStatusListener(std::shared_ptr<DidaruzuDovodoro::Audio::AudioInterfaceStatusListener>) override {}
    void unregisterStatusListener(
        std::shared_ptr<DidaruzuDovodoro::Audio::AudioInterfaceStatusListener>) override {}
    // Two flags give three cases: no headset returns false, a headset with an invalid id returns
    // true but leaves the id in info unset, and otherwise the id is filled in.
    bool getHeadsetInfo(HeadsetInfo& info) override {
        throwFor(mode);
        if (reportsHeadset && idValid)
            info.setHeadsetId(headsetId);
        return reportsHeadset;
    }
    void setFakeHeadsetId(const char* id) override {
        // The test for null comes first because a std::string must not be built from a null
        // pointer. The id is only logged; getHeadsetInfo goes on reporting headsetId.
        note(id ? std::string("setFakeHeadsetId ") + id : "setFakeHeadsetId null");
    }
    std::string headsetId = "AB:CD:EF";
    bool reportsHeadset = true;
    bool idValid = true;
};

// The headset pairing service; only the manual-pairing flag answers.
class FakeOmbraPairing : public DidaruzuDovodoro::Audio::OmbraPairingServiceV1, public Recorder {
public:
    bool isManualPairingEnabled() override { return throwFor(mode), manualPairing; }
    // Changed by the test alone, since enableManualPairing and disableManualPairing below are
    // empty.
    bool manualPairing = true;

    // From here on the answers are fixed and the setters empty, whatever the mode: after
    // setPairingEnabled(true), isPairingEnabled still gives false.
    int32_t getPairingStatus() override { return 0; }
    void registerPairingListener(std::shared_ptr<DidaruzuDovodoro::Audio::OmbraPairingListenerV1>) override {}
    void
    unregisterPairingListener(std::shared_ptr<DidaruzuDovodoro::Audio::OmbraPairingListenerV1>) override {}
    void registerSearchListener(std::weak_ptr<OmbraSearchListenerV1>) override {}
    void unregisterSearchListener(std::weak_ptr<OmbraSearchListenerV1>) override {}
    bool startSearch(bool) override { return false; }
    void stopSearch(int) override {}
    void setPairingEnabled(bool) override {}
    bool isPairingEnabled() override { return false; }
    void setPairedHeadset(std::wstring, int32_t, std::wstring) override {}
    void setHeadbandId(const std::string&) override {}
    std::string getHeadbandId() override { return {}; }
    void clearPairing() override {}
    int32_t getPairingSource() override { return 5; }
    void setCommChannel(std::weak_ptr<CommChannelV1>) override {}
    std::string getHeadsetId() override { return {}; }
    std::string getHeadsetBtAddress() override { return {}; }
    std::string getHeadsetModel() override { return {}; }
    void getAudioCardFirmwareVersion(std::string&, bool&) override {}
    bool isHeadsetConnected() override { return false; }
    bool setHeadsetPsKey(uint16_t, uint16_t) override { return false; }
    void enableManualPairing() override {}
    void disableManualPairing() override {}
    void inhibitPairingPersistence() override {}
    bool isAutoPairActive() override { return false; }
    bool isAutoPairConfiguredOn() override { return false; }
};

} // namespace bridgetest
