// Log helpers of the PC audio objects: a line is built only when a logger is held and logging is on.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <memory>
#include <string>

namespace DidaruzuDovodoro::Audio::detail {

// The format is always a literal of ours; outside values go in as arguments.
template <class... Args> std::wstring text(fmt::wformat_string<Args...> format, Args&&... args) {
    return fmt::format(format, std::forward<Args>(args)...);
}

} // namespace DidaruzuDovodoro::Audio::detail

#define ZEDOV_LOG(logger, level, ...)                                                                        \
    BRONTHEIM_LOG(logger, level, ::DidaruzuDovodoro::Audio::detail::text(__VA_ARGS__))
