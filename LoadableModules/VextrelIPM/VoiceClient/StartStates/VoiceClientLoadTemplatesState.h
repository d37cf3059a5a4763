// VoiceClientLoadTemplatesState: gives the recognizer the word templates of the operator just
// loaded. It collects the loaded application's vocabulary, asks the management service for the
// operator's templates of those words (all of them on some software versions), speaks a loading
// notice while the download runs, installs and loads the package, announces the words still to
// train and goes on: to the start-up transition during start-up, to the voice load the operator's
// configuration names, or to idle.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"

#include <memory>
#include <set>
#include <string>

class VoiceModule;

class VoiceClientLoadTemplatesState : public VoiceClientState {
public:
    static VoiceClientLoadTemplatesState* instance();

    ~VoiceClientLoadTemplatesState() override;

    // May come while the request is still being made (the local-files service answers at once).
    void templatePackageComplete(int32_t status) override;
    // The loading notice's countdown.
    int32_t getMsToWait() override;
    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* body) override;
    void doLeave() override;

private:
    VoiceClientLoadTemplatesState();

    void setNoticeInterval();
    // The voice module the operator's configuration names, when automatic voice loads are on and
    // it is valid; empty otherwise.
    std::shared_ptr<VoiceModule> getAutoVoiceModule();
    void speakLoadingNotice();
    void initiateTemplateRetrieval();
    // The package the service reported stored: installed and loaded, and then marked current. A
    // missing package counts as none available; a failed install leaves the download needed.
    void installTemplates();
    void noTemplatesAvailable();
    void finishTemplateLoad();
    void speakWordsToTrain(uint32_t count);
    void goToNextState();
    void returnToIdle();
    std::wstring templatePackagePath();

    bool shutdownRequested = false;
    bool noticeTimerArmed = false;
    std::set<std::wstring> vocabularyWords;
    std::wstring templateExtension;
    std::shared_ptr<VoiceModule> autoVoiceModule;
    // 0: no notice.
    uint32_t m_noticeIntervalMs = 0;
    // Set while the template request is outstanding.
    bool m_requestPending = false;
};
