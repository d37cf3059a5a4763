// Reads a task folder's "config.xml" descriptor from disk into the caller's four collections.
#pragma once

#include "LoadableModules/TaskRunner/Config/VadProperties.h"

#include <cstdio>
#include <string>

namespace Tonewright {

class VadPropertiesReader {
public:
    VadPropertiesReader() = default;
    ~VadPropertiesReader();
    VadPropertiesReader(const VadPropertiesReader&) = delete;
    VadPropertiesReader& operator=(const VadPropertiesReader&) = delete;

    // Stores the path and checks that the file opens; std::runtime_error "Failed to open
    // properties file" when it does not. True otherwise.
    bool setPropertiesFile(const std::wstring& path);

    // Parses the file in 512-byte chunks and replaces the four collections with what it holds.
    // On any failure (std::runtime_error when the file cannot be read, std::invalid_argument
    // from the parser) the collections are left as they were.
    void readProperties(EmbeddedTrainingPhrases& phrases, PhoneticEntries& phoneticEntries,
                        PropertyMap& properties, PropertyMap& deviceSettings);

private:
    void openFile();
    void closeFile();

    std::wstring m_propertiesFile;
    std::FILE* m_file = nullptr;
};

} // namespace Tonewright
