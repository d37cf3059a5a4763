// The scripting module's phases against a real service directory: the registry whatever the
// setting, the server only with "ScriptingServiceEnabled" 1, and a stop with a client connected.
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "LoadableModules/ScriptingInterface/server/ScriptingInterfaceModule.h"
#include "LoadableModules/ScriptingInterface/tests/ScriptingTestSupport.h"
#include "LoadableModules/VextrelIPM/testsupport/ConfigParamSvcStub.h"
#include "testing/dialogue/FakeRecognizer.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/FreePort.h"
#include "testing/support/MapEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

using namespace scriptingtest;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using DidaruzuDovodoro::Scripting::MethodRegistryServiceV1;
using ScriptingInterface::ScriptingInterfaceModule;

namespace {

// The enabled test looks each name up twice: it must be found while the server listens and gone
// after shutdown. A built-in method missing from this list goes unnoticed.
const char* const BUILT_IN_NAMES[] = {
    "addNumbers",       "reverseString",       "getTickCount",          "getEnvironmentParam",
    "InjectNfcTagRead", "GetEnvironmentValue", "GetLastRecognizedWord", "PressTerminalButton",
    "SpeakPhrase",      "TriggerScanner"};

// A method another module registers through the service.
class PingMethod : public DidaruzuDovodoro::Scripting::Method {
public:
    PingMethod() : Method("otherModule.ping") {}
    void invoke(DidaruzuDovodoro::Scripting::Request&,
                DidaruzuDovodoro::Scripting::Response& response) override {
        response.setResult(std::string("pong"));
    }
};

// The colon before the port and the space after it make the match exact: for port 8080, ":8080 "
// matches neither ":18080 " nor ":80801 ". The -n option keeps ports numeric, without which a port
// with a service name would not be found.
bool listensOn(uint16_t port) {
    const testsupport::RunResult ss = testsupport::run({"ss", "-Hltn"});
    EXPECT_EQ(ss.exitCode, 0) << ss.output;
    return ss.output.find(":" + std::to_string(port) + " ") != std::string::npos;
}

struct ModuleTest : ::testing::Test {
    // The stubs are in the directory before the module sees it. A test that wants one missing or
    // replaced changes the directory between this and startUp.
    void SetUp() override {
        directory->registerService(ConfigParamSvcV1::REGISTRATION_NAME, config);
        directory->registerService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME, environment);
        directory->registerService(RecognizerServiceV1::REGISTRATION_NAME, recognizer);
        directory->registerService(DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1::REGISTRATION_NAME,
                                   keypads);
        module->setLogger(logger);
    }
    void TearDown() override {
        // A test that leaves early on a failed ASSERT still has the thread inside run(), so the
        // stop comes first and the thread goes while the members it uses exist. A test that has
        // already reset runThread skips this, so shutdown is not called a second time.
        if (runThread) {
            module->shutdown();
            runThread.reset();
        }
    }
    // configure, registerServices, initialize.
    void startUp() {
        // Parameters must be in config before this call, since the tests read isEnabled() and the
        // lines about the settings right after it. The directory comes first because
        // registerServices and initialize depend on it.
        module->setServiceDirectory(directory);
        module->configure({{L"Port", std::to_wstring(port)}});
        module->registerServices();
        module->initialize();
    }
    void runOnThread() {
        // The lambda writes into the fixture through this, so runResult may be checked only after
        // runThread.reset().
        runThread.emplace("scripting module", [this] { runResult = module->run(); });
    }

    uint16_t port = testsupport::freeLoopbackPort();
    std::shared_ptr<testsupport::CapturingLogger> logger = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> directory = makeDirectory();
    std::shared_ptr<ConfigParamSvcStub> config = std::make_shared<ConfigParamSvcStub>();
    std::shared_ptr<testsupport::MapEnvironment> environment = std::make_shared<testsupport::MapEnvironment>(
        std::map<std::wstring, std::wstring>{{L"SiteName", L"north"}});
    std::shared_ptr<dialoguetest::FakeRecognizer> recognizer =
        std::make_shared<dialoguetest::FakeRecognizer>();
    std::shared_ptr<FakeKeypadRegistry> keypads = std::make_shared<FakeKeypadRegistry>();
    std::shared_ptr<ScriptingInterfaceModule> module = std::make_shared<ScriptingInterfaceModule>();
    std::optional<testsupport::TestThread> runThread;
    // Starts at 99, a value no test expects, so a run() that never returned cannot pass for one
    // that returned 0. It is atomic because the module's thread writes it.
    std::atomic<unsigned long> runResult{99};
};

TEST_F(ModuleTest, UnlessEnabledNothingListensButTheRegistryIsOffered) {
    struct Setting {
        const char* name;
        std::optional<std::wstring> value;
        std::wstring bindAddress;
        const wchar_t* initLine;
        int initLevel;
    };
    // Just the value 1 enables the server, so "2" and "yes" count as disabled like 0 or a missing
    // parameter. The last case is enabled by its value but refused for its address, hence a
    // warning and not the INFO line.
    const Setting settings[] = {
        {"0", L"0", L"", L"Scripting interface service disabled", LOG_LEVEL_INFO},
        {"2", L"2", L"", L"Scripting interface service disabled", LOG_LEVEL_INFO},
        {"missing", std::nullopt, L"", L"Scripting interface service disabled", LOG_LEVEL_INFO},
        {"not a number", L"yes", L"", L"Scripting interface service disabled", LOG_LEVEL_INFO},
        {"wider address without a secret", L"1", L"0.0.0.0",
         L"ScriptingBindAddress is set without ScriptingSecret: the scripting server will not start",
         LOG_LEVEL_WARN},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.name);
        // Each round shuts its module down, so the next needs a new one. Clearing the log and the
        // parameters keeps an earlier round's lines or settings from deciding this one.
        module = std::make_shared<ScriptingInterfaceModule>();
        module->setLogger(logger);
        logger->clear();
        config->params.clear();
        // With nullopt the parameter stays absent, which is a different case from a value that
        // cannot be read.
        if (s.value)
            config->params[L"ScriptingServiceEnabled"] = *s.value;
        if (!s.bindAddress.empty())
            config->params[L"ScriptingBindAddress"] = s.bindAddress;
        startUp();
        EXPECT_FALSE(module->isEnabled());
        EXPECT_TRUE(logger->has(s.initLevel, s.initLine));
        const auto offered = DidaruzuDovodoro::lookupService<MethodRegistryServiceV1>(
            directory, MethodRegistryServiceV1::REGISTRATION_NAME);
        ASSERT_NE(offered, nullptr);
        // The service found in the directory must be the module's own registry object, so that
        // methods other modules register there are the ones the server would call.
        EXPECT_EQ(offered, std::dynamic_pointer_cast<MethodRegistryServiceV1>(module->getRegistry()));

        // Called on the test's own thread: a disabled module has to return from run() at once, and
        // a server started by mistake would block the test here.
        EXPECT_EQ(module->run(), 0u);
        EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Scripting Service is not enabled, and will not start"));
        EXPECT_FALSE(listensOn(port));
        EXPECT_FALSE(Client(port).connected);
        EXPECT_FALSE(recognizer->called("registerCallback"));

        // This copy and offered keep the registry object alive past shutdown. The null lookup
        // below therefore proves that the name was deregistered, not merely that the object had
        // expired.
        const auto registry = module->getRegistry();
        module->shutdown();
        EXPECT_EQ(directory->lookupService(MethodRegistryServiceV1::REGISTRATION_NAME).lock(), nullptr);
        EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Scripting interface service deregistered"));
        EXPECT_EQ(module->getRegistry(), nullptr);
    }
}

TEST_F(ModuleTest, EnabledItServesTheBuiltInsAndOtherModulesMethodsUntilShutdown) {
    config->params[L"ScriptingServiceEnabled"] = L"1";
    startUp();
    ASSERT_TRUE(module->isEnabled());
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Scripting interface service enabled"));
    // Kept from before the stop because getRegistry() returns null afterwards, while the loop at
    // the end still has to see that the built-in names are gone.
    const auto registry = module->getRegistry();
    const auto offered = DidaruzuDovodoro::lookupService<MethodRegistryServiceV1>(
        directory, MethodRegistryServiceV1::REGISTRATION_NAME);
    ASSERT_NE(offered, nullptr);
    // Registered before the server runs and called by a client below, which shows that the server
    // answers from the same registry that other modules are offered.
    ASSERT_TRUE(offered->registerMethod(std::make_shared<PingMethod>()));

    runOnThread();
    // Connecting earlier could fail, as run() opens the port on another thread. The counts below
    // also require both registrations to have happened by the time the server listens.
    ASSERT_TRUE(module->waitUntilListening(BOUND_MS));
    EXPECT_EQ(module->getListeningPort(), port);
    EXPECT_TRUE(listensOn(port));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO,
                            L"RemoteScripting listening for connections on port " + std::to_wstring(port)));
    EXPECT_EQ(recognizer->count("registerCallback"), 1u);
    EXPECT_EQ(keypads->count("registerDevice"), 1u);
    for (const char* name : BUILT_IN_NAMES)
        EXPECT_NE(registry->find(name), nullptr) << name;

    Client client(port);
    struct Exchange {
        std::string request;
        std::string answer;
    };
    // All five go over one connection in turn. The two environment methods must agree on "north",
    // and the button press returns null here, where a keypad registry exists, but 0 in the test
    // without one.
    const Exchange exchanges[] = {
        {request("addNumbers", "[2,3]"), reply("null", "5")},
        {request("getEnvironmentParam", R"(["SiteName"])"), reply("null", R"("north")")},
        {request("GetEnvironmentValue", R"(["SiteName"])"), reply("null", R"("north")")},
        {request("PressTerminalButton", "[3]"), reply("null", "null")},
        {request("otherModule.ping", "[]"), reply("null", R"("pong")")},
    };
    for (const Exchange& e : exchanges) {
        ASSERT_TRUE(client.send(e.request));
        EXPECT_EQ(client.read(e.answer.size()), e.answer) << e.request;
    }
    // One PressTerminalButton request makes both calls, press before release; a missing release
    // would leave the button held.
    EXPECT_EQ(keypads->receiver->calls(), (std::vector<std::string>{"operatorPressed", "operatorReleased"}));

    // A stop with the client connected and a request half sent.
    ASSERT_TRUE(client.send(R"({"method":)"));
    module->shutdown();
    EXPECT_TRUE(client.waitClosed());
    // The thread has to be finished before its result is read and before the checks below, which
    // cover what run() and shutdown() undo between them.
    runThread.reset();
    EXPECT_EQ(runResult, 0u);
    EXPECT_FALSE(logger->contains(L"did not receive a shutdown complete message"));
    for (const char* name : BUILT_IN_NAMES)
        EXPECT_EQ(registry->find(name), nullptr) << name;
    EXPECT_EQ(recognizer->count("unregisterCallback"), 1u);
    EXPECT_EQ(keypads->calls().back(), "unregisterDevice");
    EXPECT_EQ(directory->lookupService(MethodRegistryServiceV1::REGISTRATION_NAME).lock(), nullptr);
    EXPECT_FALSE(listensOn(port));
}

TEST_F(ModuleTest, AStopBeforeTheServerListensIsNotLost) {
    config->params[L"ScriptingServiceEnabled"] = L"1";
    startUp();
    // The stop request comes first; run must still end at once.
    std::atomic<bool> shutDown{false};
    // The stop has its own thread because shutdown() waits for run() to report its end. Called
    // here on the test's thread before run(), it would wait until its time ran out and log the
    // line checked below.
    testsupport::TestThread stopper("stopper", [&] {
        module->shutdown();
        shutDown = true;
    });
    EXPECT_EQ(module->run(), 0u);
    stopper.join();
    EXPECT_TRUE(shutDown);
    EXPECT_FALSE(logger->contains(L"did not receive a shutdown complete message"));
}

TEST_F(ModuleTest, MissingRecognizerAndKeypadRegistryAreWarnedAndTheServerRuns) {
    // SetUp registered both services, so they are taken out again before startUp has the module
    // look for them.
    directory->deregisterServiceName(RecognizerServiceV1::REGISTRATION_NAME);
    directory->deregisterServiceName(DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1::REGISTRATION_NAME);
    config->params[L"ScriptingServiceEnabled"] = L"1";
    startUp();
    runOnThread();
    ASSERT_TRUE(module->waitUntilListening(BOUND_MS));
    Client client(port);
    // Without a recognizer the last word is an empty string, and without a keypad registry the
    // press answers 0. Both are ordinary results with a null error, not failures.
    for (const auto& [req, answer] :
         {std::pair{request("GetLastRecognizedWord", "[]"), reply("null", R"("")")},
          std::pair{request("PressTerminalButton", "[0]"), reply("null", "0")}}) {
        ASSERT_TRUE(client.send(req));
        EXPECT_EQ(client.read(answer.size()), answer);
    }
    module->shutdown();
    runThread.reset();
    // Two of these warnings come at the start and two at the stop, so they are checked once the
    // thread has ended.
    for (const wchar_t* text : {L"No recog service to register recog callback with",
                                L"No keypad device registry service to register recog callback with",
                                L"No recog service to unregister recog callback with",
                                L"No keypad device registry service to unregister button press object"})
        EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, text)) << DidaruzuDovodoro::OSIL::narrow(text);
}

// The recognizer proxy throws once the voice client has unloaded its recognizer: the module's
// thread still ends, and shutdown does not wait for it in vain.
TEST_F(ModuleTest, ARecognizerThatRefusesTheUnregistrationDoesNotHoldTheShutdown) {
    class UnloadedRecognizer : public dialoguetest::FakeRecognizer {
    public:
        void unregisterCallback(std::shared_ptr<RecognizerServiceCallbackV1> callback) override {
            // The base call comes before the throw so that the fake still counts the attempt,
            // which the test checks at its end.
            FakeRecognizer::unregisterCallback(callback);
            throw std::runtime_error("No recognizer service object found in the recognizer proxy");
        }
    };
    directory->deregisterServiceName(RecognizerServiceV1::REGISTRATION_NAME);
    const auto unloaded = std::make_shared<UnloadedRecognizer>();
    // Registered under the same name SetUp used, so the old entry has to be removed first and
    // startUp finds this recognizer instead.
    directory->registerService(RecognizerServiceV1::REGISTRATION_NAME, unloaded);
    config->params[L"ScriptingServiceEnabled"] = L"1";
    startUp();
    runOnThread();
    ASSERT_TRUE(module->waitUntilListening(BOUND_MS));
    module->shutdown();
    runThread.reset();
    EXPECT_EQ(runResult, 0u);
    EXPECT_FALSE(logger->contains(L"did not receive a shutdown complete message"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"Unregistering the recognizer callback failed: No recognizer "
                                            L"service object found in the recognizer proxy"));
    EXPECT_EQ(unloaded->count("unregisterCallback"), 1u);
    // The keypad device must still be unregistered although the recognizer threw: one failed step
    // may not cut the rest of the cleanup short.
    EXPECT_EQ(keypads->calls().back(), "unregisterDevice");
}

// The connection bounds come from parameters; a value that is no positive number keeps the default.
TEST_F(ModuleTest, TheConnectionBoundsAreParameters) {
    // One usable value and two unusable ones: 100 is taken, while 0 and "soon" are each warned
    // about and leave 2000 and 10000 in force.
    config->params[L"ScriptingServiceEnabled"] = L"1";
    config->params[L"ScriptingIdleTimeoutMs"] = L"100";
    config->params[L"ScriptingAuthenticationTimeoutMs"] = L"0";
    config->params[L"ScriptingSendTimeoutMs"] = L"soon";
    startUp();
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN,
                            L"ScriptingAuthenticationTimeoutMs is not a positive number of milliseconds: 0; "
                            L"keeping 2000"));
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_WARN,
                    L"ScriptingSendTimeoutMs is not a positive number of milliseconds: soon; keeping 10000"));
    runOnThread();
    ASSERT_TRUE(module->waitUntilListening(BOUND_MS));
    // This client sends nothing, so the idle bound of 100 ms closes it. No stepped clock is set
    // here, so real time passes.
    Client silent(port);
    EXPECT_TRUE(silent.waitClosed());
    EXPECT_TRUE(logger->waitFor(L"No complete request within 100 ms; closing the connection"));
}

TEST_F(ModuleTest, WithoutADirectoryThereIsNoRegistryAndNoServer) {
    // No setServiceDirectory call comes before this, and the empty configuration leaves the port
    // at its default. Every later phase must then cope with the missing directory, up to a
    // shutdown() with nothing to stop.
    module->configure({});
    EXPECT_EQ(module->getPort(), 17456);
    module->registerServices();
    module->initialize();
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"No service directory. Cannot register svcs."));
    EXPECT_EQ(module->getRegistry(), nullptr);
    EXPECT_FALSE(module->isEnabled());
    EXPECT_EQ(module->run(), 0u);
    module->shutdown();
}

TEST_F(ModuleTest, APortItemThatIsNoPortKeepsTheDefault) {
    // 70000 is above the highest port, 65535; "12ab" must not be read as 12; and an empty item is
    // no number. The valid 18000 comes last, since after it the port would no longer show the
    // default.
    for (const wchar_t* item : {L"70000", L"12ab", L""}) {
        module->configure({{L"Port", item}});
        EXPECT_EQ(module->getPort(), 17456);
    }
    module->configure({{L"Port", L"18000"}});
    EXPECT_EQ(module->getPort(), 18000);
}

} // namespace
