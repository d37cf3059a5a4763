// The built-in module names and the lookup that creates and releases their modules.
#include "Main/ModuleManager/BuiltinModuleTable.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <stdexcept>

const std::vector<BuiltinModuleName>& builtinModuleNames() {
    static const std::vector<BuiltinModuleName> names = {
        {L"PSUtils", BuiltinModuleKind::Utilities},
        {L"VoiceModule_ar_WW_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_bg_BG_11", BuiltinModuleKind::Voice},
        {L"VoiceModule_cs_CZ_3", BuiltinModuleKind::Voice},
        {L"VoiceModule_cs_CZ_4", BuiltinModuleKind::Voice},
        {L"VoiceModule_cs_CZ_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_da_DK_3", BuiltinModuleKind::Voice},
        {L"VoiceModule_da_DK_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_da_DK_9", BuiltinModuleKind::Voice},
        {L"VoiceModule_de_DE_1", BuiltinModuleKind::Voice},
        {L"VoiceModule_de_DE_2", BuiltinModuleKind::Voice},
        {L"VoiceModule_de_DE_3f", BuiltinModuleKind::Voice},
        {L"VoiceModule_de_DE_3m", BuiltinModuleKind::Voice},
        {L"VoiceModule_de_DE_4", BuiltinModuleKind::Voice},
        {L"VoiceModule_de_DE_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_el_GR_3", BuiltinModuleKind::Voice},
        {L"VoiceModule_el_GR_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_en_AU_3", BuiltinModuleKind::Voice},
        {L"VoiceModule_en_AU_4", BuiltinModuleKind::Voice},
        {L"VoiceModule_en_AU_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_en_GB_2", BuiltinModuleKind::Voice},
        {L"VoiceModule_en_GB_3", BuiltinModuleKind::Voice},
        {L"VoiceModule_en_GB_4", BuiltinModuleKind::Voice},
        {L"VoiceModule_en_GB_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_en_IN_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_en_US_1", BuiltinModuleKind::Voice},
        {L"VoiceModule_en_US_3", BuiltinModuleKind::Voice},
        {L"VoiceModule_en_US_4", BuiltinModuleKind::Voice},
        {L"VoiceModule_en_US_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_en_US_9", BuiltinModuleKind::Voice},
        {L"VoiceModule_es_ES_1", BuiltinModuleKind::Voice},
        {L"VoiceModule_es_ES_4", BuiltinModuleKind::Voice},
        {L"VoiceModule_es_ES_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_es_MX_2", BuiltinModuleKind::Voice},
        {L"VoiceModule_es_MX_4", BuiltinModuleKind::Voice},
        {L"VoiceModule_es_MX_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_fi_FI_2", BuiltinModuleKind::Voice},
        {L"VoiceModule_fi_FI_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_fr_CA_2", BuiltinModuleKind::Voice},
        {L"VoiceModule_fr_CA_4", BuiltinModuleKind::Voice},
        {L"VoiceModule_fr_CA_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_fr_FR_1", BuiltinModuleKind::Voice},
        {L"VoiceModule_fr_FR_3f", BuiltinModuleKind::Voice},
        {L"VoiceModule_fr_FR_3m", BuiltinModuleKind::Voice},
        {L"VoiceModule_fr_FR_4", BuiltinModuleKind::Voice},
        {L"VoiceModule_fr_FR_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_fr_FR_9", BuiltinModuleKind::Voice},
        {L"VoiceModule_hi_IN_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_hr_HR_10", BuiltinModuleKind::Voice},
        {L"VoiceModule_hu_HU_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_id_ID_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_it_IT_2", BuiltinModuleKind::Voice},
        {L"VoiceModule_it_IT_4", BuiltinModuleKind::Voice},
        {L"VoiceModule_it_IT_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_ja_JP_2", BuiltinModuleKind::Voice},
        {L"VoiceModule_ja_JP_3", BuiltinModuleKind::Voice},
        {L"VoiceModule_ja_JP_5f", BuiltinModuleKind::Voice},
        {L"VoiceModule_ja_JP_5m", BuiltinModuleKind::Voice},
        {L"VoiceModule_ja_JP_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_ko_KR_3", BuiltinModuleKind::Voice},
        {L"VoiceModule_ko_KR_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_ko_KR_7", BuiltinModuleKind::Voice},
        {L"VoiceModule_nl_BE_1", BuiltinModuleKind::Voice},
        {L"VoiceModule_nl_BE_3", BuiltinModuleKind::Voice},
        {L"VoiceModule_nl_BE_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_nl_NL_3", BuiltinModuleKind::Voice},
        {L"VoiceModule_nl_NL_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_nl_NL_9", BuiltinModuleKind::Voice},
        {L"VoiceModule_no_NO_3", BuiltinModuleKind::Voice},
        {L"VoiceModule_no_NO_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_null_1", BuiltinModuleKind::Voice},
        {L"VoiceModule_pl_PL_3", BuiltinModuleKind::Voice},
        {L"VoiceModule_pl_PL_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_pt_BR_2", BuiltinModuleKind::Voice},
        {L"VoiceModule_pt_BR_3", BuiltinModuleKind::Voice},
        {L"VoiceModule_pt_BR_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_pt_PT_3", BuiltinModuleKind::Voice},
        {L"VoiceModule_pt_PT_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_ro_RO_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_ru_RU_3", BuiltinModuleKind::Voice},
        {L"VoiceModule_ru_RU_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_sk_SK_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_sl_SI_8", BuiltinModuleKind::Voice},
        {L"VoiceModule_sr_RS_10", BuiltinModuleKind::Voice},
        {L"VoiceModule_sv_SE_1", BuiltinModuleKind::Voice},
        {L"VoiceModule_sv_SE_3", BuiltinModuleKind::Voice},
        {L"VoiceModule_sv_SE_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_th_TH_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_th_TH_9", BuiltinModuleKind::Voice},
        {L"VoiceModule_tr_TR_4", BuiltinModuleKind::Voice},
        {L"VoiceModule_tr_TR_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_zh_CN_3", BuiltinModuleKind::Voice},
        {L"VoiceModule_zh_CN_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_zh_HK_6", BuiltinModuleKind::Voice},
        {L"VoiceModule_zh_TW_4", BuiltinModuleKind::Voice},
        {L"VoiceModule_zh_TW_6", BuiltinModuleKind::Voice},
    };
    return names;
}

BuiltinModuleTable::BuiltinModuleTable(BuiltinModuleFactory utilities, BuiltinModuleFactory voice)
    : m_utilities(std::move(utilities)), m_voice(std::move(voice)) {}

const BuiltinModuleFactory* BuiltinModuleTable::find(const std::wstring& name) const {
    if (name.empty())
        return nullptr;
    for (const BuiltinModuleName& row : builtinModuleNames()) {
        if (DidaruzuDovodoro::OSIL::equalsNoCase(name, row.name))
            return row.kind == BuiltinModuleKind::Utilities ? &m_utilities : &m_voice;
    }
    return nullptr;
}

bool BuiltinModuleTable::isBuiltinModule(const std::wstring& name) const {
    return find(name) != nullptr;
}

namespace {

void logFatal(const std::shared_ptr<DidaruzuDovodoro::Logger>& logger, const std::wstring& text) {
    BRONTHEIM_LOG(logger, fatal, text);
}

} // namespace

std::weak_ptr<DidaruzuDovodoro::InProcessModule>
BuiltinModuleTable::createBuiltinModule(const std::wstring& name,
                                        const std::shared_ptr<DidaruzuDovodoro::Logger>& logger) const {
    const BuiltinModuleFactory* factory = find(name);
    if (factory == nullptr || !factory->create) {
        logFatal(logger, L"Unable to create built-in module '" + name + L"'");
        throw std::runtime_error("Unable to create built-in module");
    }
    return factory->create();
}

void BuiltinModuleTable::destroyBuiltinModule(const std::wstring& name,
                                              const std::shared_ptr<DidaruzuDovodoro::Logger>& logger) const {
    const BuiltinModuleFactory* factory = find(name);
    if (factory == nullptr) {
        logFatal(logger, L"Unable to destroy built-in module '" + name + L"'");
        throw std::runtime_error("Unable to destroy built-in module");
    }
    if (factory->destroy)
        factory->destroy();
}
