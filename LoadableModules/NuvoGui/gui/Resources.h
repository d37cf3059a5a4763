// The display's pictures: bitmap resource ids (PNG files "<id>.png" in the picture folder).
#pragma once

#include <cstdint>
#include <filesystem>

namespace NuvoGui {

// The folder the pictures are read from: "NuvoGuiPictures" beside the module's program, else the
// build tree's (for tests).
std::filesystem::path pictureFolder();

inline constexpr std::uint32_t BITMAP_LOGO = 116;
inline constexpr std::uint32_t BITMAP_DISPLAY_COMMANDS = 138;
inline constexpr std::uint32_t BITMAP_HEADSET_STRIP = 174;
inline constexpr std::uint32_t BITMAP_HEADSET = 180;

// Transparent colour of every picture strip.
inline constexpr std::uint8_t MASK_RED = 190, MASK_GREEN = 193, MASK_BLUE = 189;

} // namespace NuvoGui
