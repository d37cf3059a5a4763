// Service "DidaruzuDovodoro::Audio::AudioRecordingServiceV1": records the active interface's
// microphone to a raw or wave file below the recordings folder.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace DidaruzuDovodoro::Audio {

// A recording path whose extension names no file type; what(): the path in UTF-8 followed by
// ": unknown audio file extension".
class UnknownFileTypeError : public std::runtime_error {
public:
    explicit UnknownFileTypeError(const std::wstring& path)
        : std::runtime_error(OSIL::narrow(path) + ": unknown audio file extension") {}
};

class AudioRecordingServiceV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::Audio::AudioRecordingServiceV1";

    ~AudioRecordingServiceV1() override = default;

    // maxLengthMs 0: no limit. path is relative to the recordings folder; "raw", "wav" or no
    // extension. Throws UnknownFileTypeError, OSIL::FileCreationError (also for a path that
    // leaves the folder) or AudioInterfaceUnavailableException; false without an input stream.
    // The recording takes the path's name when it ends; a file of that name stays until then.
    virtual bool startRecording(uint32_t maxLengthMs, const std::wstring& path) = 0;
    // False when nothing was recording; true also for the first stop after a recording that ended
    // at its maximum length.
    virtual bool stopRecording() = 0;
    virtual bool isRecording() = 0;
};

} // namespace DidaruzuDovodoro::Audio
