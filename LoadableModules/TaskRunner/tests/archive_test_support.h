// Voice-application archives for the reader's tests, made by the package builder (taskpkg.py):
// each file is the value of a Python expression evaluated with the builder's functions in scope.
#pragma once

#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace archivetest {

// Evaluates each expression (bytes) after the prelude's statements and writes it to dir/name.
const char* const BUILDER = R"PY(
import os, sys
sys.path.insert(0, os.path.dirname(sys.argv[1]))
from taskpkg import *
import taskpkg, zlib
out = sys.argv[2]
scope = dict(globals())
exec(sys.argv[3], scope)
for name, expression in zip(sys.argv[4::2], sys.argv[5::2]):
    with open(os.path.join(out, name), "wb") as f:
        f.write(eval(expression, scope))
)PY";

using Files = std::vector<std::pair<std::string, std::string>>;

inline void build(const std::string& dir, const std::string& prelude, const Files& files) {
    std::vector<std::string> argv{"/usr/bin/python3", "-c", BUILDER, TASKPKG_SCRIPT, dir, prelude};
    for (const auto& [name, expression] : files) {
        argv.push_back(name);
        argv.push_back(expression);
    }
    const testsupport::RunResult result = testsupport::run(argv);
    if (result.exitCode != 0)
        throw std::runtime_error("the package builder failed: " + result.output);
}

inline std::string errorText(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no exception";
}

} // namespace archivetest
