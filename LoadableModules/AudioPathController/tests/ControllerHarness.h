// A controller over a real service directory and service selector, with fake interfaces that
// publish their services as groups, and fakes of the peer services.
#pragma once

#include "LoadableModules/AudioPathController/AudioPathController.h"
#include "LoadableModules/AudioPathController/tests/ApcTestSupport.h"

#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "LoadableModules/VextrelIPM/services/SocketSendServiceImpl.h"
#include "LoadableModules/VextrelIPM/services/tests/ServiceTestSupport.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "Main/LanguageTtsService/TtsServiceV2.h"
#include "Main/ServiceSelector/ServiceSelectorV1Impl.h"
#include "testing/support/MapEnvironment.h"
#include "testing/support/SilentLoggerRegistry.h"

#include <map>
#include <mutex>

namespace apctest {

// Records every AudioPathEventListenerV1 call as text: "ai 100", "connect 101", "disconnect 100".
class RecordingListener : public AudioPathEventListenerV1 {
public:
    virtual ~RecordingListener() = default;
    void onAiChange(int32_t type) override { calls.push_back("ai " + std::to_string(type)); }
    void onHeadsetConnect(HeadsetInfo& info) override {
        calls.push_back("connect " + std::to_string(info.aiType));
    }
    void onHeadsetDisconnect(int32_t type) override { calls.push_back("disconnect " + std::to_string(type)); }
    std::vector<std::string> calls;
};

// The voice client's configuration parameter service over an in-memory store.
class RealConfigParams : public VextrelApplication::ConfigParamSvcImpl {
public:
    // The store is a member and exists only after the base class is built, so it is installed in
    // the constructor's body.
    RealConfigParams() : ConfigParamSvcImpl(nullptr) { store.install(*this); }
    servicetest::ConfigStore store;
    std::map<std::wstring, std::wstring>& params = store.params;
};

// The voice client's socket send service; each buffer it is asked to send is recorded on its way
// to the terminal library.
class RealSocketSend : public VextrelApplication::SocketSendServiceImpl {
public:
    // The record is shared by all instances, so constructing one wipes what an earlier one sent; a
    // test must read sent() before creating another.
    RealSocketSend() : SocketSendServiceImpl(nullptr) {
        std::lock_guard<std::mutex> lock(recordMutex());
        record().clear();
    }
    // The entry is written, and the lock released, before the base class sends, so a send that
    // fails or throws is still listed.
    bool sendBuffer(uint32_t customer, const void* data, uint32_t length) override {
        {
            std::lock_guard<std::mutex> lock(recordMutex());
            record().push_back(L"customer=" + std::to_wstring(customer) + L" length=" +
                               std::to_wstring(length));
        }
        return SocketSendServiceImpl::sendBuffer(customer, data, length);
    }
    // "customer=<n> length=<bytes>" of each buffer handed on.
    static std::vector<std::wstring> sent() {
        std::lock_guard<std::mutex> lock(recordMutex());
        return record();
    }
    // Builds the entry a test expects for a text. It must keep the format used in sendBuffer(),
    // and the length counts the bytes of the narrowed text: customer 3 with "abc" gives
    // "customer=3 length=3".
    static std::wstring line(uint32_t customer, const std::wstring& text) {
        return L"customer=" + std::to_wstring(customer) + L" length=" +
               std::to_wstring(OSIL::narrow(text).size());
    }

private:
    // Hands out a bare reference, so callers must hold recordMutex() while they use it.
    static std::vector<std::wstring>& record() {
        static std::vector<std::wstring> buffers;
        return buffers;
    }
    static std::mutex& recordMutex() {
        static std::mutex mutex;
        return mutex;
    }
};

// A socket send service whose library refuses every buffer.
class RefusingSocketSend : public RealSocketSend {
public:
    // Throws before anything reaches sendBuffer(), so sent() gains no entry.
    bool sendString(uint32_t, const std::wstring&) override {
        throw std::runtime_error("Failed to send buffer to customer");
    }
};

// The text-to-speech service: answers its sampling rate; everything else does nothing.
class FakeTts : public Language::TtsServiceV1 {
public:
    int getSamplingFrequency() override { return rate; }
    // Read on each getSamplingFrequency() call, so a test can change it after publishing the
    // service.
    int rate = 22050;

    void initialize() override {}
    void terminate() override {}
    bool say(const wchar_t*, unsigned int, const Language::TTS_VOICE_PARAMS*) override { return false; }
    bool say(const wchar_t*, unsigned int) override { return false; }
    void getVoiceParams(Language::TTS_VOICE_PARAMS&) override {}
    void setVoiceParams(const Language::TTS_VOICE_PARAMS&) override {}
    void getGender(int&) override {}
    void setGender(const int&) override {}
    int getMaxSpeechRate() override { return 0; }
    void setSpeed(int) override {}
    void setPitch(int) override {}
    bool isSpeakerChangeable() override { return false; }
    bool isPitchChangeable() override { return false; }
    int getLanguage(bool) override { return -1; }
    int getLCID(bool) override { return 0; }
    int getSpeechOutSpeechInDelay() override { return 0; }
    int getLongPauseString(wchar_t*, unsigned int, unsigned int) override { return 0; }
    void shutdown() override {}
};

// A service of another kind registered under the text-to-speech name.
class NotTts : public virtual Service {
public:
    // Shares the method name but not the interface, so a dynamic cast to TtsServiceV1 yields null.
    // The 8000 differs from the 22050 the controller is expected to fall back to, which would
    // reveal a controller that used it.
    int getSamplingFrequency() { return 8000; }
};

using FakeEnvironment = testsupport::MapEnvironment;

class ControllerHarness {
public:
    ControllerHarness()
        : logger(treeLogger()), directory(std::make_shared<ServiceDirectoryV1Impl>(
                                    DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME,
                                    std::make_shared<testsupport::SilentLoggerRegistry>())),
          selector(std::make_shared<ServiceSelectorV1Impl>(directory, nullptr)),
          controller(std::make_shared<AudioPathController>(logger, directory, selector,
                                                           OSIL::widen(dataRoot() + "/Recordings/"))) {
        // Done before a test can call publish() or published(), which register and look up
        // services in this directory.
        directory->allowModuleServiceRegistration();
        directory->allowModuleServiceLookup();
    }

    // Runs while the members still exist, so whatever shutdown() calls on the fakes finds both
    // them and the journal they write to.
    ~ControllerHarness() { controller->shutdown(); }

    // An interface whose seven services form the group "name" (published when activated).
    template <class Ai = FakeAudioInterface>
    std::shared_ptr<Ai> makeAi(const std::wstring& name, int32_t sampleRate = 16000) {
        // The fake gets a plain pointer to the harness's journal, so it must not write to it after
        // the harness is gone.
        auto ai = std::make_shared<Ai>(name, sampleRate, &journal);
        // One pointer goes under all seven names, so each service of the group leads to the same
        // object and its shared state.
        std::shared_ptr<SelectableService> selectable = ai;
        for (const wchar_t* service :
             {InputServiceV1::REGISTRATION_NAME, OutputServiceV1::REGISTRATION_NAME,
              OutputServiceV2::REGISTRATION_NAME, VolumeServiceV2::REGISTRATION_NAME,
              InputGainServiceV2::REGISTRATION_NAME, SidetoneServiceV2::REGISTRATION_NAME,
              AudioInterfaceServiceV1::REGISTRATION_NAME})
            selector->registerSelectableService(name, service, selectable);
        // The harness's strong reference keeps the interface alive; a test that wants it freed has
        // to drop this entry too.
        ais.push_back(ai);
        return ai;
    }

    void registerAi(const std::shared_ptr<FakeAudioInterface>& ai, int32_t type) {
        // The type is passed again as the last argument, which is why tests expect getActiveAiId()
        // to equal it. The name matches the group makeAi() filled.
        controller->registerAi(ai, type, ai->name, type);
    }

    // Publishes a peer service under its name (kept alive by the harness).
    template <class T> std::shared_ptr<T> publish(const wchar_t* name) {
        auto service = std::make_shared<T>();
        directory->registerService(name, service);
        peers.push_back(service);
        return service;
    }

    template <class T> std::shared_ptr<T> published(const wchar_t* name) {
        // Null when the service is gone or is not a T, so check the result before using it.
        return std::dynamic_pointer_cast<T>(directory->lookupService(name).lock());
    }

    // Initialised in declaration order: the selector takes the directory, and the controller takes
    // all three before it, so these four must stay in this order. The journal, declared last, is
    // destroyed first.
    std::shared_ptr<CapturingLogger> logger;
    std::shared_ptr<ServiceDirectoryV1Impl> directory;
    std::shared_ptr<ServiceSelectorV1Impl> selector;
    std::shared_ptr<AudioPathController> controller;
    std::vector<std::shared_ptr<FakeAudioInterface>> ais;
    std::vector<std::shared_ptr<Service>> peers;
    Journal journal;
};

} // namespace apctest
