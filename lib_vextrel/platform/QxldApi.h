// The marks of the bridge (QXLD_) functions: the voice-client module implements and exports them,
// the terminal library calls them.
#pragma once

// Marks a bridge (C) function exported from the module library.
#define QXLD_API extern "C" __attribute__((visibility("default")))
// The same for the few bridge functions that are C++ overloads.
#define QXLD_OVERLOAD_API __attribute__((visibility("default")))
