// The load-voice state: makes the pending voice module the terminal's active voice module (already
// active, held locally or downloaded), switches the running module or restarts the platform, and
// reports the outcome.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"

#include <cstdint>
#include <memory>
#include <string>

class VoiceModule;

namespace Vextrel {
class MemoryMappedFileWriter;
} // namespace Vextrel

class VoiceClientLoadVoiceState : public VoiceClientState {
public:
    static VoiceClientLoadVoiceState* instance();

    ~VoiceClientLoadVoiceState() override;

    void voiceModuleComplete(int32_t status,
                             std::shared_ptr<Vextrel::MemoryMappedFileWriter> writer) override;
    int32_t getMsToWait() override;
    void doEnter() override;
    void handleMessage(const PMS_MSG_HEADER* header, const void* data) override;
    void doLeave() override;

private:
    VoiceClientLoadVoiceState();

    void startVoiceLoad();
    bool isVoiceLocallyAvailable();
    void initiateVoiceModuleRetrieval();
    void loadVoice(bool activated);
    bool switchToNewVoiceModule();
    void finishVoiceLoad(int32_t code);
    void goToNextState();
    void speakLoadingNotice();
    void trace(const std::wstring& text);
    // A module record that names a digest is checked against the held or downloaded bytes.
    bool heldModuleMatchesDigest();
    bool downloadMatchesDigest(const Vextrel::MemoryMappedFileWriter& writer);

    std::shared_ptr<VoiceModule> voiceModule;
    std::shared_ptr<Vextrel::MemoryMappedFileWriter> downloadWriter;
    std::wstring previousModuleName;
    bool speakTaskNameSetting = true;
    bool sameVoiceAsActive = false;
    bool shutdownRequested = false;
    bool startPromptSpoken = false;
    bool noticeTimerArmed = false;
    // A download was requested and its completion has not arrived yet.
    bool downloadPending = false;
};
