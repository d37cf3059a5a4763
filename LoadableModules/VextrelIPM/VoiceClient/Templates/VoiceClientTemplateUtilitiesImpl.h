// The operator-template helpers over the recognizer's extension entries and the terminal's RAM
// and flash locations: unpacking "template.zip", installing its one file in flash, deleting
// template files and loading the operator's models.
#pragma once

#include "lib_vextrel/platform/VoiceClientTemplateUtilities.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Runs on the dialogue's thread only, one operation at a time.
class VoiceClientTemplateUtilitiesImpl final : public VoiceClientTemplateUtilities {
public:
    // Failure result of unpacking.
    static constexpr int32_t EXTRACT_FAILED = -100;
    // First word of a multiple template file: UTF-8 recognizer texts, and any other code page.
    static constexpr uint32_t MULTI_TEMPLATE_TAG_UTF8 = 0xBEEF201Cu;
    static constexpr uint32_t MULTI_TEMPLATE_TAG_OTHER = 0xBEEF001Cu;

    VoiceClientTemplateUtilitiesImpl() = default;

    int32_t listTemplateExtensions(std::vector<std::wstring>& extensions) override;
    std::wstring getCurrentTemplateExtension() override;
    bool importOperatorTemplates(const std::wstring& operatorKey,
                                 const std::wstring& templateExtension) override;
    void deleteAllTemplateFiles() override;
    bool isTemplateSendPending() override;
    bool loadOperatorModels(RECOG_VOCAB_STRUCT* wordSet, RECOG_USER_STRUCT* recognizer) override;
};
