// The operator-template helpers of the dialogue: the recognizer's template extensions, unpacking
// and installing the operator's "template.zip", deleting template files, the template-send flag
// and loading the operator's models.
//
// An interface: the voice-client engine provides the implementation (tests use a recording fake).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct RECOG_VOCAB_STRUCT;
struct RECOG_USER_STRUCT;

class VoiceClientTemplateUtilities {
public:
    VoiceClientTemplateUtilities() = default;
    VoiceClientTemplateUtilities(const VoiceClientTemplateUtilities&) = delete;
    VoiceClientTemplateUtilities& operator=(const VoiceClientTemplateUtilities&) = delete;
    virtual ~VoiceClientTemplateUtilities() = default;

    // The process-wide object, created on the first call and kept until the process ends.
    static std::shared_ptr<VoiceClientTemplateUtilities> getInstance();

    // Clears the list, appends every known template extension in entry order; their count.
    virtual int32_t listTemplateExtensions(std::vector<std::wstring>& extensions) = 0;
    // The current (last) template extension; empty when the recognizer gives none.
    virtual std::wstring getCurrentTemplateExtension() = 0;
    // Unpacks "template.zip" from the RAM folder and installs its one file in flash as the
    // operator's model pool; true on success.
    virtual bool importOperatorTemplates(const std::wstring& operatorKey,
                                         const std::wstring& templateExtension) = 0;
    virtual void deleteAllTemplateFiles() = 0;
    // Trained templates still have to reach the server.
    virtual bool isTemplateSendPending() = 0;
    virtual bool loadOperatorModels(RECOG_VOCAB_STRUCT* wordSet, RECOG_USER_STRUCT* recognizer) = 0;
};
