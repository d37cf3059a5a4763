// The last prompt read back by a script through _voice.get_last_prompt and by the runner through
// the task, after each way it is written: the task's set_last_prompt, the script's own assignment
// of voice.last_prompt_spoken (another object, also of the same text), a text read before, a value
// that is no text, a text beyond the basic plane.
#include "LoadableModules/TaskRunner/tests/tonewright_task_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tonewrighttask::Package;
using tonewrighttask::TaskHarness;

namespace {

TEST(LastPrompt, EveryReadGivesWhatWasWrittenLast) {
    TaskHarness harness;
    Package package;
    package.scripts["Main.py"] = R"PY(import _voice
import voice


def read():
    try:
        return _voice.get_last_prompt()
    except RuntimeError as error:
        return "error: %s" % error


def main():
    seen = []
    _voice.set_last_prompt("Aisle 4")
    seen += [read(), read()]
    voice.last_prompt_spoken = "Slot 12"
    seen.append(read())
    voice.last_prompt_spoken = "".join(["Slot", " 12"])
    seen.append(read())
    voice.last_prompt_spoken = "".join(["Slot", " 13"])
    seen.append(read())
    _voice.set_last_prompt("Aisle 4")
    seen.append(read())
    voice.last_prompt_spoken = None
    seen.append(read())
    voice.last_prompt_spoken = "Pr\u00fcfziffer \U0001d11e"
    seen.append(read())
    for text in seen:
        _voice.log_message(text)
)PY";
    harness.writePackage(package);
    const auto task = harness.build();
    harness.wake();
    ASSERT_TRUE(harness.waitForRunState(Tonewright::Completed));

    EXPECT_EQ(harness.scriptLines(), (std::vector<std::wstring>{
                                         L"Aisle 4",
                                         L"Aisle 4",
                                         L"Slot 12",
                                         L"Slot 12",
                                         L"Slot 13",
                                         L"Aisle 4",
                                         L"error: voice.last_prompt_spoken not unicode string",
                                         L"Pr\u00fcfziffer \U0001d11e",
                                     }));
    // The runner's side reads the same attribute.
    EXPECT_EQ(task->getLastPrompt(), L"Pr\u00fcfziffer \U0001d11e");
}

} // namespace
