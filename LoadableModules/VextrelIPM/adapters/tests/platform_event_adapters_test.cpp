// The keypad, maintenance, network printer, print completion and resource monitor adapters: the
// events each receives and what the terminal library's callback gets.
#include "CallbackRecorder.h"
#include "RecordingModule.h"

#include "LoadableModules/VextrelIPM/adapters/KeypadHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/adapters/MaintModeListenerQXLD.h"
#include "LoadableModules/VextrelIPM/adapters/NetworkPrinterStatusListenerQXLD.h"
#include "LoadableModules/VextrelIPM/adapters/PrintEventHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/adapters/ResourceMonitorListenerQXLD.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <functional>

using adaptertest::CallbackRecorder;
using adaptertest::Calls;
using adaptertest::RecordingModule;
using namespace VextrelApplication;

namespace {

void buttonCallback(uint32_t button, uint32_t pressed) {
    CallbackRecorder::record("button {} {}", button, pressed);
}

struct KeypadCase {
    const char* name;
    std::vector<std::function<void(KeypadHandlerQXLD&)>> steps;
    Calls expected;
};

auto install = [](KeypadHandlerQXLD& keypad) { keypad.setCallback(buttonCallback); };
auto removeCallback = [](KeypadHandlerQXLD& keypad) { keypad.setCallback(nullptr); };

TEST(KeypadHandlerQXLD, EventsAndShutdownReplay) {
    const std::vector<KeypadCase> cases = {
        {"keys with a callback",
         {install, [](auto& k) { k.playPressed(); }, [](auto& k) { k.playReleased(); },
          [](auto& k) { k.plusPressed(); }, [](auto& k) { k.minusReleased(); },
          [](auto& k) { k.operatorPressed(); }, [](auto& k) { k.shutdownPressed(); },
          [](auto& k) { k.shutdownReleased(); }},
         {"button 0 1", "button 0 0", "button 1 1", "button 2 0", "button 3 1", "button 4 1", "button 4 0"}},
        {"shutdown before install is replayed in order, play is lost",
         {[](auto& k) { k.shutdownPressed(); }, [](auto& k) { k.playPressed(); },
          [](auto& k) { k.shutdownReleased(); }, install, [](auto& k) { k.plusPressed(); }},
         {"button 4 1", "button 4 0", "button 1 1"}},
        {"replayed once only",
         {[](auto& k) { k.shutdownPressed(); }, install, removeCallback, install},
         {"button 4 1"}},
        {"removal keeps later shutdown events for the next callback",
         {install, removeCallback, [](auto& k) { k.shutdownPressed(); },
          [](auto& k) { k.operatorReleased(); }, install},
         {"button 4 1"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        KeypadHandlerQXLD keypad;
        CallbackRecorder::take();
        for (const auto& step : testCase.steps)
            step(keypad);
        EXPECT_EQ(CallbackRecorder::take(), testCase.expected);
    }
}

void maintenanceCallback(int32_t active) {
    CallbackRecorder::record("maintenance {}", active);
}
void freeCommPorts() {
    CallbackRecorder::record("free comm ports");
}

TEST(MaintModeListenerQXLD, OrderOfStepsAndLateInstall) {
    RecordingModule module;
    struct Case {
        const char* name;
        std::vector<std::function<void(MaintModeListenerQXLD&)>> steps;
        Calls expected;
    };
    auto installM = [](MaintModeListenerQXLD& l) { l.setCallback(maintenanceCallback); };
    auto enter = [](MaintModeListenerQXLD& l) { l.onMaintenanceModeEntered(); };
    auto leave = [](MaintModeListenerQXLD& l) { l.onMaintenanceModeExited(); };
    const std::vector<Case> cases = {
        {"install before any state calls nothing", {installM}, {}},
        {"entry: ports, module, callback",
         {installM, enter},
         {"free comm ports", "module maintenance entered", "maintenance 1"}},
        {"exit does not reopen ports", {installM, leave}, {"module maintenance exited", "maintenance 0"}},
        {"late install while active hears 1",
         {enter, installM},
         {"free comm ports", "module maintenance entered", "maintenance 1"}},
        {"late install after exit hears 0",
         {enter, leave, installM},
         {"free comm ports", "module maintenance entered", "module maintenance exited", "maintenance 0"}},
        {"removed callback hears nothing",
         {installM, [](auto& l) { l.setCallback(nullptr); }, enter},
         {"free comm ports", "module maintenance entered"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MaintModeListenerQXLD listener(&module, freeCommPorts);
        CallbackRecorder::take();
        for (const auto& step : testCase.steps)
            step(listener);
        EXPECT_EQ(CallbackRecorder::take(), testCase.expected);
    }
}

void printerCallback(const char* kind, const char* status) {
    CallbackRecorder::record("{} {}", kind, status);
}

TEST(NetworkPrinterStatusListenerQXLD, StatusTextsAndInvalidStatus) {
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    NetworkPrinterStatusListenerQXLD listener;
    listener.onStatusChanged(1); // no callback, no logger: nothing
    listener.setLogger(logger);
    listener.setCallback(printerCallback);
    CallbackRecorder::take();
    for (const int status : {0, 1, 2, 3, -1})
        listener.onStatusChanged(status);
    EXPECT_EQ(CallbackRecorder::take(), (Calls{"Printer pending", "Printer assigned", "Printer error"}));
    const std::vector<testsupport::LogLine> expected = {
        {DidaruzuDovodoro::LOG_LEVEL_ERROR,
         L"NetworkPrinterStatusListenerQXLD::onStatusChange - Invalid network printer status 3"},
        {DidaruzuDovodoro::LOG_LEVEL_ERROR,
         L"NetworkPrinterStatusListenerQXLD::onStatusChange - Invalid network printer status -1"},
    };
    EXPECT_EQ(logger->records(), expected);
}

void printDoneA(int32_t failed) {
    CallbackRecorder::record("A failed={}", failed);
}
void printDoneB(int32_t failed) {
    CallbackRecorder::record("B failed={}", failed);
}
void printDoneC(int32_t failed) {
    CallbackRecorder::record("C failed={}", failed);
}

TEST(PrintEventHandlerQXLD, EachCompletionReachesItsOwnRequestWithTheFailureFlag) {
    PrintEventHandlerQXLD adapter;
    CallbackRecorder::take();
    // The print service reports 0 for a job written completely, 1 for a failed one.
    auto a = adapter.pushCallback(printDoneA);
    auto b = adapter.pushCallback(printDoneB);
    auto c = adapter.pushCallback(printDoneC);
    EXPECT_EQ(adapter.pendingCount(), 3u);
    // The service holds the handlers weakly, as print() receives them.
    std::weak_ptr<PrintInterfaceServiceV1::PrintEventHandler> weakA = a, weakB = b, weakC = c;
    a.reset();
    b.reset();
    c.reset();
    weakB.lock()->onPrintComplete(1);
    weakA.lock()->onPrintComplete(0);
    weakC.lock()->onPrintComplete(0);
    EXPECT_EQ(CallbackRecorder::take(), (Calls{"B failed=1", "A failed=0", "C failed=0"}));
    EXPECT_EQ(adapter.pendingCount(), 0u);
    // Completed requests are released: the service's references expire.
    EXPECT_TRUE(weakA.expired() && weakB.expired() && weakC.expired());
}

TEST(PrintEventHandlerQXLD, LostAndDroppedRequestsDoNotShiftLaterCompletions) {
    PrintEventHandlerQXLD adapter;
    CallbackRecorder::take();
    auto lost = adapter.pushCallback(printDoneA); // its completion never comes
    auto dropped = adapter.pushCallback(printDoneB);
    adapter.dropRequest(dropped); // print() threw
    auto next = adapter.pushCallback(printDoneC);
    next->onPrintComplete(0);
    next->onPrintComplete(1); // a second completion of one job is ignored
    dropped->onPrintComplete(0);
    auto nullCallback = adapter.pushCallback(nullptr);
    nullCallback->onPrintComplete(1);
    EXPECT_EQ(CallbackRecorder::take(), (Calls{"C failed=0"}));
    EXPECT_EQ(adapter.pendingCount(), 1u);
    EXPECT_EQ(PrintEventHandlerQXLD::failureFlag(0), 0);
    EXPECT_EQ(PrintEventHandlerQXLD::failureFlag(1), 1);
    EXPECT_EQ(PrintEventHandlerQXLD::failureFlag(-5), 1);
}

void resourceCallback(const QXLD_ResourceInfo* info) {
    CallbackRecorder::record("{} {} {} {} {} {} {} {} {}", info->heapTotalBytes, info->heapReservedBytes,
                             info->heapAvailBytes, info->ramTotalBytes, info->ramReservedBytes,
                             info->ramAvailBytes, info->flashTotalBytes, info->flashReservedBytes,
                             info->flashAvailBytes);
}

TEST(ResourceMonitorListenerQXLD, MapToRecordAndMissingName) {
    DidaruzuDovodoro::ResourceMonitor::ResourceValueMap values = {
        {L"Heap.TotalBytes", 1},
        {L"Heap.ReservedBytes", 2},
        {L"Heap.AvailBytes", 3},
        {L"FileSystem.Ram.TotalBytes", 4},
        {L"FileSystem.Ram.ReservedBytes", 5},
        {L"FileSystem.Ram.AvailBytes", 6},
        {L"FileSystem.Flash.TotalBytes", 7},
        {L"FileSystem.Flash.ReservedBytes", 8},
        {L"FileSystem.Flash.AvailBytes", 0xFFFFFFFFu},
    };
    ResourceMonitorListenerQXLD listener;
    CallbackRecorder::take();
    listener.notifyResourceUsage({}); // no callback: no error either
    listener.setCallback(resourceCallback);
    listener.notifyResourceUsage(values);
    EXPECT_EQ(CallbackRecorder::take(), (Calls{"1 2 3 4 5 6 7 8 -1"}));

    values.erase(L"FileSystem.Flash.ReservedBytes");
    try {
        listener.notifyResourceUsage(values);
        ADD_FAILURE() << "no error for a missing name";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unable to retrieve resource info needed by recog");
    }
    EXPECT_TRUE(CallbackRecorder::take().empty());
}

} // namespace
