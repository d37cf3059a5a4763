// The voice-application task's view of its task configuration file "config.xml": the one
// properties reader, its embedded-training phrases given as "EMB" entries (one phrase each, for
// the recognizer's phrase operation), its phonetic entries as "FIL" entries and its device
// settings as the task configuration parameters.
#pragma once

#include "LoadableModules/TaskRunner/Config/VadPropertiesReader.h"

#include <string>

namespace Tonewright {

class TaskPropertiesReader {
public:
    // False when nothing is at the path; std::runtime_error "Failed to open properties file" when
    // a file is there that cannot be opened; true otherwise.
    bool open(const std::wstring& path);

    // Replaces the four collections with the file's. Every failure is std::runtime_error (the
    // task turns those into its load error): the reader's own, and the parser's
    // std::invalid_argument passed on with the same text.
    void readProperties(EmbeddedTrainingPhrases& embEntries, PhoneticEntries& filEntries,
                        PropertyMap& properties, PropertyMap& taskConfigParameters);

private:
    VadPropertiesReader m_reader;
};

} // namespace Tonewright
