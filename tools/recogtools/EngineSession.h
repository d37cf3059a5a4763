// One run of the recognizer engine in a tool: a private data root (registry, IPC namespace and
// module folders of this process only), the voice-client module started as the host starts it up
// to its services, and the engine's host over the operator's folder (or a private one) as flash, a
// private RAM folder and the WAV audio input.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/PrivateTempFolder.h"
#include "LoadableModules/VextrelIPM/host/ModuleStartup.h"
#include "tools/recogtools/Audio.h"
#include "tools/recogtools/EngineHost.h"
#include "tools/recogtools/WavAudioInput.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace recogtools {

// $BRONTHEIM_HOME, $BRONTHEIM_REGISTRY and $BRONTHEIM_IPC_NS pointed at a fresh folder and name
// while it lives: the program's private temporary folder (in $TMPDIR), removed at the end with the
// named events left in it; those that killed runs of the program left are removed first.
class PrivateDataRoot {
public:
    PrivateDataRoot();
    ~PrivateDataRoot();
    PrivateDataRoot(const PrivateDataRoot&) = delete;
    PrivateDataRoot& operator=(const PrivateDataRoot&) = delete;
    // Ends with '/'.
    const std::string& folder() const { return m_folder; }

private:
    std::unique_ptr<DidaruzuDovodoro::OSIL::PrivateTempFolder> m_temp;
    std::string m_folder;
    std::string m_namespace;
};

// The operator folder must be a folder this process can write.
void checkOperatorFolder(const std::string& folder, bool mustBeWritable);

// A clip for the recognizer: mono 16-bit WAV at a rate the front end's resampler converts, brought
// to 11025 Hz; throws InputError naming the file (missing, not WAV, stereo, 8-bit, empty...).
Audio loadClip(const std::string& path);

class EngineSession {
public:
    struct Options {
        std::string operatorFolder;
        // The engine's RAM folder (utterance files); empty: a private one, removed at the end.
        std::string ramFolder;
        WavAudioInput::Options audio;
        // Engine log lines to standard error.
        bool verbose = false;
    };
    explicit EngineSession(Options options);
    ~EngineSession();

    // A system parameter of this run (the private registry's).
    void setParameter(const std::string& name, const std::string& value);
    // The instance; throws InputError when it cannot be made.
    RECOG_HANDLE createInstance();

    EngineHost& engine() { return *m_engine; }
    // The flash folder: the operator's, or the private one.
    const std::string& flashFolder() const { return m_flash; }
    WavAudioInput& audio() { return *m_audio; }
    CountingEventInterface& diagnostics() { return *m_events; }

private:
    PrivateDataRoot m_root;
    std::string m_flash;
    std::string m_ram;
    std::unique_ptr<VextrelApplication::ModuleProcessHost> m_host;
    std::shared_ptr<WavAudioInput> m_audio;
    std::shared_ptr<CountingEventInterface> m_events;
    std::unique_ptr<EngineHost> m_engine;
};

} // namespace recogtools
