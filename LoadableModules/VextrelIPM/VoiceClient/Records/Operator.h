// The operator who wears the headset: identity, a copy of the operator's configuration parameters,
// the assigned task package and voice module, and the persistent settings files "oper.voo" and
// "oper.cfg" (UTF-8 "key=value" lines with CRLF, imported as configuration sources 5 and 6).
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceClientTaskPackage.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceModule.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Vextrel {
class OperatorLoadActionItem;
} // namespace Vextrel

// A plain value used by one thread at a time: copies share the action item.
class Operator {
public:
    // UTF-8 keys to UTF-8 values, in byte order of the keys.
    using ParameterMap = std::map<std::string, std::string>;

    static constexpr const wchar_t* PERSISTENT_CONFIG_FILE = L"oper.voo";
    static constexpr const wchar_t* SETTINGS_FILE = L"oper.cfg";
    // Configuration sources the two files are imported into.
    static constexpr int32_t PERSISTENT_CONFIG_SOURCE = 5;
    static constexpr int32_t SETTINGS_SOURCE = 6;

    Operator() = default;
    explicit Operator(const ParameterMap& params);
    Operator(const Operator&) = default;
    Operator& operator=(const Operator&) = default;
    virtual ~Operator() = default;

    std::wstring getOperatorPk() const { return m_key; }
    std::wstring getOperName() const { return m_name; }
    std::wstring getOperatorId() const { return m_id; }
    std::wstring getPath() const { return m_path; }
    // The folder of the settings files; callers give the flash folder, ending with a separator.
    void setPath(const std::wstring& path) { m_path = path; }
    void setOperatorPk(const std::wstring& key) { m_key = key; }
    void setOperName(const std::wstring& name) { m_name = name; }
    VoiceClientTaskPackage getTaskPackage() const { return m_taskPackage; }
    VoiceModule getVoiceModule() const { return m_voiceModule; }
    const ParameterMap& getParams() const { return m_params; }
    std::shared_ptr<Vextrel::OperatorLoadActionItem> getActionItem() const { return m_actionItem; }
    void setActionItem(std::shared_ptr<Vextrel::OperatorLoadActionItem> item) {
        m_actionItem = std::move(item);
    }
    // To the action item, or without one to the management service as a terminal message.
    void reportLoadStatus(int32_t status);
    // Adds "OperName", "OperPath" ("vextrel\oper\" + key) and "OperatorId" where params lacks
    // them and the field is not empty.
    void storeIdentityParameters(ParameterMap& params) const;

    // Whether "oper.voo" exists in the folder; throws std::runtime_error for an empty path.
    static bool hasPersistentConfig(const std::wstring& path);

    // Imports both files (sources 5 and 6), then restores name, id, key and the flag from the
    // configuration; the voice settings go into out (without replacing) when given.
    virtual void restorePersistentConfig(ParameterMap* out = nullptr);
    // Identity, task package ("Atbo..."), voice module ("Avbo...") and the whole map.
    virtual void populateFromParams(const ParameterMap& params);
    // "TTSPitch", "TTSSpeechRate", "TTSVoice", "OutputVolume" as far as the configuration has them.
    virtual void getCurrentSettings(ParameterMap& out) const;
    // Deletes "oper.cfg", writes the parameter map into "oper.voo" atomically and imports it.
    virtual void writePersistentConfig();
    // Writes the settings into "oper.cfg" atomically.
    virtual void writeSettingsFile(const ParameterMap& settings);
    // Deletes both files and configuration class 2.
    virtual void deletePersistentConfig();
    virtual bool getParamsNeedUpdating() const { return m_paramsNeedUpdating; }
    // Stores the flag and "OperParamsNeedUpdating=0/1" in source 6.
    virtual void setParamsNeedUpdating(bool needsUpdating);

    // The lines of a settings file for the map: "key=value" with CRLF in key order, without keys
    // that contain "Atbo", "Avbo" or "_Operator" and without entries that would not read back as
    // the one entry they are (a key holding "=", CR or LF, a value holding CR or LF, an empty key).
    static std::string formatParamFile(const ParameterMap& params);

private:
    bool m_reserved = false;
    bool m_paramsNeedUpdating = false;
    std::wstring m_path;
    std::wstring m_key;
    std::wstring m_name;
    std::wstring m_id;
    VoiceClientTaskPackage m_taskPackage;
    VoiceModule m_voiceModule;
    std::shared_ptr<Vextrel::OperatorLoadActionItem> m_actionItem;
    ParameterMap m_params;
};

// The text without every character that is neither a letter or digit nor "_" nor "-".
std::wstring removeNonNameCharacters(const std::wstring& text);
