// Tests set the terminal power state that EVENT_getTerminalPowerState answers, without event
// control's thread: a store into event control's shared record, kept open for the process (the
// power-state query keeps its pointer).
#pragma once

#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/SharedData/SharedData.h"

#include <gtest/gtest.h>

#include <stdint.h>

namespace eventtest {

inline void setPowerState(uint32_t state) {
    static EVENT_SHARED_DATA* shared = [] {
        SDSTRUCT* handle = nullptr;
        void* data = nullptr;
        EXPECT_EQ(V_SUCCESS,
                  PLOX_VsOpenSharedData(EVENT_SHARED_DATA_NAME, sizeof(EVENT_SHARED_DATA), &handle, &data));
        return static_cast<EVENT_SHARED_DATA*>(data);
    }();
    ASSERT_NE(nullptr, shared);
    __atomic_store_n(&shared->powerState, state, __ATOMIC_RELEASE);
}

} // namespace eventtest
