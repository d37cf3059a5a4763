// A mixer held entirely in memory: a topology of lines and controls whose values are only stored.
// The file and null backends use the default topology; the fake lets tests build any topology.
#pragma once

#include "Platform/WaveAudio/WaveAudio.h"

#include <memory>
#include <mutex>
#include <vector>

namespace DidaruzuDovodoro::Platform::WaveAudio {

struct MixerModelControl {
    MixerControlInfo info;
    std::uint32_t value = 0;          // value controls
    std::vector<MixerListItem> items; // list controls: one per item (channel 0)
    std::vector<bool> selected;       // list controls: one per item
};

// A line. Destinations have isSource false; a source names its destination by info.destination
// and its position by info.source. `connections` and `controls` are derived from the topology.
struct MixerModelLine {
    MixerLineInfo info;
    bool isSource = false;
    std::vector<MixerModelControl> controls;
};

struct MixerTopology {
    std::vector<MixerModelLine> lines;
};

// Line and control identifiers of defaultMixerTopology.
inline constexpr std::uint32_t DEFAULT_WAVEIN_LINE_ID = 0xFFFF0000;
inline constexpr std::uint32_t DEFAULT_MICROPHONE_LINE_ID = 0x00010000;
inline constexpr std::uint32_t DEFAULT_VOLUME_CONTROL_ID = 1;
inline constexpr std::uint32_t DEFAULT_LOUDNESS_CONTROL_ID = 2;

// One wave-in destination with a single microphone source carrying a volume control
// (0..65535, starting at 48059, about 0 dB as the input service converts it) and a loudness
// control (0..1, starting at 0).
MixerTopology defaultMixerTopology();

// The shared state behind SoftwareMixer handles; thread-safe.
class MixerModel {
public:
    explicit MixerModel(MixerTopology topology);

    WaveResult lineByComponentType(std::uint32_t componentType, MixerLineInfo& line) const;
    WaveResult sourceLine(std::uint32_t destination, std::uint32_t source, MixerLineInfo& line) const;
    WaveResult lineById(std::uint32_t lineId, MixerLineInfo& line) const;
    WaveResult lineControls(std::uint32_t lineId, std::vector<MixerControlInfo>& controls,
                            std::size_t maxControls) const;
    WaveResult listTexts(std::uint32_t controlId, std::uint32_t channels,
                         std::vector<MixerListItem>& items) const;
    WaveResult listValues(std::uint32_t controlId, std::uint32_t channels, std::vector<bool>& selected) const;
    WaveResult getValue(std::uint32_t controlId, std::uint32_t& value) const;
    WaveResult setValue(std::uint32_t controlId, std::uint32_t value);

private:
    const MixerModelControl* findControl(std::uint32_t controlId) const;
    MixerLineInfo describe(const MixerModelLine& line) const;

    mutable std::mutex mutex_;
    MixerTopology topology_;
};

// Opens a Mixer handle over a model (close() destroys the handle, not the model).
Mixer* openSoftwareMixer(std::shared_ptr<MixerModel> model);

} // namespace DidaruzuDovodoro::Platform::WaveAudio
