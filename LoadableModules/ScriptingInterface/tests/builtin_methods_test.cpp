// The ten built-in methods run through the real registry, over recording fakes of their services
// in a real service directory.
#include "LoadableModules/ScriptingInterface/MethodRegistry.h"
#include "LoadableModules/ScriptingInterface/server/BuiltInMethods.h"
#include "LoadableModules/ScriptingInterface/tests/ScriptingTestSupport.h"
#include "testing/support/MapEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace scriptingtest;
using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using ScriptingInterface::BuiltInContext;
using ScriptingInterface::MethodRegistry;

namespace {

struct Services {
    std::shared_ptr<testsupport::MapEnvironment> environment = std::make_shared<testsupport::MapEnvironment>(
        std::map<std::wstring, std::wstring>{{L"SerialNumber", L"T-1234"}, {L"Ünïcode", L"välue"}});
    std::shared_ptr<FakeScanner> scanner = std::make_shared<FakeScanner>();
    std::shared_ptr<FakeNfcReader> nfc = std::make_shared<FakeNfcReader>();
    std::shared_ptr<RecordingTts> tts = std::make_shared<RecordingTts>();
};

struct BuiltInsTest : ::testing::Test {
    // withDirectory false: the methods have no service directory at all.
    void build(bool withDirectory, bool withServices) {
        auto context = std::make_shared<BuiltInContext>();
        context->logger = logger;
        if (withDirectory) {
            directory = makeDirectory();
            if (withServices) {
                directory->registerService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME,
                                           services.environment);
                directory->registerService(ScannerInterfaceServiceV1::REGISTRATION_NAME, services.scanner);
                directory->registerService(NfcReaderServiceV1::REGISTRATION_NAME, services.nfc);
                directory->registerService(DidaruzuDovodoro::Language::TtsServiceV2::REGISTRATION_NAME,
                                           services.tts);
            }
            context->directory = directory;
        }
        std::weak_ptr<DidaruzuDovodoro::EnvironmentServiceV1> environment;
        if (withServices)
            environment = services.environment;
        methods = ScriptingInterface::makeBuiltInMethods(context, environment);
        for (const auto& method : methods.all)
            ASSERT_TRUE(registry.registerMethod(method));
    }
    std::string call(const std::string& method, const std::string& params) {
        std::string response;
        EXPECT_TRUE(registry.invoke(request(method, params), response)) << method << " " << params;
        return response;
    }

    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> directory;
    Services services;
    ScriptingInterface::BuiltInMethods methods;
    MethodRegistry registry;
};

struct Case {
    const char* method;
    const char* params;
    std::string error;
    std::string result;
};

void expectTable(BuiltInsTest& test, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.params);
        EXPECT_EQ(test.call(c.method, c.params), reply(c.error, c.result));
    }
}

const std::string NOT_A_NUMBER = R"("requested parameter could not be converted to a number")";
const std::string NOT_A_STRING = R"("requested parameter could not be converted to a string")";
const std::string NO_SUCH_PARAM = R"("requested method parameter position was too large")";

TEST_F(BuiltInsTest, RegistersTheTenNamesInOrder) {
    build(true, true);
    std::vector<std::string> names;
    for (const auto& method : methods.all)
        names.push_back(method->getName());
    EXPECT_EQ(names,
              (std::vector<std::string>{"addNumbers", "reverseString", "getTickCount", "getEnvironmentParam",
                                        "InjectNfcTagRead", "GetEnvironmentValue", "GetLastRecognizedWord",
                                        "PressTerminalButton", "SpeakPhrase", "TriggerScanner"}));
}

TEST_F(BuiltInsTest, AnswersWithTheirServices) {
    build(true, true);
    const std::string longText(5000, 'q');
    expectTable(*this, {
                           {"addNumbers", "[2,3]", "null", "5"},
                           {"addNumbers", "[2.9,3.9]", "null", "5"},
                           {"addNumbers", "[-2.9,0]", "null", "-2"},
                           {"addNumbers", "[2147483647,1]", "null", "-2147483648"},
                           {"addNumbers", R"(["2",1])", NOT_A_NUMBER, "null"},
                           {"addNumbers", "[1]", NO_SUCH_PARAM, "null"},
                           {"reverseString", R"(["abc"])", "null", R"("cba")"},
                           {"reverseString", R"([""])", "null", R"("")"},
                           {"reverseString", "[\"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"]", "null",
                            "\"\xF0\x9F\x98\x80\xE2\x82\xAC\xC3\xA9"
                            "a\""},
                           {"reverseString", "[\"a\xFF\"]", "null",
                            "\"\xEF\xBF\xBD"
                            "a\""},
                           {"reverseString", "[7]", NOT_A_STRING, "null"},
                           {"GetEnvironmentValue", R"(["SerialNumber"])", "null", R"("T-1234")"},
                           {"GetEnvironmentValue", R"(["Ünïcode"])", "null", R"("välue")"},
                           {"GetEnvironmentValue", R"(["NoSuchKey"])", "null", R"("")"},
                           {"getEnvironmentParam", R"(["SerialNumber"])", "null", R"("T-1234")"},
                           {"getEnvironmentParam", R"(["NoSuchKey"])", "null", R"("")"},
                           {"getEnvironmentParam", "[]", R"("no configuration parameter to query")", "null"},
                           {"GetLastRecognizedWord", "[]", "null", R"("")"},
                           {"TriggerScanner", "[3.7]", "null", "1"},
                           {"TriggerScanner", "[0]", "null", "1"},
                           {"TriggerScanner", "[]", NO_SUCH_PARAM, "null"},
                           {"InjectNfcTagRead", R"(["tag-7"])", "null", "null"},
                           {"SpeakPhrase", R"(["hello world"])", "null", "null"},
                           {"SpeakPhrase", "[]", NO_SUCH_PARAM, "null"},
                       });
    EXPECT_EQ(services.scanner->calls(),
              (std::vector<std::string>{"triggerScanner 3000", "triggerScanner 0"}));
    EXPECT_EQ(services.nfc->calls(), (std::vector<std::string>{"simulateTagRead 0 tag-7"}));
    EXPECT_EQ(services.tts->calls(), (std::vector<std::string>{"say hello world 0"}));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"JSON parser injected Nfc tag: tag-7"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Scanner triggered by JSON RPC."));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"JSON parser requesting environment string: SerialNumber"));

    const std::string reversed = call("reverseString", "[\"ab" + longText + "\"]");
    EXPECT_EQ(reversed, reply("null", "\"" + longText + "ba\""));
}

TEST_F(BuiltInsTest, TheTickCountIsTheSystemsAndIgnoresParameters) {
    build(true, true);
    const int before = static_cast<int>(DidaruzuDovodoro::OSIL::getTickCount());
    const std::string response = call("getTickCount", R"([1,"x",[]])");
    const int after = static_cast<int>(DidaruzuDovodoro::OSIL::getTickCount());
    const std::string prefix = R"({"error":null,"id":1,"result":)";
    ASSERT_EQ(response.rfind(prefix, 0), 0u) << response;
    const long long tick = std::stoll(response.substr(prefix.size()));
    EXPECT_GE(tick, before);
    EXPECT_LE(tick, after);
}

TEST_F(BuiltInsTest, MissingServicesAreReportedNotThrown) {
    build(true, false);
    expectTable(
        *this,
        {
            {"GetEnvironmentValue", R"(["SerialNumber"])", "null", "null"},
            {"getEnvironmentParam", R"(["SerialNumber"])", R"("Environment service not available")", "null"},
            {"TriggerScanner", "[1]", R"("No scanner service available, cannot trigger scanner.")", "0"},
            {"TriggerScanner", "[]", NO_SUCH_PARAM, "null"},
            {"InjectNfcTagRead", R"(["t"])", "null", "null"},
            {"SpeakPhrase", R"(["p"])", "null", "null"},
            {"PressTerminalButton", "[1]", "null", "0"},
        });
    for (const wchar_t* text :
         {L"No Environment service. Cannot lookup env value.",
          L"No scanner service available, cannot trigger scanner.",
          L"No Nfc reader service. Cannot inject Nfc read.", L"No TTS service, cannot speak phrase.",
          L"No keypad event receiver to simulate keypress"})
        EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, text)) << DidaruzuDovodoro::OSIL::narrow(text);
}

TEST_F(BuiltInsTest, WithoutADirectoryTheServiceMethodsReadNoParameter) {
    build(false, false);
    expectTable(*this, {
                           {"InjectNfcTagRead", "[]", "null", "null"},
                           {"SpeakPhrase", "[]", "null", "null"},
                           {"GetEnvironmentValue", "[]", "null", "null"},
                           {"TriggerScanner", "[2]",
                            R"("No service directory available. Cannot trigger scanner.")", "0"},
                           {"TriggerScanner", "[]", NO_SUCH_PARAM, "null"},
                       });
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"No service directory. Cannot inject Nfc read."));
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"No service directory. Cannot speak phrase"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"No service directory. Cannot look up environment value."));
}

TEST_F(BuiltInsTest, AScannerWithoutSoftwareTriggerIsNotTriggered) {
    build(true, true);
    services.scanner->setResult("isTriggerScannerSupported", 0);
    EXPECT_EQ(call("TriggerScanner", "[5]"),
              reply(R"("Scanner service does not support software triggering.")", "0"));
    EXPECT_FALSE(services.scanner->called("triggerScanner"));
}

// Text from the peer (a key, a tag, an injected word) reaches the log escaped and bounded: a CR/LF
// in it cannot end its line and forge the next.
TEST_F(BuiltInsTest, PeerTextInALogLineCannotStartAnotherLine) {
    build(true, true);
    RecognitionEvent word;
    word.type = RECOG_EVENT_VOCAB_RECOG;
    word.isVocabularyWord = true;
    word.text = L"yes\r\nERROR FORGED";
    static_cast<RecognizerServiceCallbackV1&>(*methods.lastRecognizedWord).onRecognizerEvent(word);
    const struct {
        const char* method;
        const char* params;
        int level;
        std::wstring line;
    } cases[] = {
        {"GetEnvironmentValue", R"(["Key\r\nERROR FORGED"])", LOG_LEVEL_INFO,
         L"JSON parser requesting environment string: Key\\r\\nERROR FORGED"},
        {"InjectNfcTagRead", "[\"tag\\nERROR FORGED\x07\"]", LOG_LEVEL_INFO,
         L"JSON parser injected Nfc tag: tag\\nERROR FORGED\\x07"},
        {"GetLastRecognizedWord", "[]", LOG_LEVEL_DEBUG,
         L"JSON returned Last recognized word: yes\\r\\nERROR FORGED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        logger->clear();
        call(c.method, c.params);
        EXPECT_TRUE(logger->has(c.level, c.line)) << logger->dump();
        for (const testsupport::LogLine& line : logger->records())
            EXPECT_EQ(line.text.find_first_of(L"\r\n"), std::wstring::npos)
                << DidaruzuDovodoro::OSIL::narrow(line.text);
    }
    // The service still gets the text as sent.
    EXPECT_EQ(services.nfc->calls(), (std::vector<std::string>{"simulateTagRead 0 tag\nERROR FORGED\a"}));
}

TEST_F(BuiltInsTest, TheLastRecognizedWordIsAVocabularyWordWithText) {
    build(true, true);
    const auto event = [](bool isWord, const wchar_t* text) {
        RecognitionEvent e;
        e.type = RECOG_EVENT_VOCAB_RECOG;
        e.isVocabularyWord = isWord;
        e.text = text;
        return e;
    };
    auto& callback = static_cast<RecognizerServiceCallbackV1&>(*methods.lastRecognizedWord);
    callback.onRecognizerEvent(event(true, L"ready"));
    EXPECT_EQ(call("GetLastRecognizedWord", "[]"), reply("null", R"("ready")"));
    callback.onRecognizerEvent(event(true, L""));
    callback.onRecognizerEvent(event(false, L"<garbage>"));
    EXPECT_EQ(call("GetLastRecognizedWord", "[]"), reply("null", R"("ready")"));
    callback.onRecognizerEvent(event(true, L"fünf"));
    EXPECT_EQ(call("GetLastRecognizedWord", "[]"), reply("null", R"("fünf")"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, L"JSON returned Last recognized word: fünf"));
}

TEST_F(BuiltInsTest, TheLastWordIsWrittenAndReadFromTwoThreads) {
    build(true, true);
    auto& callback = static_cast<RecognizerServiceCallbackV1&>(*methods.lastRecognizedWord);
    {
        testsupport::TestThread recognizer("recognizer", [&] {
            RecognitionEvent e;
            e.isVocabularyWord = true;
            for (int i = 0; i < 2000; ++i) {
                e.text = i % 2 ? L"alpha" : L"betagamma";
                callback.onRecognizerEvent(e);
            }
        });
        for (int i = 0; i < 200; ++i) {
            const std::string answer = call("GetLastRecognizedWord", "[]");
            EXPECT_TRUE(answer == reply("null", R"("")") || answer == reply("null", R"("alpha")") ||
                        answer == reply("null", R"("betagamma")"))
                << answer;
        }
    }
    EXPECT_EQ(methods.lastRecognizedWord->getLastWord(), L"alpha");
}

TEST_F(BuiltInsTest, PressTerminalButtonPressesAndReleasesTheKeyOfItsCode) {
    build(true, true);
    auto receiver = std::make_shared<RecordingReceiver>();
    methods.pressTerminalButton->setReceiver(receiver);
    struct Press {
        const char* params;
        std::vector<std::string> events;
    };
    const Press presses[] = {
        {"[0]", {"playPressed", "playReleased"}},
        {"[1.7]", {"plusPressed", "plusReleased"}},
        {"[2]", {"minusPressed", "minusReleased"}},
        {"[3]", {"operatorPressed", "operatorReleased"}},
        {"[4]", {"shutdownPressed", "shutdownReleased"}},
        {"[5]", {}},
        {"[-1]", {}},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.params);
        receiver->clearCalls();
        EXPECT_EQ(call("PressTerminalButton", p.params), reply("null", "null"));
        EXPECT_EQ(receiver->calls(), p.events);
    }
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"Unknown key code: 5"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"Unknown key code: -1"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, L"Got a simulated keypress: 1"));
    EXPECT_EQ(call("PressTerminalButton", R"(["1"])"), reply(NOT_A_NUMBER, "null"));

    receiver.reset();
    EXPECT_EQ(call("PressTerminalButton", "[1]"), reply("null", "0"));
}

} // namespace
