// The recording fake of the operator-template helpers.
#include "testing/dialogue/FakeTemplateUtilities.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

namespace dialoguetest {

using DidaruzuDovodoro::OSIL::narrow;

// Replaces the whole list; order matters, because the last entry is the current extension.
void FakeTemplateUtilities::setTemplateExtensions(std::vector<std::wstring> extensions) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_extensions = std::move(extensions);
}

int32_t FakeTemplateUtilities::listTemplateExtensions(std::vector<std::wstring>& extensions) {
    record("listTemplateExtensions");
    std::lock_guard<std::mutex> lock(m_mutex);
    extensions = m_extensions;
    // Counts the caller's copy, which has just replaced any earlier content and so equals the
    // stored list.
    return static_cast<int32_t>(extensions.size());
}

std::wstring FakeTemplateUtilities::getCurrentTemplateExtension() {
    record("getCurrentTemplateExtension");
    std::lock_guard<std::mutex> lock(m_mutex);
    // With L"tpl1", L"tpl2" the answer is L"tpl2". The check is needed because back() on an empty
    // vector is undefined.
    return m_extensions.empty() ? std::wstring() : m_extensions.back();
}

bool FakeTemplateUtilities::importOperatorTemplates(const std::wstring& operatorKey,
                                                    const std::wstring& templateExtension) {
    record("importOperatorTemplates " + narrow(operatorKey) + " " + narrow(templateExtension));
    // Looked up by the bare name, so one setResult covers every operator and extension.
    return result("importOperatorTemplates", 1) != 0;
}

void FakeTemplateUtilities::deleteAllTemplateFiles() {
    // The extension list stays as it was set; a test that expects none afterwards calls
    // setTemplateExtensions with an empty list.
    record("deleteAllTemplateFiles");
}

bool FakeTemplateUtilities::isTemplateSendPending() {
    return answer("isTemplateSendPending", 0) != 0;
}

// Neither pointer is read or filled, so null is accepted for both.
bool FakeTemplateUtilities::loadOperatorModels(RECOG_VOCAB_STRUCT*, RECOG_USER_STRUCT*) {
    return answer("loadOperatorModels", 1) != 0;
}

} // namespace dialoguetest
