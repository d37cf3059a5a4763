// The folder that recordings requested by task scripts are written to, and the confined open
// of a file below it.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/IncomingFile.h"

#include <string>

namespace DidaruzuDovodoro::Audio {

// <data root>Recordings/
std::wstring getRecordingsDirectory();

// Opens the file that takes the name root/relative once committed, beside it, creating missing
// sub-folders; a file of that name stays as it was until then. The relative path must stay
// inside root: no absolute path, no drive letter, no ".." component, and no component may be a
// symbolic link. '/' and '\' both separate. Throws OSIL::FileCreationError: for a refused path
// with OS error 5 (access denied), otherwise with the error of the failing call; the path in the
// exception is the one requested.
OSIL::IncomingFile openConfinedRecordingFile(const std::wstring& root, const std::wstring& relative);

} // namespace DidaruzuDovodoro::Audio
