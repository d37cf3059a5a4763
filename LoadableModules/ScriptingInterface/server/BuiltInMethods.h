// The scripting module's own methods: drive and observe the terminal (keys, scanner, NFC, speech,
// environment, last recognized word, tick count) and two that only compute.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "LoadableModules/ScriptingInterface/include/MethodRegistryServiceV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "Main/Keypad/KeypadDevice.h"
#include "Main/Keypad/R7KeypadEventReceiver.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ScriptingInterface {

// What the methods share with the module: its service directory and its logger, set by the
// module's phases before the methods are made.
struct BuiltInContext {
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory;
    std::shared_ptr<DidaruzuDovodoro::Logger> logger;

    void info(const std::wstring& text) const;
    void warn(const std::wstring& text) const;
    void debug(const std::wstring& text) const;
};
using BuiltInContextPtr = std::shared_ptr<const BuiltInContext>;

class BuiltInMethod : public DidaruzuDovodoro::Scripting::Method {
public:
    BuiltInMethod(std::string name, BuiltInContextPtr context)
        : Method(std::move(name)), m_context(std::move(context)) {}

protected:
    const BuiltInContext& context() const { return *m_context; }

private:
    BuiltInContextPtr m_context;
};

using DidaruzuDovodoro::Scripting::Request;
using DidaruzuDovodoro::Scripting::Response;

// Both numbers truncated to int, added with wrap-around.
class AddNumbersMethod : public BuiltInMethod {
public:
    explicit AddNumbersMethod(BuiltInContextPtr context) : BuiltInMethod("addNumbers", std::move(context)) {}
    void invoke(Request& request, Response& response) override;
};

// The string's bytes in reverse order, of any length.
class ReverseStringMethod : public BuiltInMethod {
public:
    explicit ReverseStringMethod(BuiltInContextPtr context)
        : BuiltInMethod("reverseString", std::move(context)) {}
    void invoke(Request& request, Response& response) override;
};

class GetTickCountMethod : public BuiltInMethod {
public:
    explicit GetTickCountMethod(BuiltInContextPtr context)
        : BuiltInMethod("getTickCount", std::move(context)) {}
    void invoke(Request& request, Response& response) override;
};

class InjectNfcTagRead : public BuiltInMethod {
public:
    explicit InjectNfcTagRead(BuiltInContextPtr context)
        : BuiltInMethod("InjectNfcTagRead", std::move(context)) {}
    void invoke(Request& request, Response& response) override;
};

class TriggerScanner : public BuiltInMethod {
public:
    explicit TriggerScanner(BuiltInContextPtr context)
        : BuiltInMethod("TriggerScanner", std::move(context)) {}
    void invoke(Request& request, Response& response) override;
};

class GetEnvironmentValue : public BuiltInMethod {
public:
    explicit GetEnvironmentValue(BuiltInContextPtr context)
        : BuiltInMethod("GetEnvironmentValue", std::move(context)) {}
    void invoke(Request& request, Response& response) override;
};

// Also the recognizer's callback, which keeps the text of the last vocabulary word recognized.
class GetLastRecognizedWord : public BuiltInMethod, public RecognizerServiceCallbackV1 {
public:
    explicit GetLastRecognizedWord(BuiltInContextPtr context)
        : BuiltInMethod("GetLastRecognizedWord", std::move(context)) {}
    void invoke(Request& request, Response& response) override;
    // On the recognizer's thread.
    void onRecognizerEvent(const RecognitionEvent& event) override;
    std::wstring getLastWord() const;

private:
    mutable std::mutex m_lock;
    std::wstring m_lastWord;
};

// Also a keypad device whose key events the method makes: press and release of key 0 (play) to
// 4 (shutdown). The receiver is set and used on the server's thread.
class PressTerminalButton : public BuiltInMethod, public DidaruzuDovodoro::KeypadDevice {
public:
    explicit PressTerminalButton(BuiltInContextPtr context)
        : BuiltInMethod("PressTerminalButton", std::move(context)) {}
    void invoke(Request& request, Response& response) override;
    void enableKeys() override {}
    void disableKeys() override {}
    bool areKeysEnabled() override { return true; }
    void setReceiver(std::weak_ptr<DidaruzuDovodoro::R7KeypadEventReceiver> receiver) {
        m_receiver = std::move(receiver);
    }

private:
    std::weak_ptr<DidaruzuDovodoro::R7KeypadEventReceiver> m_receiver;
};

class SpeakPhrase : public BuiltInMethod {
public:
    explicit SpeakPhrase(BuiltInContextPtr context) : BuiltInMethod("SpeakPhrase", std::move(context)) {}
    void invoke(Request& request, Response& response) override;
};

// "getEnvironmentParam": the value of a key of the environment the module found at start.
class QueryConfigMethod : public BuiltInMethod {
public:
    QueryConfigMethod(BuiltInContextPtr context,
                      std::weak_ptr<DidaruzuDovodoro::EnvironmentServiceV1> environment)
        : BuiltInMethod("getEnvironmentParam", std::move(context)), m_environment(std::move(environment)) {}
    void invoke(Request& request, Response& response) override;

private:
    std::weak_ptr<DidaruzuDovodoro::EnvironmentServiceV1> m_environment;
};

// The ten methods in registration order, with the two that the module also hands to services.
struct BuiltInMethods {
    std::vector<std::shared_ptr<DidaruzuDovodoro::Scripting::Method>> all;
    std::shared_ptr<GetLastRecognizedWord> lastRecognizedWord;
    std::shared_ptr<PressTerminalButton> pressTerminalButton;
};
BuiltInMethods makeBuiltInMethods(BuiltInContextPtr context,
                                  std::weak_ptr<DidaruzuDovodoro::EnvironmentServiceV1> environment);

} // namespace ScriptingInterface
