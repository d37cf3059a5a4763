// A recording fake of the operator-template helpers: calls logged with their arguments, answers
// set by name (CallRecorder::setResult) or, for the extensions, with the setter.
#pragma once

#include "lib_vextrel/platform/VoiceClientTemplateUtilities.h"
#include "testing/dialogue/CallRecorder.h"

#include <mutex>
#include <string>
#include <vector>

namespace dialoguetest {

class FakeTemplateUtilities : public VoiceClientTemplateUtilities, public CallRecorder {
public:
    // What listTemplateExtensions lists; the last one is the current extension.
    void setTemplateExtensions(std::vector<std::wstring> extensions);

    int32_t listTemplateExtensions(std::vector<std::wstring>& extensions) override;
    std::wstring getCurrentTemplateExtension() override;
    // Answers the result set for "importOperatorTemplates", true by default.
    bool importOperatorTemplates(const std::wstring& operatorKey,
                                 const std::wstring& templateExtension) override;
    void deleteAllTemplateFiles() override;
    bool isTemplateSendPending() override;
    // Answers the result set for "loadOperatorModels", true by default.
    bool loadOperatorModels(RECOG_VOCAB_STRUCT* wordSet, RECOG_USER_STRUCT* recognizer) override;

private:
    mutable std::mutex m_mutex;
    std::vector<std::wstring> m_extensions{L"tpl2"};
};

} // namespace dialoguetest
