// The stop signals, each case in a forked copy of the test (the handlers stay for the process's
// life): the first of SIGINT, SIGTERM and SIGHUP latches the stop and sets the event, every later
// one is the same stop and leaves the process running; an event given after the stop is set at
// once, one taken back is left alone; the latch wakes a wait for several handles.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StopSignals.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/tests/process_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <unistd.h>

using namespace DidaruzuDovodoro::OSIL;
using processtest::uniqueWideName;

namespace {

constexpr auto CHILD_BOUND = std::chrono::seconds(30);

// The named event's state without consuming it.
bool isSet(const EventHandle& event) {
    NamedEventState state;
    return queryNamedEvent(*event, state) && state.signalled;
}

// Runs the case in a forked copy; its exit code is 0 when every check held, else the number of
// the first one that failed (a signal that ended it: 128 + its number).
int inChild(const std::function<int()>& body) {
    testsupport::ChildProcess child = testsupport::ChildProcess::fork(body);
    EXPECT_TRUE(child.started());
    return child.exitCode(CHILD_BOUND);
}

TEST(StopSignals, EveryStopSignalAfterTheFirstIsTheSameStop) {
    for (const int first : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(first);
        const std::wstring name = uniqueWideName("stop");
        EXPECT_EQ(inChild([&] {
                      EventHandle event = openNamedEventObject(name, true, false);
                      if (!event)
                          return 1;
                      installStopSignals();
                      setStopSignalEvent(event.get());
                      if (stopSignalReceived() != 0 || stopSignalLatch()->waitFor(0) || isSet(event))
                          return 2;
                      raise(first);
                      if (stopSignalReceived() != first || !stopSignalLatch()->waitFor(0) || !isSet(event))
                          return 3;
                      // Again, and the others, while the stop is under way: nothing ends the process.
                      event->reset();
                      for (int round = 0; round < 3; ++round)
                          for (const int again : {SIGINT, SIGTERM, SIGHUP})
                              raise(again);
                      if (stopSignalReceived() != first || !stopSignalLatch()->waitFor(0))
                          return 4;
                      // A second install changes nothing.
                      installStopSignals();
                      raise(first);
                      return stopSignalReceived() == first ? 0 : 5;
                  }),
                  0);
    }
}

TEST(StopSignals, AnEventGivenAfterTheStopIsSetAtOnceAndOneTakenBackIsLeftAlone) {
    const std::wstring late = uniqueWideName("late");
    const std::wstring detached = uniqueWideName("detached");
    EXPECT_EQ(inChild([&] {
                  EventHandle lateEvent = openNamedEventObject(late, true, false);
                  EventHandle detachedEvent = openNamedEventObject(detached, true, false);
                  if (!lateEvent || !detachedEvent)
                      return 1;
                  installStopSignals();
                  raise(SIGTERM);
                  setStopSignalEvent(lateEvent.get());
                  if (!isSet(lateEvent))
                      return 2;
                  setStopSignalEvent(detachedEvent.get());
                  setStopSignalEvent(nullptr);
                  detachedEvent->reset();
                  lateEvent->reset();
                  raise(SIGHUP);
                  return isSet(detachedEvent) || isSet(lateEvent) ? 3 : 0;
              }),
              0);
}

// A stop signal from another process ends a wait of another thread for the latch or an event.
TEST(StopSignals, TheLatchEndsAWaitForSeveralHandles) {
    const std::wstring ready = uniqueWideName("ready");
    EventHandle readyEvent = openNamedEventObject(ready, true, false);
    ASSERT_TRUE(readyEvent);
    testsupport::ChildProcess child = testsupport::ChildProcess::fork([&] {
        installStopSignals();
        const OSHandle other = createEventObject(true, false);
        int result = 1;
        std::thread waiter([&] {
            unsigned index = 9;
            if (WaitableObject::waitForMultipleObjects({other, stopSignalLatch()}, index, 30000) &&
                index == 1)
                result = stopSignalReceived() == SIGHUP ? 0 : 2;
        });
        readyEvent->set();
        waiter.join();
        return result;
    });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(readyEvent->waitFor(30000));
    ASSERT_TRUE(child.signal(SIGHUP));
    EXPECT_EQ(child.exitCode(CHILD_BOUND), 0);
}

} // namespace
