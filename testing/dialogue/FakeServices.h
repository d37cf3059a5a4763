// The smaller platform services of the dialogue as recording fakes: systring texts "#<id>", text
// to speech, voice-module manager, Bluetooth, environment, scripting registry and on-air
// permission.
#pragma once

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/ScriptingInterface/include/MethodRegistryServiceV1.h"
#include "LoadableModules/VextrelIPM/include/OnAirPermissionServiceV1.h"
#include "LoadableModules/VextrelIPM/testsupport/IdleBluetoothMgmtService.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "Main/LanguageTtsService/TtsServiceV2.h"
#include "Main/VoiceModuleManager/VoiceModuleManagerServiceV1.h"
#include "testing/dialogue/CallRecorder.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dialoguetest {

// Every id's text is "#<id>", so spoken and displayed texts name their systring.
class FakeSystring : public DidaruzuDovodoro::LanguageSystringServiceV2 {
public:
    // The caller gets a pointer into the stored string, so the text must live in the map and not
    // in a temporary. Map nodes don't move, so adding other ids leaves earlier pointers valid. Id
    // 1042 gives L"#1042" on first use and the same entry from then on.
    const wchar_t* getSystring(int32_t id) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_texts.find(id);
        if (it == m_texts.end())
            it = m_texts.emplace(id, L"#" + std::to_wstring(id)).first;
        return it->second.c_str();
    }
    // A text of its own for one id.
    void setText(int32_t id, const std::wstring& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Replacing a text can free the old buffer, so a pointer that getSystring gave out earlier
        // for this id must not be used afterwards. Pointers for other ids are unaffected.
        m_texts[id] = text;
    }
    // Loading a file leaves the texts as they are, and listeners are neither kept nor told of a
    // change by setText.
    void loadSystringFile(const wchar_t*) override {}
    void registerListener(const std::shared_ptr<DidaruzuDovodoro::LanguageSystringListenerV1>&) override {}
    void unregisterListener(const std::shared_ptr<DidaruzuDovodoro::LanguageSystringListenerV1>&) override {}

private:
    std::mutex m_mutex;
    std::map<int32_t, std::wstring> m_texts;
};

// Results by name (setResult): getLCID (1033), getLanguage, getMaxSpeechRate (10),
// isPitchChangeable, isSpeakerChangeable (0/1). Voice parameters and gender are kept.
class FakeTts : public DidaruzuDovodoro::Language::TtsServiceV2, public CallRecorder {
public:
    void initialize() override { record("initialize"); }
    void terminate() override { record("terminate"); }
    // Both overloads take their answer from the same name, so setResult("say", 0) makes either one
    // report failure. The text and the parameters are ignored.
    bool say(const wchar_t*, unsigned int, const DidaruzuDovodoro::Language::TTS_VOICE_PARAMS*) override {
        return answer("say", 1) != 0;
    }
    bool say(const wchar_t*, unsigned int) override { return answer("say", 1) != 0; }
    void getVoiceParams(DidaruzuDovodoro::Language::TTS_VOICE_PARAMS& params) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        params = m_params;
    }
    void setVoiceParams(const DidaruzuDovodoro::Language::TTS_VOICE_PARAMS& params) override {
        // Written as "setVoiceParams volume speed pitch", for example "setVoiceParams 6 5 5". The
        // record is made before m_mutex is taken, so the lock covers only the stored copy.
        record("setVoiceParams " + std::to_string(params.volume) + " " + std::to_string(params.speed) + " " +
               std::to_string(params.pitch));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_params = params;
    }
    void getGender(int& gender) override { gender = m_gender; }
    void setGender(const int& gender) override {
        record("setGender " + std::to_string(gender));
        m_gender = gender;
    }
    int getMaxSpeechRate() override { return static_cast<int>(answer("getMaxSpeechRate", 10)); }
    // Speed and pitch set one by one are only recorded. getVoiceParams keeps answering what the
    // last setVoiceParams stored.
    void setSpeed(int speed) override { record("setSpeed " + std::to_string(speed)); }
    void setPitch(int pitch) override { record("setPitch " + std::to_string(pitch)); }
    bool isSpeakerChangeable() override { return answer("isSpeakerChangeable", 1) != 0; }
    bool isPitchChangeable() override { return answer("isPitchChangeable", 1) != 0; }
    // The default 9 agrees with the default LCID 1033, whose low ten bits are 9 (1033 - 1024). A
    // test that sets another result for one should set the other to match. The bool argument has
    // no influence on either.
    int getLanguage(bool) override { return static_cast<int>(answer("getLanguage", 9)); }
    int getLCID(bool) override { return static_cast<int>(answer("getLCID", 1033)); }
    int getSpeechOutSpeechInDelay() override { return 0; }
    // Gives an empty string and length 0. The terminator is written only when there is a buffer
    // with room for it, so a null buffer or a length of 0 is accepted.
    int getLongPauseString(wchar_t* buffer, unsigned int length, unsigned int) override {
        if (buffer && length > 0)
            buffer[0] = L'\0';
        return 0;
    }
    int getSamplingFrequency() override { return 16000; }
    void shutdown() override { record("shutdown"); }
    bool intelligentSubstitutionDefaultBehavior() override { return false; }
    // Fixed values that setVoiceParams doesn't change. The two voices differ in speed and pitch (5
    // and 4), so a test can tell which set was applied.
    void getDefaultVoiceParams(DidaruzuDovodoro::Language::TTS_VOICE_PARAMS& female,
                               DidaruzuDovodoro::Language::TTS_VOICE_PARAMS& male) override {
        female = {.volume = 6, .speed = 5, .pitch = 5};
        male = {.volume = 6, .speed = 4, .pitch = 4};
    }
    std::vector<DidaruzuDovodoro::Language::PhoneticSubstitution> getTtsPhoneticSubstitutionList() override {
        return {};
    }

private:
    std::mutex m_mutex;
    DidaruzuDovodoro::Language::TTS_VOICE_PARAMS m_params{.volume = 6, .speed = 5, .pitch = 5};
    // Atomic because getGender and setGender use it without taking m_mutex, which guards m_params
    // alone.
    std::atomic<int> m_gender{DidaruzuDovodoro::Language::TTS_GENDER_FEMALE};
};

// The active module is what setActive says ("VoiceModule_en_US.module" at first); additions
// and activations are recorded and answer setResult's values (1 by default).
class FakeVoiceModuleManager : public DidaruzuDovodoro::VoiceModuleManagerServiceV1, public CallRecorder {
public:
    // Name and checksum change under one lock, so getActiveVoiceModule can't return the name of
    // one module with the checksum of another.
    void setActive(const std::wstring& fileName, const std::wstring& checksum) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_activeFile = fileName;
        m_activeChecksum = checksum;
    }
    // The module bytes are never read; only their size goes into the record, with " cab" after it
    // for a cabinet, as in "addAndActivateVoiceModule a.module 2048 cab". Success doesn't change
    // the active module: a test that expects the switch to show calls setActive itself.
    bool addAndActivateVoiceModule(const std::wstring& fileName, const unsigned char*, uint32_t size,
                                   bool isCab) override {
        record("addAndActivateVoiceModule " + DidaruzuDovodoro::OSIL::narrow(fileName) + " " +
               std::to_string(size) + (isCab ? " cab" : ""));
        return result("addAndActivateVoiceModule", 1) != 0;
    }
    bool activateVoiceModule(const std::wstring& fileName, const std::wstring& checksum) override {
        // The checksum follows the name after a space, so an empty checksum leaves a trailing
        // space in the record.
        record("activateVoiceModule " + DidaruzuDovodoro::OSIL::narrow(fileName) + " " +
               DidaruzuDovodoro::OSIL::narrow(checksum));
        return result("activateVoiceModule", 1) != 0;
    }
    void getActiveVoiceModule(std::wstring& fileName, std::wstring& checksum) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        fileName = m_activeFile;
        checksum = m_activeChecksum;
    }
    // The modules getVoiceModules lists (none at first).
    void setHeldModules(std::vector<DidaruzuDovodoro::VoiceModuleInfo> modules) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = std::move(modules);
    }
    // Replaces whatever the caller's list held with a copy, so later setHeldModules calls don't
    // reach a list already handed out.
    void getVoiceModules(std::vector<DidaruzuDovodoro::VoiceModuleInfo>& modules) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        modules = m_held;
    }
    // The three questions below answer by result name alone, 0 by default. They look neither at
    // the held modules nor at the active one, so a test sets them to agree with setHeldModules and
    // setActive.
    bool hasVoiceModule(const std::wstring&, const std::wstring&) override {
        return answer("hasVoiceModule", 0) != 0;
    }
    bool isActiveVoiceModule(const std::wstring&, const std::wstring&) override {
        return answer("isActiveVoiceModule", 0) != 0;
    }
    bool isActiveLanguage(const std::wstring&) override { return answer("isActiveLanguage", 0) != 0; }
    unsigned getAvailableVoiceModuleCache() override { return 1; }
    void getFirmwareCompatibility(std::wstring& compatibility) override { compatibility.clear(); }
    void purgeUnusedVoiceModules() override { record("purgeUnusedVoiceModules"); }
    void registerBuiltinVoiceModules() override { record("registerBuiltinVoiceModules"); }

private:
    std::mutex m_mutex;
    std::wstring m_activeFile = L"VoiceModule_en_US.module";
    std::wstring m_activeChecksum;
    std::vector<DidaruzuDovodoro::VoiceModuleInfo> m_held;
};

// Adds a record of the two discovery calls; the rest of the Bluetooth interface behaves as
// IdleBluetoothMgmtService defines it.
class FakeBluetooth : public VextrelTest::IdleBluetoothMgmtService, public CallRecorder {
public:
    void enableDiscovery() override { record("enableDiscovery"); }
    void disableDiscovery() override { record("disableDiscovery"); }
};

// Keeps the static values; dynamic values are held weakly as the real one does.
class FakeEnvironment : public DidaruzuDovodoro::EnvironmentConfigServiceV1 {
public:
    void addDynamicValue(const std::wstring& key,
                         std::shared_ptr<DidaruzuDovodoro::EnvironmentValueV1>) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A dynamic value takes the place of a static one under the same key, so value() answers
        // nullopt for it afterwards. The value object itself is not kept or asked.
        m_static.erase(key);
    }
    void addStaticValue(const std::wstring& key, const std::wstring& value) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_static[key] = value;
        // The log grows with each write, even when the key already exists. Writing a=1 and then
        // a=2 leaves one entry in m_static but two here.
        m_staticWrites.push_back(key + L"=" + value);
    }
    void removeAll() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the current values go; staticWrites still lists what was written before.
        m_static.clear();
    }
    std::optional<std::wstring> value(const std::wstring& key) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_static.find(key);
        // An absent key gives nullopt, which keeps it distinct from a key stored with an empty
        // text.
        return it == m_static.end() ? std::nullopt : std::optional<std::wstring>(it->second);
    }
    // Every addStaticValue as "key=value", in order.
    std::vector<std::wstring> staticWrites() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_staticWrites;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::wstring, std::wstring> m_static;
    std::vector<std::wstring> m_staticWrites;
};

// Holds the registered methods and calls one as a scripting client would, without parameters.
class FakeMethodRegistry : public DidaruzuDovodoro::Scripting::MethodRegistryServiceV1, public CallRecorder {
public:
    // The method must not be null, since its name is read for the record and the key. emplace
    // doesn't overwrite: a second method of the same name is refused with false and the first one
    // stays callable, though both attempts are recorded.
    bool registerMethod(std::shared_ptr<DidaruzuDovodoro::Scripting::Method> method) override {
        record("registerMethod " + method->getName());
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_methods.emplace(method->getName(), method).second;
    }
    bool deregisterMethod(const std::string& name) override {
        record("deregisterMethod " + name);
        std::lock_guard<std::mutex> lock(m_mutex);
        // False when no method of that name was held. An invoke() already under way keeps its own
        // reference and runs to its end.
        return m_methods.erase(name) > 0;
    }
    // The method's text result; std::runtime_error when it is not registered or set an error.
    std::string invoke(const std::string& name);

private:
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<DidaruzuDovodoro::Scripting::Method>> m_methods;
};

// Permits while `permitted` is true; rules are recorded only.
class FakeOnAirPermission : public DidaruzuDovodoro::OnAirPermissionServiceV1, public CallRecorder {
public:
    // Atomic, so a test can change it while another thread asks isOnAirPermitted.
    std::atomic<bool> permitted{true};
    // Rules are not kept or evaluated, so adding one never changes the answer of isOnAirPermitted.
    void addRule(std::shared_ptr<DidaruzuDovodoro::OnAirPermissionRule>, const std::wstring&) override {
        record("addRule");
    }
    void removeRule(std::shared_ptr<DidaruzuDovodoro::OnAirPermissionRule>) override { record("removeRule"); }
    bool isOnAirPermitted() override {
        record("isOnAirPermitted");
        return permitted;
    }
};

} // namespace dialoguetest
