// The ten built-in scripting methods.
#include "LoadableModules/ScriptingInterface/server/BuiltInMethods.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/SerialScanner/include/ScannerInterfaceServiceV1.h"
#include "LoadableModules/VextrelIPM/include/NfcReaderServiceV1.h"
#include "Main/LanguageTtsService/TtsServiceV2.h"

#include <algorithm>
#include <cstdint>

namespace ScriptingInterface {

using DidaruzuDovodoro::loggablePeerText;
using DidaruzuDovodoro::lookupService;
using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

void BuiltInContext::info(const std::wstring& text) const {
    if (logger)
        logger->info(text);
}

void BuiltInContext::warn(const std::wstring& text) const {
    if (logger)
        logger->warn(text);
}

void BuiltInContext::debug(const std::wstring& text) const {
    if (logger)
        logger->debug(text);
}

void AddNumbersMethod::invoke(Request& request, Response& response) {
    const int a = request.getIntParam(0);
    const int b = request.getIntParam(1);
    response.setResult(static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)));
}

void ReverseStringMethod::invoke(Request& request, Response& response) {
    // By characters: reversed bytes of a multi-byte character would be no text at all.
    std::wstring text = DidaruzuDovodoro::OSIL::widen(request.getStringParam(0));
    std::reverse(text.begin(), text.end());
    response.setResult(DidaruzuDovodoro::OSIL::narrow(text));
}

void GetTickCountMethod::invoke(Request&, Response& response) {
    response.setResult(static_cast<int>(DidaruzuDovodoro::OSIL::getTickCount()));
}

void InjectNfcTagRead::invoke(Request& request, Response&) {
    if (!context().directory) {
        context().warn(L"No service directory. Cannot inject Nfc read.");
        return;
    }
    const std::string text = request.getStringParam(0);
    const auto reader =
        lookupService<NfcReaderServiceV1>(context().directory, NfcReaderServiceV1::REGISTRATION_NAME);
    if (!reader) {
        context().warn(L"No Nfc reader service. Cannot inject Nfc read.");
        return;
    }
    context().info(L"JSON parser injected Nfc tag: " + loggablePeerText(text));
    NfcTag tag;
    tag.type = 0;
    tag.readTime = DidaruzuDovodoro::OSIL::getTickCount();
    tag.contents = widen(text);
    reader->simulateTagRead(tag);
}

void TriggerScanner::invoke(Request& request, Response& response) {
    const int32_t timeoutMs = static_cast<int32_t>(static_cast<uint32_t>(request.getIntParam(0)) * 1000u);
    const auto refuse = [&](const char* text) {
        context().warn(widen(text));
        response.setError(text);
        response.setResult(0);
    };
    if (!context().directory)
        return refuse("No service directory available. Cannot trigger scanner.");
    const auto scanner = lookupService<ScannerInterfaceServiceV1>(
        context().directory, ScannerInterfaceServiceV1::REGISTRATION_NAME);
    if (!scanner)
        return refuse("No scanner service available, cannot trigger scanner.");
    if (!scanner->isTriggerScannerSupported())
        return refuse("Scanner service does not support software triggering.");
    context().info(L"Scanner triggered by JSON RPC.");
    scanner->triggerScanner(timeoutMs);
    response.setResult(1);
}

void GetEnvironmentValue::invoke(Request& request, Response& response) {
    if (!context().directory) {
        context().warn(L"No service directory. Cannot look up environment value.");
        return;
    }
    const auto environment = lookupService<DidaruzuDovodoro::EnvironmentServiceV1>(
        context().directory, DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME);
    if (!environment) {
        context().warn(L"No Environment service. Cannot lookup env value.");
        return;
    }
    const std::wstring key = widen(request.getStringParam(0));
    context().info(L"JSON parser requesting environment string: " + loggablePeerText(key));
    std::wstring value;
    if (!environment->getValue(key, value))
        value.clear();
    response.setResult(narrow(value));
}

void GetLastRecognizedWord::invoke(Request&, Response& response) {
    const std::wstring word = getLastWord();
    // The word may come from a peer too (an injected recognition).
    context().debug(L"JSON returned Last recognized word: " + loggablePeerText(word));
    response.setResult(narrow(word));
}

void GetLastRecognizedWord::onRecognizerEvent(const RecognitionEvent& event) {
    if (!event.isVocabularyWord || event.text.empty())
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_lastWord = event.text;
}

std::wstring GetLastRecognizedWord::getLastWord() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastWord;
}

void PressTerminalButton::invoke(Request& request, Response& response) {
    const int code = request.getIntParam(0);
    const auto receiver = m_receiver.lock();
    if (!receiver) {
        context().warn(L"No keypad event receiver to simulate keypress");
        response.setResult(0);
        return;
    }
    context().debug(L"Got a simulated keypress: " + std::to_wstring(code));
    using Receiver = DidaruzuDovodoro::R7KeypadEventReceiver;
    static constexpr void (Receiver::*PRESSES[][2])() = {
        {&Receiver::playPressed, &Receiver::playReleased},
        {&Receiver::plusPressed, &Receiver::plusReleased},
        {&Receiver::minusPressed, &Receiver::minusReleased},
        {&Receiver::operatorPressed, &Receiver::operatorReleased},
        {&Receiver::shutdownPressed, &Receiver::shutdownReleased},
    };
    if (code < 0 || code > 4) {
        context().warn(L"Unknown key code: " + std::to_wstring(code));
        return;
    }
    ((*receiver).*PRESSES[code][0])();
    ((*receiver).*PRESSES[code][1])();
}

void SpeakPhrase::invoke(Request& request, Response&) {
    if (!context().directory) {
        context().warn(L"No service directory. Cannot speak phrase");
        return;
    }
    const std::string phrase = request.getStringParam(0);
    const auto tts = lookupService<DidaruzuDovodoro::Language::TtsServiceV2>(
        context().directory, DidaruzuDovodoro::Language::TtsServiceV2::REGISTRATION_NAME);
    if (!tts) {
        context().warn(L"No TTS service, cannot speak phrase.");
        return;
    }
    tts->say(widen(phrase).c_str(), 0);
}

void QueryConfigMethod::invoke(Request& request, Response& response) {
    if (request.getParamCount() == 0) {
        response.setError("no configuration parameter to query");
        return;
    }
    const auto environment = m_environment.lock();
    if (!environment) {
        response.setError("Environment service not available");
        return;
    }
    std::wstring value;
    if (!environment->getValue(widen(request.getStringParam(0)), value))
        value.clear();
    response.setResult(narrow(value));
}

BuiltInMethods makeBuiltInMethods(BuiltInContextPtr context,
                                  std::weak_ptr<DidaruzuDovodoro::EnvironmentServiceV1> environment) {
    BuiltInMethods methods;
    methods.lastRecognizedWord = std::make_shared<GetLastRecognizedWord>(context);
    methods.pressTerminalButton = std::make_shared<PressTerminalButton>(context);
    methods.all = {
        std::make_shared<AddNumbersMethod>(context),
        std::make_shared<ReverseStringMethod>(context),
        std::make_shared<GetTickCountMethod>(context),
        std::make_shared<QueryConfigMethod>(context, std::move(environment)),
        std::make_shared<InjectNfcTagRead>(context),
        std::make_shared<GetEnvironmentValue>(context),
        methods.lastRecognizedWord,
        methods.pressTerminalButton,
        std::make_shared<SpeakPhrase>(context),
        std::make_shared<TriggerScanner>(context),
    };
    return methods;
}

} // namespace ScriptingInterface
