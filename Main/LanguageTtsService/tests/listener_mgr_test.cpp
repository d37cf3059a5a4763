// ListenerMgr: registration rules, expired entries, notification copies, list hand-over.
#include "DidaruzuDovodoro/ServiceDirectory/ListenerMgr.h"
#include "Main/LanguageTtsService/tests/TtsTestSupport.h"

#include <gtest/gtest.h>

using DidaruzuDovodoro::ListenerMgr;
using DidaruzuDovodoro::Language::TtsEventHandler;
using ttstest::CapturingLogger;
using ttstest::RecordingListener;

namespace {

using Manager = ListenerMgr<TtsEventHandler>;

// Tests the listener list alone, without a facade or an engine, by registering recording listeners
// and reading back what each one heard. The manager does not keep its listeners alive: a test
// expires one by dropping its own pointer, and the entry stays in the list until a later
// registration clears it. Notifications run over a copy of the list in registration order, so a
// callback may change the list itself. The second constructor argument decides whether expired
// entries are logged or thrown.
void notifyCompleted(Manager& manager) {
    manager.syncNotifyListeners([](TtsEventHandler& l) { l.speechCompleted(); });
}

} // namespace

TEST(ListenerMgr, DuplicateIsIgnoredAndEmptyRegistrationThrows) {
    auto logger = std::make_shared<CapturingLogger>();
    Manager manager(logger);
    auto a = std::make_shared<RecordingListener>();
    manager.registerListener(a);
    // The second registration is not an error for the caller: it leaves one entry and one log
    // line.
    EXPECT_NO_THROW(manager.registerListener(a));
    EXPECT_EQ(manager.getListenerEntryCount(), 1u);
    EXPECT_EQ(logger->countLines(L"ERROR Duplicate listener entry detected: "), 1u);

    try {
        // Registering null throws even without the throwing setting, while unregistering null
        // below is only logged.
        manager.registerListener(nullptr);
        FAIL() << "an empty listener was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid listener provided to registerListener");
    }
    EXPECT_NO_THROW(manager.unregisterListener(nullptr));
    EXPECT_TRUE(logger->has(L"ERROR Invalid listener provided to unregisterListener"));

    // Unregistering a stranger changes nothing.
    manager.unregisterListener(std::make_shared<RecordingListener>());
    notifyCompleted(manager);
    EXPECT_EQ(a->events(), std::vector<std::string>{"completed"});
}

TEST(ListenerMgr, ExpiredListenerIsSkippedThenRemovedByNextRegistration) {
    auto logger = std::make_shared<CapturingLogger>();
    Manager manager(logger);
    auto a = std::make_shared<RecordingListener>();
    auto gone = std::make_shared<RecordingListener>();
    manager.registerListener(gone);
    manager.registerListener(a);
    gone.reset();

    notifyCompleted(manager);
    EXPECT_EQ(a->events(), std::vector<std::string>{"completed"});
    EXPECT_EQ(logger->countLines(L"ERROR Invalid listener found in syncNotifyListeners"), 1u);
    // Notifying skips the expired entry but leaves it in the list, so the count includes entries
    // that no longer have a listener.
    EXPECT_EQ(manager.getListenerEntryCount(), 2u);

    // The expired entry goes and the new one comes, so the count is 2 - 1 + 1 = 2. The new
    // listener is a temporary that has itself expired when the count is read, and is counted all
    // the same.
    manager.registerListener(std::make_shared<RecordingListener>());
    EXPECT_TRUE(logger->has(L"ERROR Invalid listener found in registerListener"));
    EXPECT_EQ(manager.getListenerEntryCount(), 2u);
}

TEST(ListenerMgr, ThrowingSettingMakesExpiredEntriesErrors) {
    // The manager is built without a logger, so the exception is the only report of these errors.
    Manager manager(nullptr, true);
    auto gone = std::make_shared<RecordingListener>();
    manager.registerListener(gone);
    gone.reset();
    EXPECT_THROW(notifyCompleted(manager), std::runtime_error);
    EXPECT_THROW(manager.registerListener(std::make_shared<RecordingListener>()), std::runtime_error);
    EXPECT_THROW(manager.unregisterListener(nullptr), std::runtime_error);
}

TEST(ListenerMgr, ListenerRegisteringInsideNotificationReachesOnlyTheNextOne) {
    Manager manager;
    auto first = std::make_shared<RecordingListener>();
    auto second = std::make_shared<RecordingListener>();
    auto third = std::make_shared<RecordingListener>();
    // Runs in the middle of a notification, so the manager must neither hold a lock that
    // registering needs nor walk the list being changed.
    first->onEvent = [&](const std::string&) { manager.registerListener(third); };
    manager.registerListener(first);
    manager.registerListener(second);

    notifyCompleted(manager);
    EXPECT_EQ(second->events().size(), 1u);
    EXPECT_TRUE(third->events().empty());
    // The first listener registers the third again here; that duplicate is ignored, so the third
    // hears the event once.
    notifyCompleted(manager);
    EXPECT_EQ(third->events().size(), 1u);
}

TEST(ListenerMgr, AnswersFollowListOrderAndListenerExceptionsReachTheCaller) {
    Manager manager;
    auto a = std::make_shared<RecordingListener>();
    auto b = std::make_shared<RecordingListener>();
    a->answers = {0};
    b->answers = {0xFFFF};
    manager.registerListener(a);
    manager.registerListener(b);
    // Three stale values for two listeners: the call has to replace the contents, not append to
    // them or overwrite only the front.
    std::vector<uint16_t> answers{42, 42, 42};
    const unsigned char byte = 1;
    manager.syncNotifyListenersAndReturnPrivate(
        [&](TtsEventHandler& l) { return l.receiveAudioBuffer(&byte, 1, 11025); }, answers);
    EXPECT_EQ(answers, (std::vector<uint16_t>{0, 0xFFFF}));

    // Listener a comes first in the list, so its exception is thrown before b is reached, and b
    // keeps only its earlier buffer event.
    a->onEvent = [](const std::string&) { throw std::logic_error("listener failed"); };
    EXPECT_THROW(notifyCompleted(manager), std::logic_error);
    EXPECT_EQ(b->events(), std::vector<std::string>{"buffer:1:11025"})
        << "the exception ends the notification";
}

TEST(ListenerMgr, RegisterListenersFromAddsOnlyAndReplaceMakesListsEqual) {
    Manager facade;
    Manager adapter;
    auto a = std::make_shared<RecordingListener>();
    auto b = std::make_shared<RecordingListener>();
    facade.registerListener(a);
    facade.registerListener(b);
    adapter.registerListenersFrom(facade);
    // Repeating the hand-over adds nothing, because listeners already in the list are skipped.
    adapter.registerListenersFrom(facade);
    EXPECT_EQ(adapter.getListeners(), (std::vector<std::shared_ptr<TtsEventHandler>>{a, b}));

    facade.unregisterListener(a);
    adapter.registerListenersFrom(facade);
    EXPECT_EQ(adapter.getListeners().size(), 2u) << "registerListenersFrom never removes";
    // Unlike registerListenersFrom, this also drops a, which the source list no longer holds.
    adapter.replaceListenersWith(facade);
    EXPECT_EQ(adapter.getListeners(), (std::vector<std::shared_ptr<TtsEventHandler>>{b}));
}
