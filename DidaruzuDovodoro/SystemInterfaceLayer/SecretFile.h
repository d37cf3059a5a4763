// Files that hold a secret (a key, a password): who besides their owner may read them, read
// together with the permissions of what was read, and the words that name such a file and the fix.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"

#include <string>

namespace DidaruzuDovodoro::OSIL {

// Who may read a file besides its owner, by its permission bits (the read bits of group and
// others; a folder on the path that keeps them out is not looked at).
enum class SecretFileReaders { OwnerOnly, Group, Others };
SecretFileReaders secretFileReaders(unsigned mode);

// readWholeFile, and the permission bits (07777) of the file that was read, from the open file.
FileReadResult readSecretFile(const std::string& path, std::string& content, unsigned& mode);

// "can be read by its group and others (mode 0644)", "... by its group (mode 0640)", "... by
// others (mode 0604)"; empty when only the owner may read it.
std::string secretFileReadersText(unsigned mode);
// "make it readable by its owner only: chmod 600 <path>", the path quoted for a shell where it
// needs it.
std::string secretFileFix(const std::string& path);

} // namespace DidaruzuDovodoro::OSIL
