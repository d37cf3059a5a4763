// The fixture of a bridge family's table test: each row of the family's table is run once per
// failure mode, on a fresh record with empty logs.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"

#include <vector>

namespace bridgetest {

inline const std::vector<Mode> ALL_MODES = {Mode::NoRecord, Mode::Missing, Mode::ThrowsStd, Mode::ThrowsOther,
                                            Mode::Normal};

class FamilyTest : public BridgeTest {
protected:
    // Puts the family's services into the record as the mode asks (Missing: left out; NoRecord:
    // the record released).
    virtual void useServices(Mode mode) = 0;

    // check(row, mode) for every mode and row; rows name their function in `function`.
    template <class Row, class Check>
    void forEachCase(const std::vector<Row>& rows, Check check, const std::vector<Mode>& modes = ALL_MODES) {
        for (const Mode mode : modes) {
            for (const Row& row : rows) {
                TearDown();
                SetUp();
                logger->clear();
                fieldDebug->clear();
                useServices(mode);
                SCOPED_TRACE(row.function);
                SCOPED_TRACE(modeName(mode));
                check(row, mode);
            }
        }
    }
};

} // namespace bridgetest
