// The files a program that runs the host's services keeps as its own, named after the program: the
// host's, or a tool's ("bvsay": Log/bvsay.log, Audio/bvsay.wav), so that a tool run beside a host
// on the same data root never rolls the host's log nor replaces the host's audio output.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"

#include <string>

namespace DidaruzuDovodoro {

// The environment value naming the tool that runs the host's services (PlatformObjects adds it);
// the host has none.
inline constexpr const wchar_t* TOOL_NAME_ENVIRONMENT_KEY = L"Program.ToolName";

// The host's log file in the log folder, and its audio output file in <data root>Audio/.
inline constexpr const wchar_t* HOST_LOG_FILE_NAME = L"BrontheimVoice.log";
inline constexpr const wchar_t* HOST_AUDIO_FILE_NAME = L"waveout.wav";

// The program's own file of a kind: the host's (no tool name), else "<tool name><extension>".
inline std::wstring ownFileName(const std::wstring& toolName, const wchar_t* hostFile,
                                const wchar_t* extension) {
    return toolName.empty() ? std::wstring(hostFile) : toolName + extension;
}

inline std::wstring ownLogFileName(const std::wstring& toolName) {
    return ownFileName(toolName, HOST_LOG_FILE_NAME, L".log");
}

// <data root>Audio/ with the program's own audio output file, the folder made when missing.
inline std::wstring ownAudioOutputPath(const std::wstring& toolName) {
    std::wstring folder = OSIL::getDataRoot();
    if (!folder.empty() && folder.back() != L'/')
        folder += L'/';
    folder += L"Audio/";
    OSIL::createDirectory(folder);
    return folder + ownFileName(toolName, HOST_AUDIO_FILE_NAME, L".wav");
}

} // namespace DidaruzuDovodoro
