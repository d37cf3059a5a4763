// Exceptions of the text-to-speech service: engine failures and failed allocations.
#pragma once

#include <exception>

namespace DidaruzuDovodoro::Language {

// Thrown without a message; the log line before it tells what failed.
class tts_library_exception : public std::exception {
public:
    const char* what() const noexcept override { return "tts_library_exception"; }
};

class tts_library_out_of_memory_exception : public tts_library_exception {
public:
    const char* what() const noexcept override { return "tts_library_out_of_memory_exception"; }
};

} // namespace DidaruzuDovodoro::Language
