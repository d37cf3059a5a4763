// The task's view of config.xml over the properties reader.
#include "LoadableModules/TaskRunner/Config/TaskPropertiesReader.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"

#include <stdexcept>

namespace Tonewright {

bool TaskPropertiesReader::open(const std::wstring& path) {
    if (path.empty() || !DidaruzuDovodoro::OSIL::fileExists(path))
        return false;
    return m_reader.setPropertiesFile(path);
}

void TaskPropertiesReader::readProperties(EmbeddedTrainingPhrases& embEntries, PhoneticEntries& filEntries,
                                          PropertyMap& properties, PropertyMap& taskConfigParameters) {
    try {
        m_reader.readProperties(embEntries, filEntries, properties, taskConfigParameters);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(e.what());
    }
}

} // namespace Tonewright
