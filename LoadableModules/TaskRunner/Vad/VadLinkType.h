// How a link of a voice-application dialog is taken, and the texts of the three kinds.
#pragma once

#include <cstdint>

namespace Tonewright {

// Ids and node references of the model are unsigned 32-bit; all bits set means none.
constexpr uint32_t VAD_ID_NONE = 0xFFFFFFFFu;

enum class VadLinkType : uint32_t {
    // Taken without a word.
    Default = 0,
    // Taken on one of the link's words.
    Vocabulary = 1,
    // Taken when the link's script function answers true.
    Conditional = 2,
};

// "default", "vocabulary" or "conditional".
const wchar_t* vadLinkTypeText(VadLinkType type);

} // namespace Tonewright
