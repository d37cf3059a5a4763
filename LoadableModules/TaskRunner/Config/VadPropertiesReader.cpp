// Reading config.xml from disk through the properties parser.
#include "LoadableModules/TaskRunner/Config/VadPropertiesReader.h"

#include "LoadableModules/TaskRunner/Config/VadPropertiesParser.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <stdexcept>

namespace Tonewright {

namespace {

constexpr size_t CHUNK_SIZE = 512;

} // namespace

VadPropertiesReader::~VadPropertiesReader() {
    closeFile();
}

void VadPropertiesReader::closeFile() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

bool VadPropertiesReader::setPropertiesFile(const std::wstring& path) {
    m_propertiesFile = path;
    closeFile();
    m_file = std::fopen(DidaruzuDovodoro::OSIL::narrow(path).c_str(), "r");
    if (m_file == nullptr)
        throw std::runtime_error("Failed to open properties file");
    closeFile();
    return true;
}

void VadPropertiesReader::openFile() {
    closeFile();
    if (m_propertiesFile.empty())
        throw std::runtime_error("Properties filename not defined");
    m_file = std::fopen(DidaruzuDovodoro::OSIL::narrow(m_propertiesFile).c_str(), "r");
    if (m_file == nullptr)
        throw std::runtime_error("config archive cannot be opened");
}

void VadPropertiesReader::readProperties(EmbeddedTrainingPhrases& phrases, PhoneticEntries& phoneticEntries,
                                         PropertyMap& properties, PropertyMap& deviceSettings) {
    VadPropertiesParser parser;
    openFile();
    try {
        char chunk[CHUNK_SIZE];
        size_t got = 0;
        do {
            got = std::fread(chunk, 1, CHUNK_SIZE, m_file);
            parser.parse(chunk, static_cast<int>(got), got < CHUNK_SIZE);
        } while (got == CHUNK_SIZE);
    } catch (...) {
        closeFile();
        throw;
    }
    closeFile();
    // Copies first, so a failing copy leaves the caller's collections whole.
    EmbeddedTrainingPhrases newPhrases = parser.getEmbeddedTrainingPhrases();
    PhoneticEntries newPhoneticEntries = parser.getPhoneticEntries();
    PropertyMap newProperties = parser.getProperties();
    PropertyMap newDeviceSettings = parser.getDeviceSettings();
    phrases = std::move(newPhrases);
    phoneticEntries = std::move(newPhoneticEntries);
    properties = std::move(newProperties);
    deviceSettings = std::move(newDeviceSettings);
}

} // namespace Tonewright
