// Loading a voice-application package: the archive, its version, config.xml and the settings the
// task reads, the speech resources, the browser display and the load errors.
#include "LoadableModules/TaskRunner/tests/tonewright_task_support.h"

#include <gtest/gtest.h>

using namespace tonewrighttask;

TEST(TaskConstruction, PlainPackageLoads) {
    TaskHarness harness;
    harness.writePackage(Package{});
    ASSERT_TRUE(harness.build());
    EXPECT_EQ(harness.task->getRunState(), Tonewright::NotStarted);
}
