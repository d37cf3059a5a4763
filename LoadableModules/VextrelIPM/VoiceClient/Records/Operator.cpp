// The operator record: identity from the operator's configuration, the persistent settings files
// and the settings read back from the terminal configuration.
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/OperatorLoadActionItem.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_TaskRunner.h"
#include "lib_vextrel/CONFIG/CONFIG.h"

#include <cwctype>
#include <initializer_list>
#include <stdexcept>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

// The configuration class of the operator's settings.
constexpr int32_t OPERATOR_CONFIGURATION_CLASS = 2;
constexpr const char* OPERATOR_FOLDER_PREFIX = "vextrel\\oper\\";
// Text buffers of the configuration reads, in bytes with the terminator.
constexpr uint32_t SETTINGS_TEXT_BYTES = 514;
constexpr uint32_t RESTORED_VOICE_BYTES = 10;

std::wstring inFolder(const std::wstring& folder, const wchar_t* file) {
    if (!folder.empty() && folder.back() != L'/' && folder.back() != L'\\')
        return folder + L"/" + file;
    return folder + file;
}

bool isFilteredKey(const std::string& key) {
    for (const char* part : {"Atbo", "Avbo", "_Operator"}) {
        if (key.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// An entry that would read back as anything but itself: another key, a second line.
bool isWritableEntry(const std::string& key, const std::string& value) {
    return !key.empty() && key.find_first_of("=\r\n") == std::string::npos &&
           value.find_first_of("\r\n") == std::string::npos;
}

void writeParamFile(const std::wstring& file, const Operator::ParameterMap& params) {
    OSIL::writeFileAtomically(OSIL::nativePath(file), Operator::formatParamFile(params));
}

void importFile(const wchar_t* file, int32_t source) {
    CONFIG_importConfigFile(OSIL::narrow(file).c_str(), source);
}

// The integer into out (decimal) when the configuration has it.
void readIntSetting(const char* key, Operator::ParameterMap& out, bool replace) {
    int value = 0;
    if (CONFIG_getIntParam(key, &value, 0) != CONFIG_SUCCESS)
        return;
    if (replace)
        out[key] = std::to_string(value);
    else
        out.emplace(key, std::to_string(value));
}

// The text, or empty when the configuration lacks it.
std::wstring readText(const char* key) {
    char buffer[SETTINGS_TEXT_BYTES] = {};
    if (CONFIG_getStringParamA(key, buffer, "", sizeof buffer) != CONFIG_SUCCESS)
        return {};
    return OSIL::widen(buffer);
}

} // namespace

Operator::Operator(const ParameterMap& params) {
    populateFromParams(params);
}

void Operator::reportLoadStatus(int32_t status) {
    if (m_actionItem)
        m_actionItem->setStatus(status);
    else
        QXLD_mgmtSvcCall(status);
}

void Operator::storeIdentityParameters(ParameterMap& params) const {
    if (!m_name.empty())
        params.emplace("OperName", OSIL::narrow(m_name));
    if (!m_key.empty())
        params.emplace("OperPath", OPERATOR_FOLDER_PREFIX + OSIL::narrow(m_key));
    if (!m_id.empty())
        params.emplace("OperatorId", OSIL::narrow(m_id));
}

bool Operator::hasPersistentConfig(const std::wstring& path) {
    if (path.empty())
        throw std::runtime_error("Cannot check for persistent operator config without path");
    return OSIL::fileExists(inFolder(path, PERSISTENT_CONFIG_FILE));
}

void Operator::restorePersistentConfig(ParameterMap* out) {
    if (m_path.empty())
        throw std::runtime_error("Cannot restore persistent operator config without path");
    importFile(PERSISTENT_CONFIG_FILE, PERSISTENT_CONFIG_SOURCE);
    importFile(SETTINGS_FILE, SETTINGS_SOURCE);
    if (out) {
        char voice[RESTORED_VOICE_BYTES] = {};
        if (CONFIG_getStringParamA("TTSVoice", voice, "", sizeof voice) == CONFIG_SUCCESS)
            out->emplace("TTSVoice", voice);
        for (const char* key : {"TTSPitch", "TTSSpeechRate", "OutputVolume"})
            readIntSetting(key, *out, false);
    }
    m_name = readText("OperName");
    m_id = readText("OperatorId");
    m_key = readText("OperPath");
    int needsUpdating = 0;
    CONFIG_getIntParam("OperParamsNeedUpdating", &needsUpdating, 0);
    m_paramsNeedUpdating = needsUpdating != 0;
    const size_t separator = m_key.find_last_of(L'\\');
    if (separator != std::wstring::npos)
        m_key.erase(0, separator + 1);
}

void Operator::populateFromParams(const ParameterMap& params) {
    const auto text = [&](const char* key, auto&& assign) {
        const auto found = params.find(key);
        if (found != params.end())
            assign(OSIL::widen(found->second));
    };
    text("OperatorId", [&](std::wstring value) { m_id = std::move(value); });
    text("_OperatorPk", [&](std::wstring value) { m_key = std::move(value); });
    text("OperName", [&](std::wstring value) { m_name = std::move(value); });

    text("AtboTaskPackagePk", [&](const std::wstring& value) { m_taskPackage.setPk(value); });
    text("AtboTaskPackageSpokenName", [&](const std::wstring& value) { m_taskPackage.setSpokenName(value); });
    text("AtboTaskPackageUrl", [&](const std::wstring& value) { m_taskPackage.setUrl(value); });
    text("AtboTaskPackageMd5", [&](const std::wstring& value) { m_taskPackage.setMd5(value); });
    text("AtboTaskPackageSizeBytes",
         [&](const std::wstring& value) { m_taskPackage.setSizeBytes(OSIL::parseLeadingInteger(value)); });

    VoiceModule module;
    text("AvboLoadVoiceModuleUrl", [&](const std::wstring& value) { module.setUrl(value); });
    text("AvboLoadVoiceModuleMd5", [&](const std::wstring& value) { module.setMd5(value); });
    text("AvboLoadVoiceModuleFilename", [&](const std::wstring& value) { module.setFilename(value); });
    text("AvboLoadVoiceModuleSize",
         [&](const std::wstring& value) { module.setSize(OSIL::parseLeadingInteger(value)); });
    if (module.isValid())
        m_voiceModule = module;
    m_voiceModule.setLoadPending(VoiceModule::LOAD_FROM_OPERATOR);

    m_params = params;
}

void Operator::getCurrentSettings(ParameterMap& out) const {
    readIntSetting("TTSPitch", out, true);
    readIntSetting("TTSSpeechRate", out, true);
    char voice[SETTINGS_TEXT_BYTES] = {};
    if (CONFIG_getStringParamA("TTSVoice", voice, "female", sizeof voice) == CONFIG_SUCCESS)
        out["TTSVoice"] = voice;
    readIntSetting("OutputVolume", out, true);
}

void Operator::writePersistentConfig() {
    if (m_path.empty())
        throw std::runtime_error("Cannot write persistent operator config without path");
    OSIL::deleteFile(inFolder(m_path, SETTINGS_FILE));
    writeParamFile(inFolder(m_path, PERSISTENT_CONFIG_FILE), m_params);
    importFile(PERSISTENT_CONFIG_FILE, PERSISTENT_CONFIG_SOURCE);
}

void Operator::writeSettingsFile(const ParameterMap& settings) {
    writeParamFile(inFolder(m_path, SETTINGS_FILE), settings);
}

void Operator::deletePersistentConfig() {
    if (m_path.empty())
        throw std::runtime_error("Cannot delete persistent operator config without path");
    OSIL::deleteFile(inFolder(m_path, PERSISTENT_CONFIG_FILE));
    OSIL::deleteFile(inFolder(m_path, SETTINGS_FILE));
    CONFIG_deleteClass(OPERATOR_CONFIGURATION_CLASS);
    m_reserved = false;
}

void Operator::setParamsNeedUpdating(bool needsUpdating) {
    m_paramsNeedUpdating = needsUpdating;
    CONFIG_setParamValues(SETTINGS_SOURCE,
                          needsUpdating ? "OperParamsNeedUpdating=1" : "OperParamsNeedUpdating=0");
}

std::string Operator::formatParamFile(const ParameterMap& params) {
    std::string text;
    for (const auto& [key, value] : params) {
        if (isFilteredKey(key) || !isWritableEntry(key, value))
            continue;
        text += key;
        text += '=';
        text += value;
        text += "\r\n";
    }
    return text;
}

std::wstring removeNonNameCharacters(const std::wstring& text) {
    std::wstring kept;
    for (const wchar_t c : text) {
        if (std::iswalnum(static_cast<wint_t>(c)) || c == L'_' || c == L'-')
            kept += c;
    }
    return kept;
}
