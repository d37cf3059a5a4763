// One display message of the terminal as the browser pages take it: its text and its type number
// (the names of the types are those of the display-dialog command).
#pragma once

#include <cstdint>
#include <string>

namespace Vextrel {

struct DisplayMessage {
    // Types the pages treat apart.
    enum Type : int32_t {
        TRAIN_SETUP = 6,
        TRAIN_PROMPT = 7,
        TRAIN_PERCENT_COMPLETE = 9,
        RECOGNITION_WORD = 10,
    };

    std::wstring text;
    int32_t type = 0;
};

} // namespace Vextrel
