// The module descriptor: what a module archive's "module-desc.xml" says about the module, its
// text form for log lines, and the checks that keep archive paths inside the module folder.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct ModuleFileEntry {
    std::wstring description;
    std::wstring fromPath;
    std::wstring toPath;
};

struct ModuleConfigItem {
    std::wstring name;
    std::wstring value;
};

struct ModuleDescriptor {
    std::wstring description;
    std::wstring author;
    std::wstring copyright;
    std::wstring buildNumber;
    std::wstring version;
    std::wstring name;
    std::wstring instructionSetFamily;
    std::vector<std::wstring> operatingSystems;
    std::wstring manufacturer;
    std::vector<std::wstring> dependsServices;
    std::vector<std::wstring> dependsModules;
    std::vector<ModuleFileEntry> files;
    std::wstring dllPath; // empty: the module is built into the host
    std::vector<ModuleConfigItem> configItems;
    std::vector<std::wstring> exposedServices;
};

// '<module description="…" author="…" buildNumber="…" version="…"><name>…</name>ETC...';
// values as they are, for logs only.
std::wstring toString(const ModuleDescriptor& descriptor);
std::wostream& operator<<(std::wostream& out, const ModuleDescriptor& descriptor);

// A module name usable as a folder name: [A-Za-z0-9_.-], not empty, not only dots.
bool isValidModuleName(const std::wstring& name);

// A path from an archive that stays inside the folder it is resolved against: not absolute
// (no leading separator, no drive prefix), no ".." component, splitting on both '/' and '\', and
// no control character (NUL, C0, DEL, C1: no file of the module is named so). An empty path is
// the folder itself.
bool isContainedRelativePath(const std::wstring& path);

// The first path of the descriptor that would leave the module folder (a non-empty dllPath
// or a file's toPath) or that holds a control character (those, or a file's fromPath, which names
// an entry of the archive), or an empty text when all are safe.
std::wstring findEscapingPath(const ModuleDescriptor& descriptor);
