// The shared capturing logger, under the name the tests of this layer's users include.
#pragma once

#include "testing/support/CapturingLogger.h"

namespace DidaruzuDovodoro::testing {
using testsupport::CapturingLogger;
using testsupport::LogLine;
} // namespace DidaruzuDovodoro::testing
