// Test support of the front end's signal processing: the assertion reports of a test.
#pragma once

#include "lib_vextrel/recognit/testsupport/AssertionCatcher.h"

namespace dsptest {

using AssertReports = recogtest::AssertionCatcher;

} // namespace dsptest
