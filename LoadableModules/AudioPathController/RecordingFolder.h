// The folder that recordings requested by task scripts are written to, and the confined open
// of a file below it.
#pragma once

#include <string>

namespace DidaruzuDovodoro::Audio {

// <data root>Recordings/
std::wstring getRecordingsDirectory();

// Opens root/relative for writing (created or truncated), creating missing sub-folders. The
// relative path must stay inside root: no absolute path, no drive letter, no ".." component,
// and no component may be a symbolic link. '/' and '\' both separate. Throws
// OSIL::FileCreationError: for a refused path with OS error 5 (access denied), otherwise with
// the error of the failing call; the path in the exception is the one requested.
int openConfinedRecordingFile(const std::wstring& root, const std::wstring& relative);

} // namespace DidaruzuDovodoro::Audio
