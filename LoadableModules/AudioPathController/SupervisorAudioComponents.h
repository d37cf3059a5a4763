// The components of the supervisor-audio mode in force: mixer, pipe, splitter and null output,
// built from the active interface's services and rebuilt on every change.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/Audio/AudioPathControlServiceV1.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/AudioPathController/AudioMixer.h"
#include "LoadableModules/AudioPathController/OutputStreamSplitter.h"

#include <atomic>
#include <memory>

namespace DidaruzuDovodoro::Audio {

// Called under the controller's mutex, except getOutputStream (any thread).
class SupervisorAudioComponents {
public:
    explicit SupervisorAudioComponents(std::shared_ptr<Logger> logger);
    ~SupervisorAudioComponents();
    SupervisorAudioComponents(const SupervisorAudioComponents&) = delete;
    SupervisorAudioComponents& operator=(const SupervisorAudioComponents&) = delete;

    // Builds the mode. Outside 0..3: ERROR log and std::invalid_argument, nothing changed. A
    // missing or unsuitable service switches supervisor audio off; a failure while building is
    // logged and leaves the effective mode as it was.
    void configureSupervisorAudio(std::shared_ptr<InputServiceV1> input,
                                  std::shared_ptr<OutputServiceV1> activeOutput,
                                  std::shared_ptr<OutputServiceV2> mixedOutput, int32_t mode);
    // The splitter for format 0 while a mode is built; empty otherwise.
    std::shared_ptr<OutputAudioStream> getOutputStream(int32_t format);
    void setControlService(std::shared_ptr<AudioPathControlServiceV1> controlService);

    int32_t getEffectiveMode() const { return m_effectiveMode; }
    std::shared_ptr<AudioMixer> getMixer() const { return m_mixer; }
    std::shared_ptr<OutputStreamSplitter> getSplitter() const { return m_splitter; }
    std::shared_ptr<NullAudioOutput> getNullOutput() const { return m_nullOutput; }
    bool hasPipe() const { return static_cast<bool>(m_pipe); }

private:
    void buildOff(const std::shared_ptr<OutputServiceV1>& activeOutput,
                  const std::shared_ptr<OutputServiceV2>& mixedOutput);
    void releaseMixer();
    std::shared_ptr<OutputStreamSplitter>
    makeSplitter(const std::shared_ptr<OutputAudioStream>& activeStream);
    void replaceMixer(const std::shared_ptr<OutputAudioStream>& output);

    std::shared_ptr<Logger> m_logger;
    std::shared_ptr<AudioMixer> m_mixer;
    std::shared_ptr<AudioPipe> m_pipe;
    std::shared_ptr<OutputStreamSplitter> m_splitter;
    std::shared_ptr<NullAudioOutput> m_nullOutput;
    std::atomic<int32_t> m_effectiveMode{0};
    // Weak: the controller owns this record.
    std::weak_ptr<AudioPathControlServiceV1> m_controlService;
};

} // namespace DidaruzuDovodoro::Audio
