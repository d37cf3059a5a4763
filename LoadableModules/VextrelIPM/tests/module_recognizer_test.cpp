// The module's recognizer service on the embedded default: "RecognizerServiceV1" is the proxy over
// the engine's recognizer, it answers from the engine, and the module's shutdown takes the
// engine's instance and every thread the recognizer started away again.
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "LoadableModules/VextrelIPM/testsupport/ModuleTestHost.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"
#include "lib_vextrel/recognit/service/RecognizerServiceImplGreyfalcon.h"
#include "lib_vextrel/recognit/service/RecognizerServiceImplProxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

using Phase = VextrelTest::ModuleTestHost::Phase;

namespace {

const auto& g_root = testsupport::processDataRoot();

constexpr auto THREAD_END_BOUND = std::chrono::seconds(10);

// The names of the process's threads (as the kernel keeps them: 15 characters).
std::multiset<std::string> threadNames() {
    std::multiset<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name))
            names.insert(name);
    }
    return names;
}

std::string describe(const std::multiset<std::string>& names) {
    std::ostringstream text;
    for (const std::string& name : names)
        text << "[" << name << "] ";
    return text.str();
}

// Threads end after the call that stopped them returns (a terminal-library thread ends when PMS
// does): waits up to the bound for the process to have exactly these threads again.
bool waitForThreads(const std::multiset<std::string>& expected) {
    const auto deadline = std::chrono::steady_clock::now() + THREAD_END_BOUND;
    while (threadNames() != expected) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(ModuleRecognizer, TheRegisteredServiceIsTheEngineAndShutdownLeavesNoThreadOfIt) {
    VextrelTest::ModuleTestHost host;
    host.platform.registerAll(*host.directory);
    const std::multiset<std::string> before = threadNames();
    host.startUpTo(Phase::Initialize);

    const auto service = DidaruzuDovodoro::lookupService<RecognizerServiceV1>(
        host.directory, RecognizerServiceV1::REGISTRATION_NAME);
    ASSERT_NE(service, nullptr);
    const auto proxy = std::dynamic_pointer_cast<Recognizer::RecognizerServiceImplProxy>(service);
    ASSERT_NE(proxy, nullptr);
    EXPECT_TRUE(proxy->hasImplementation());
    ASSERT_NE(RECOG_getRecognizer(), nullptr) << "initialize created the engine's instance\n"
                                              << host.log->dump();
    EXPECT_TRUE(service->isAvailable());
    EXPECT_EQ(47, service->getRecognitionDelay());
    EXPECT_EQ(1u, threadNames().count("Recognizer Proc")) << describe(threadNames());
    EXPECT_EQ(1u, threadNames().count("TSND main")) << describe(threadNames());
    // The service's start-up found the thread profiler ready for the user-data thread.
    EXPECT_EQ(0u, host.log->count(L"STARTUP_startAll -- Failed to start USERDATA.")) << host.log->dump();

    // A vocabulary word and a one-link grammar over it, built by the engine.
    EXPECT_TRUE(service->addVocabularyWord(L"seven", false));
    std::set<std::wstring> words;
    service->getVocabulary(words);
    EXPECT_EQ(1u, words.count(L"seven"));
    const RecogGrammarId grammar = service->createGrammar();
    EXPECT_GE(grammar, Recognizer::RecognizerServiceImplGreyfalcon::FIRST_GRAMMAR_ID);
    RecogGrammarNode from = 0, to = 0;
    service->createGrammarNode(grammar, from);
    service->createGrammarNode(grammar, to);
    EXPECT_NE(from, to);
    RecogGrammarLink link = 0;
    service->createGrammarLink(grammar, from, to, L"seven", 0, link);
    EXPECT_NE(link, 0u);
    EXPECT_GT(service->getGrammarMemorySize(grammar), 0u);
    // The engine's vocabulary does not know the word: no link.
    service->createGrammarLink(grammar, from, to, L"eight", 0, link);
    EXPECT_EQ(link, 0u);
    EXPECT_EQ(1u, host.log->count(L"Failed to findVocabWord (eight) :status = 14")) << host.log->dump();

    host.module()->shutdown();
    EXPECT_TRUE(host.directory->lookupService(RecognizerServiceV1::REGISTRATION_NAME).expired());
    EXPECT_FALSE(proxy->hasImplementation());
    EXPECT_EQ(RECOG_getRecognizer(), nullptr);
    EXPECT_THROW(service->isAvailable(), std::runtime_error) << "a holder finds the recognizer unloaded";
    EXPECT_TRUE(waitForThreads(before))
        << "before: " << describe(before) << "\nafter: " << describe(threadNames());
    EXPECT_TRUE(host.log->texts(DidaruzuDovodoro::LOG_LEVEL_FATAL).empty()) << host.log->dump();
}

} // namespace
