// Handles and exceptions used, copied and released on several threads at once: every reference
// change under the interpreter lock, each thread's pending error its own.
#include "LoadableModules/TaskRunner/Tonewright/Objects/PyUnicode.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonBackedObject.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"
#include "LoadableModules/TaskRunner/tests/tonewright_objects_support.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

using Tonewright::PythonBackedObject;
using Tonewright::PythonException;
using Tonewright::PyUnicode;
using namespace objectstest;

namespace {

// Eight threads copy, assign, read and release handles to one shared object while each writes
// attributes on an object of its own, and the reference counts must end where they began. Workers
// only add to two atomic counters, which the main thread checks after the workers are gone. The
// handles are made before the first thread starts and the vector is not resized afterwards, so
// references into it stay valid.
TEST(PythonHandleThreads, CopiedUsedAndReleasedOnSeveralThreads) {
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 400;
    run("import types\n"
        "shared = types.SimpleNamespace(count=7, word='ready')\n"
        "own = [types.SimpleNamespace() for _ in range(" +
        std::to_string(THREADS) + ")]\n");
    const PythonBackedObject shared = eval("shared");
    std::vector<PythonBackedObject> own;
    for (int t = 0; t < THREADS; ++t) {
        own.push_back(eval("own[" + std::to_string(t) + "]"));
    }
    const long sharedBase = referenceCount(shared);
    // The temporary handle from getAttrObject holds one reference itself, which is subtracted here
    // and again in the final check.
    const long wordBase = referenceCount(shared.getAttrObject("word")) - 1;

    std::atomic<int> wrong{0};
    std::atomic<int> caught{0};
    {
        std::vector<std::unique_ptr<testsupport::TestThread>> workers;
        for (int t = 0; t < THREADS; ++t) {
            // The index is captured by value because the loop changes it while the workers run.
            workers.push_back(
                std::make_unique<testsupport::TestThread>("objects " + std::to_string(t), [&, t] {
                    const PythonBackedObject& mine = own[static_cast<size_t>(t)];
                    for (int i = 0; i < ROUNDS; ++i) {
                        PythonBackedObject copy(shared);
                        PythonBackedObject assigned;
                        assigned = copy;
                        const PythonBackedObject word = assigned.getAttrObject("word");
                        if (copy.getLongAttr("count") != 7 || assigned.getWStringAttr("word") != L"ready") {
                            ++wrong;
                        }
                        mine.setAttr("round", int32_t{i});
                        mine.setAttr("text", PyUnicode(L"thread " + std::to_wstring(t)));
                        // This reference outlives the round. Storing the word again replaces the
                        // earlier one, so each object ends up holding a single extra reference.
                        mine.setAttr("word", word);
                        if (mine.getLongAttr("round") != i ||
                            mine.getWStringAttr("text") != L"thread " + std::to_wstring(t)) {
                            ++wrong;
                        }
                        // True for i = 0, 50, ..., 350, which is 8 times a thread and 64 in all.
                        if (i % 50 == 0) {
                            try {
                                // The word is a string, so reading it as an integer must raise
                                // TypeError.
                                copy.getLongAttr("word");
                            } catch (const PythonException& e) {
                                const PythonException kept(e);
                                kept.clear();
                                // Asked after clear(): the copied exception must still know its
                                // type although this thread has no error pending any more.
                                if (!kept.matches(PyExc_TypeError) || errorPending()) {
                                    ++wrong;
                                }
                                ++caught;
                            }
                        }
                    }
                }));
        }
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(caught.load(), THREADS * ROUNDS / 50);
    EXPECT_EQ(referenceCount(shared), sharedBase);
    for (PythonBackedObject& handle : own) {
        // Until this loop the word's count is 8 above its base, one for each object.
        handle.setAttr("word", int32_t{0}); // the threads' last references to the word go
    }
    EXPECT_EQ(referenceCount(shared.getAttrObject("word")) - 1, wordBase);
    EXPECT_FALSE(errorPending());
}

} // namespace
