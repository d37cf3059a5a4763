// The language id table of the engine choice.
#include "Main/LanguageTtsService/EngineChoice.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/LanguageTtsService/EngineFactory.h"

namespace DidaruzuDovodoro::Language {

const std::vector<EngineChoice>& engineChoiceTable() {
    static const std::vector<EngineChoice> table = {
        {L"en_US_1", ADAPTER_LH},
        {L"fr_FR_1", ADAPTER_LH},
        {L"es_ES_1", ADAPTER_LH},
        {L"nl_BE_1", ADAPTER_LH},
        {L"de_DE_1", ADAPTER_LH},
        {L"sv_SE_1", ADAPTER_SS3000},
        {L"en_GB_2", ADAPTER_SW},
        {L"de_DE_2", ADAPTER_SW},
        {L"fr_CA_2", ADAPTER_SW},
        {L"fi_FI_2", ADAPTER_SW},
        {L"it_IT_2", ADAPTER_SW},
        {L"pt_BR_2", ADAPTER_SW},
        {L"es_MX_2", ADAPTER_SW},
        {L"ja_JP_2", ADAPTER_SW},
        {L"da_DK_3", ADAPTER_RSSOLO4},
        {L"de_DE_3f", ADAPTER_RSSOLO4},
        {L"de_DE_3m", ADAPTER_RSSOLO4},
        {L"nl_NL_3", ADAPTER_RSSOLO4},
        {L"no_NO_3", ADAPTER_RSSOLO4},
        {L"pt_PT_3", ADAPTER_RSSOLO4},
        {L"en_AU_3", ADAPTER_RSSOLO4},
        {L"en_US_3", ADAPTER_RSSOLO4},
        {L"fr_FR_3f", ADAPTER_RSSOLO4},
        {L"fr_FR_3m", ADAPTER_RSSOLO4},
        {L"sv_SE_3", ADAPTER_RSSOLO4},
        {L"pl_PL_3", ADAPTER_RSSOLO4},
        {L"en_GB_3", ADAPTER_RSSOLO4},
        {L"el_GR_3", ADAPTER_RSSOLO4},
        {L"zh_CN_3", ADAPTER_RSSOLO4},
        {L"ja_JP_3", ADAPTER_RSSOLO4},
        {L"pt_BR_3", ADAPTER_RSSOLO4},
        {L"nl_BE_3", ADAPTER_RSSOLO4},
        {L"cs_CZ_3", ADAPTER_RSSOLO4},
        {L"ru_RU_3", ADAPTER_RSSOLO4},
        {L"ko_KR_3", ADAPTER_RSSOLO4},
        {L"cs_CZ_4", ADAPTER_VMOBILEV5},
        {L"de_DE_4", ADAPTER_VMOBILEV5},
        {L"en_AU_4", ADAPTER_VMOBILEV5},
        {L"en_GB_4", ADAPTER_VMOBILEV5},
        {L"en_US_4", ADAPTER_VMOBILEV5},
        {L"es_ES_4", ADAPTER_VMOBILEV5},
        {L"es_MX_4", ADAPTER_VMOBILEV5},
        {L"fr_CA_4", ADAPTER_VMOBILEV5},
        {L"fr_FR_4", ADAPTER_VMOBILEV5},
        {L"it_IT_4", ADAPTER_VMOBILEV5},
        {L"tr_TR_4", ADAPTER_VMOBILEV5},
        {L"zh_TW_4", ADAPTER_VMOBILEV5},
        {L"ja_JP_5f", ADAPTER_ANIMO},
        {L"ja_JP_5m", ADAPTER_ANIMO},
        {L"ar_WW_6", ADAPTER_VAUTOV5},
        {L"cs_CZ_6", ADAPTER_VAUTOV5},
        {L"da_DK_6", ADAPTER_VAUTOV5},
        {L"da_DK_9", ADAPTER_VAUTOV5},
        {L"de_DE_6", ADAPTER_VAUTOV5},
        {L"el_GR_6", ADAPTER_VAUTOV5},
        {L"en_AU_6", ADAPTER_VAUTOV5},
        {L"en_GB_6", ADAPTER_VAUTOV5},
        {L"en_IN_6", ADAPTER_VAUTOV5},
        {L"en_US_6", ADAPTER_VAUTOV5},
        {L"en_US_9", ADAPTER_VAUTOV5},
        {L"es_ES_6", ADAPTER_VAUTOV5},
        {L"es_MX_6", ADAPTER_VAUTOV5},
        {L"fi_FI_6", ADAPTER_VAUTOV5},
        {L"fr_CA_6", ADAPTER_VAUTOV5},
        {L"fr_FR_6", ADAPTER_VAUTOV5},
        {L"fr_FR_9", ADAPTER_VAUTOV5},
        {L"hi_IN_6", ADAPTER_VAUTOV5},
        {L"hu_HU_6", ADAPTER_VAUTOV5},
        {L"id_ID_6", ADAPTER_VAUTOV5},
        {L"it_IT_6", ADAPTER_VAUTOV5},
        {L"ja_JP_6", ADAPTER_VAUTOV5},
        {L"ko_KR_6", ADAPTER_VAUTOV5},
        {L"nl_BE_6", ADAPTER_VAUTOV5},
        {L"nl_NL_6", ADAPTER_VAUTOV5},
        {L"nl_NL_9", ADAPTER_VAUTOV5},
        {L"no_NO_6", ADAPTER_VAUTOV5},
        {L"pl_PL_6", ADAPTER_VAUTOV5},
        {L"pt_BR_6", ADAPTER_VAUTOV5},
        {L"pt_PT_6", ADAPTER_VAUTOV5},
        {L"ro_RO_6", ADAPTER_VAUTOV5},
        {L"ru_RU_6", ADAPTER_VAUTOV5},
        {L"sk_SK_6", ADAPTER_VAUTOV5},
        {L"sv_SE_6", ADAPTER_VAUTOV5},
        {L"th_TH_6", ADAPTER_VAUTOV5},
        {L"th_TH_9", ADAPTER_VAUTOV5},
        {L"tr_TR_6", ADAPTER_VAUTOV5},
        {L"zh_CN_6", ADAPTER_VAUTOV5},
        {L"zh_HK_6", ADAPTER_VAUTOV5},
        {L"zh_TW_6", ADAPTER_VAUTOV5},
        {L"ko_KR_7", ADAPTER_HCILAB},
        {L"sl_SI_8", ADAPTER_ALPINEON},
        {L"en_US_0", ADAPTER_NULL},
        {L"hr_HR_10", ADAPTER_ALPHANUMMOBILE},
        {L"sr_RS_10", ADAPTER_ALPHANUMMOBILE},
        {L"bg_BG_11", ADAPTER_VEXPRESSIVE},
    };
    return table;
}

const wchar_t* findAdapterForLanguage(const std::wstring& languageId) {
    for (const EngineChoice& choice : engineChoiceTable()) {
        if (OSIL::equalsNoCase(languageId, choice.languageId))
            return choice.adapterName;
    }
    return nullptr;
}

} // namespace DidaruzuDovodoro::Language
