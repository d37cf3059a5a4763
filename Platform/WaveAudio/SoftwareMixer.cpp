// The in-memory mixer model and its handles.
#include "Platform/WaveAudio/SoftwareMixer.h"

#include <algorithm>

namespace DidaruzuDovodoro::Platform::WaveAudio {

// Builds an in-memory mixer topology and answers line, control and value queries against it. The
// default topology is one recording destination fed by one microphone source, and a model takes
// its own topology at construction. Handles forward their calls to a shared model, so a value set
// through one handle is what the others on that model read back. Model queries lock the model's
// mutex, search lines in stored order and take the first match. A failed lookup answers
// WAVE_INVALID_PARAM and leaves the caller's output as it was.
MixerTopology defaultMixerTopology() {
    MixerModelLine destination;
    destination.info.lineId = DEFAULT_WAVEIN_LINE_ID;
    destination.info.componentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    destination.info.name = L"Recording";

    MixerModelLine microphone;
    microphone.isSource = true;
    microphone.info.lineId = DEFAULT_MICROPHONE_LINE_ID;
    microphone.info.componentType = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    microphone.info.name = L"Microphone";
    MixerModelControl volume;
    volume.info = {DEFAULT_VOLUME_CONTROL_ID,
                   MIXERCONTROL_CONTROLTYPE_VOLUME,
                   MIXERCONTROL_CONTROLF_UNIFORM,
                   0,
                   0,
                   65535,
                   L"Microphone Volume"};
    // Starting values do not pass through the clamp in setValue, so they have to lie within the
    // control's range already: 48059 fits 0 to 65535.
    volume.value = 48059;
    MixerModelControl loudness;
    loudness.info = {DEFAULT_LOUDNESS_CONTROL_ID,
                     MIXERCONTROL_CONTROLTYPE_LOUDNESS,
                     MIXERCONTROL_CONTROLF_UNIFORM,
                     0,
                     0,
                     1,
                     L"Microphone Boost"};
    // The controls are copied here, so they must be complete by now. Their order matters too:
    // lineControls cuts from the end, so a limit of 1 returns the volume and drops the loudness.
    microphone.controls = {volume, loudness};

    MixerTopology topology;
    topology.lines = {destination, microphone};
    return topology;
}

MixerModel::MixerModel(MixerTopology topology) : topology_(std::move(topology)) {}

// Takes no lock itself; the line queries call it with mutex_ held, because it walks the whole
// topology. The counts are derived on a copy, so whatever the topology stores in info.controls is
// ignored: the default microphone reports 2.
MixerLineInfo MixerModel::describe(const MixerModelLine& line) const {
    MixerLineInfo info = line.info;
    info.controls = static_cast<std::uint32_t>(line.controls.size());
    if (!line.isSource) {
        // A destination's connections are the source lines carrying its destination index, so two
        // such sources give 2. A source line keeps the connections value stored in the topology.
        info.connections = static_cast<std::uint32_t>(
            std::count_if(topology_.lines.begin(), topology_.lines.end(), [&](const MixerModelLine& l) {
                return l.isSource && l.info.destination == line.info.destination;
            }));
        info.source = 0;
    }
    return info;
}

WaveResult MixerModel::lineByComponentType(std::uint32_t componentType, MixerLineInfo& line) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : topology_.lines) {
        // Source lines are skipped, so asking for the microphone's component type fails even
        // though the default topology has such a line.
        if (!l.isSource && l.info.componentType == componentType) {
            line = describe(l);
            return WAVE_OK;
        }
    }
    return WAVE_INVALID_PARAM;
}

WaveResult MixerModel::sourceLine(std::uint32_t destination, std::uint32_t source,
                                  MixerLineInfo& line) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : topology_.lines) {
        if (l.isSource && l.info.destination == destination && l.info.source == source) {
            line = describe(l);
            return WAVE_OK;
        }
    }
    return WAVE_INVALID_PARAM;
}

WaveResult MixerModel::lineById(std::uint32_t lineId, MixerLineInfo& line) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : topology_.lines) {
        if (l.info.lineId == lineId) {
            line = describe(l);
            return WAVE_OK;
        }
    }
    return WAVE_INVALID_PARAM;
}

WaveResult MixerModel::lineControls(std::uint32_t lineId, std::vector<MixerControlInfo>& controls,
                                    std::size_t maxControls) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : topology_.lines) {
        if (l.info.lineId == lineId) {
            controls.clear();
            // A line with more controls than maxControls is cut short without an error, and the
            // call still answers WAVE_OK.
            for (std::size_t i = 0; i < l.controls.size() && i < maxControls; ++i)
                controls.push_back(l.controls[i].info);
            return WAVE_OK;
        }
    }
    return WAVE_INVALID_PARAM;
}

// The pointer leads into topology_, so callers lock mutex_ first and keep it until they have
// finished with the control.
const MixerModelControl* MixerModel::findControl(std::uint32_t controlId) const {
    // Id 0 never matches, so a control stored with it would be listed by lineControls but could
    // not be read or set.
    if (controlId == 0)
        return nullptr;
    for (const auto& l : topology_.lines)
        for (const auto& c : l.controls)
            if (c.info.controlId == controlId)
                return &c;
    return nullptr;
}

WaveResult MixerModel::listTexts(std::uint32_t controlId, std::uint32_t channels,
                                 std::vector<MixerListItem>& items) const {
    std::lock_guard lock(mutex_);
    const MixerModelControl* control = findControl(controlId);
    if (!control || (control->info.controlType & MIXERCONTROL_CT_CLASS_MASK) != MIXERCONTROL_CT_CLASS_LIST ||
        channels == 0)
        return WAVE_INVALID_PARAM;
    items.clear();
    // The model holds one item list per control, repeated for each channel: 3 items and 2 channels
    // give 6 entries, all of the first channel's before the second's.
    for (std::uint32_t c = 0; c < channels; ++c)
        items.insert(items.end(), control->items.begin(), control->items.end());
    return WAVE_OK;
}

WaveResult MixerModel::listValues(std::uint32_t controlId, std::uint32_t channels,
                                  std::vector<bool>& selected) const {
    std::lock_guard lock(mutex_);
    const MixerModelControl* control = findControl(controlId);
    if (!control || (control->info.controlType & MIXERCONTROL_CT_CLASS_MASK) != MIXERCONTROL_CT_CLASS_LIST ||
        channels == 0)
        return WAVE_INVALID_PARAM;
    selected.clear();
    for (std::uint32_t c = 0; c < channels; ++c) {
        // A selected list shorter than items counts as false for the rest: 3 items with only
        // {true} stored give true, false, false, the same for every channel.
        for (std::size_t i = 0; i < control->items.size(); ++i)
            selected.push_back(i < control->selected.size() && control->selected[i]);
    }
    return WAVE_OK;
}

WaveResult MixerModel::getValue(std::uint32_t controlId, std::uint32_t& value) const {
    std::lock_guard lock(mutex_);
    const MixerModelControl* control = findControl(controlId);
    if (!control)
        return WAVE_INVALID_PARAM;
    value = control->value;
    return WAVE_OK;
}

WaveResult MixerModel::setValue(std::uint32_t controlId, std::uint32_t value) {
    std::lock_guard lock(mutex_);
    // Casting const away is sound because this method is not const, so the control found belongs
    // to a modifiable topology_.
    auto* control = const_cast<MixerModelControl*>(findControl(controlId));
    if (!control)
        return WAVE_INVALID_PARAM;
    // Out-of-range values are pulled to the nearest bound and still answer WAVE_OK: 70000 on the
    // default volume stores 65535. std::clamp needs minimum to be no greater than maximum, which
    // the topology must ensure.
    control->value = std::clamp(value, control->info.minimum, control->info.maximum);
    return WAVE_OK;
}

namespace {

// Holds no mixer state of its own, only a share of the model, which therefore outlives the driver
// or test that made it while a handle is open. The model must not be null, since calls dereference
// it unchecked.
class SoftwareMixer final : public Mixer {
public:
    explicit SoftwareMixer(std::shared_ptr<MixerModel> model) : model_(std::move(model)) {}

    WaveResult getLineInfoByComponentType(std::uint32_t componentType, MixerLineInfo& line) override {
        return model_->lineByComponentType(componentType, line);
    }
    WaveResult getSourceLineInfo(std::uint32_t destination, std::uint32_t source,
                                 MixerLineInfo& line) override {
        return model_->sourceLine(destination, source, line);
    }
    WaveResult getLineInfoById(std::uint32_t lineId, MixerLineInfo& line) override {
        return model_->lineById(lineId, line);
    }
    WaveResult getLineControls(std::uint32_t lineId, std::vector<MixerControlInfo>& controls,
                               std::size_t maxControls) override {
        return model_->lineControls(lineId, controls, maxControls);
    }
    WaveResult getListTexts(std::uint32_t controlId, std::uint32_t channels,
                            std::vector<MixerListItem>& items) override {
        return model_->listTexts(controlId, channels, items);
    }
    WaveResult getListValues(std::uint32_t controlId, std::uint32_t channels,
                             std::vector<bool>& selected) override {
        return model_->listValues(controlId, channels, selected);
    }
    WaveResult getValue(std::uint32_t controlId, std::uint32_t& value) override {
        return model_->getValue(controlId, value);
    }
    WaveResult setValue(std::uint32_t controlId, std::uint32_t value) override {
        return model_->setValue(controlId, value);
    }
    WaveResult close() override {
        // The handle frees itself, so the caller's pointer is invalid once this returns and must
        // not be used or closed again.
        delete this;
        return WAVE_OK;
    }

private:
    ~SoftwareMixer() override = default;
    std::shared_ptr<MixerModel> model_;
};

} // namespace

// The caller owns the returned handle and releases it through close(), not delete.
Mixer* openSoftwareMixer(std::shared_ptr<MixerModel> model) {
    return new SoftwareMixer(std::move(model));
}

} // namespace DidaruzuDovodoro::Platform::WaveAudio
