// The platform's folders, file names and fixed key names, decided in one place.
// Data folders hang off the data root; every folder result ends with exactly one '/'.
#pragma once

#include <string>

namespace DidaruzuDovodoro::OSIL {

std::wstring getApplicationName();      // "BrontheimVoice"
std::wstring getApplicationFileName();  // "BrontheimVoice.exe"
std::wstring getFlashRootKeyName();     // "FlashRoot"
std::wstring getRamRootKeyName();       // "RamRoot"
std::wstring getLastConfigMD5KeyName(); // "LastConfigMD5"
std::wstring getSoftwareKeyName();      // "Software\Brontheim" (a registry path)

// The data root of DataRoot.h (getDataRootPath) as text; throws FilesystemError when no home
// folder is known.
std::wstring getDataRoot();

std::wstring getCommonDirectory(); // <data root>Common/
std::wstring getLogDirectory();    // <data root>Log/
std::wstring getCommonBinDirectory();
std::wstring getSystringDirectory();
std::wstring getSystringFilePath();
std::wstring getClientModuleDataDirectory();
std::wstring getMeridaneModuleDataDirectory();
std::wstring getTaskRunnerDataDirectory();
std::wstring getCommonShortcutPath();
std::wstring getProgramsDirectory();
std::wstring getProgramsBinDirectory();
std::wstring getProgramsModulesDirectory();
std::wstring getStartMenuShortcutPath();
std::wstring getDesktopShortcutPath();

// Desktop folders by the shell's numeric ids, without a trailing separator: 2 (programs) and
// 11 (start menu) are the XDG "applications" folder, 16 the desktop folder; other ids throw
// FilesystemError "Could not perform SHGetSpecialFolderPath for dir ID <hex id>".
std::wstring getSpecialFolderPath(int folderId);

} // namespace DidaruzuDovodoro::OSIL
