// PC input (gate, mixer gain), output (volume, mute, rate), null sidetone and null status services.
#include "LoadableModules/ZEDOV32/ZeDov32AnalogServices.h"

#include "LoadableModules/ZEDOV32/AudioLog.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace DidaruzuDovodoro::Audio {

using namespace DidaruzuDovodoro::Platform::WaveAudio;

// ---- AnalogAudioInput ------------------------------------------------------------------------

AnalogAudioInput::AnalogAudioInput(std::shared_ptr<Logger> logger, int32_t sampleRate, int32_t bufferCount,
                                   int32_t bufferSize, std::shared_ptr<WaveDriver> driver)
    : m_stream(std::make_shared<AnalogInputAudioStream>(sampleRate, bufferCount, bufferSize, logger,
                                                        std::move(driver))),
      m_logger(std::move(logger)) {}

AnalogAudioInput::~AnalogAudioInput() = default;

void AnalogAudioInput::activate() {
    OSIL::Guard guard(m_gateLock);
    m_selected = true;
    applyGate();
}

void AnalogAudioInput::deactivate() {
    OSIL::Guard guard(m_gateLock);
    m_selected = false;
    applyGate();
}

void AnalogAudioInput::resumeInput() {
    OSIL::Guard guard(m_gateLock);
    m_enabled = true;
    applyGate();
}

void AnalogAudioInput::suspendInput() {
    OSIL::Guard guard(m_gateLock);
    m_enabled = false;
    applyGate();
}

void AnalogAudioInput::applyGate() {
    if (m_selected && m_enabled)
        m_stream->allowCapture();
    else
        m_stream->disallowCapture();
}

std::shared_ptr<InputAudioStream> AnalogAudioInput::getInputStream(int32_t format) {
    if (format != STREAM_FORMAT_PCM) {
        ZEDOV_LOG(m_logger, error, L"Unsupported stream requested from AnalogAudioInput: {}", format);
        throw std::invalid_argument("unsupported stream format");
    }
    return m_stream;
}

// ---- ZeDov32AnalogInput ----------------------------------------------------------------------

namespace {
constexpr float DB_OFFSET = -26.6f;
constexpr double VALUE_PER_DB = 1456.3333740234375;
constexpr double VALUE_AT_OFFSET = 48059.0;
constexpr size_t MAX_LINE_CONTROLS = 50;
} // namespace

long ZeDov32AnalogInput::dbToValue(float db) {
    const double value = static_cast<double>(db + DB_OFFSET) * VALUE_PER_DB + VALUE_AT_OFFSET;
    return value >= 0 ? static_cast<long>(value + 0.5) : static_cast<long>(value - 0.5);
}

float ZeDov32AnalogInput::valueToDb(uint32_t value) {
    return static_cast<float>((static_cast<double>(value) - VALUE_AT_OFFSET) / VALUE_PER_DB -
                              static_cast<double>(DB_OFFSET));
}

ZeDov32AnalogInput::ZeDov32AnalogInput(std::shared_ptr<Logger> logger, int32_t sampleRate,
                                       std::shared_ptr<WaveDriver> driver)
    : AnalogAudioInput(logger, sampleRate, 10, 2048, driver), m_driver(std::move(driver)) {
    if (m_driver->mixerCount() == 0) {
        ZEDOV_LOG(m_logger, warn, L"ZeDov32AnalogInput: No wave mixer available");
    } else {
        const WaveResult result = m_driver->openMixer(m_mixer, m_stream->getWaveIn());
        if (result != WAVE_OK || m_mixer == nullptr) {
            ZEDOV_LOG(m_logger, error,
                      L"ZeDov32AnalogInput: Error determining active microphonse input, failed with error {}",
                      result);
            m_mixer = nullptr;
        } else {
            findControls();
        }
    }
    if (!isGainUsable())
        ZEDOV_LOG(m_logger, warn, L"ZeDov32AnalogInput: Using Null input gain service");
}

ZeDov32AnalogInput::~ZeDov32AnalogInput() {
    if (m_mixer != nullptr)
        m_mixer->close();
}

void ZeDov32AnalogInput::findControls() {
    MixerLineInfo destination;
    WaveResult result = m_mixer->getLineInfoByComponentType(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, destination);
    if (result != WAVE_OK) {
        ZEDOV_LOG(m_logger, error, L"ZeDov32AnalogInput: mixerGetLineInfo for waveIn device failed: {}",
                  result);
        return;
    }
    ZEDOV_LOG(m_logger, info, L"ZeDov32AnalogInput: Found {} mixer connections", destination.connections);

    bool haveActiveLine = false;
    MixerLineInfo activeLine;
    auto isInputSource = [](uint32_t type) {
        return type == MIXERLINE_COMPONENTTYPE_SRC_LINE || type == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    };
    if (destination.connections == 1) {
        MixerLineInfo source;
        result = m_mixer->getSourceLineInfo(destination.destination, 0, source);
        if (result != WAVE_OK) {
            ZEDOV_LOG(m_logger, error, L"ZeDov32AnalogInput: mixerGetLineInfo of source failed: {}", result);
            return;
        }
        if (isInputSource(source.componentType)) {
            activeLine = source;
            haveActiveLine = true;
        }
    } else if (destination.connections > 1) {
        std::vector<MixerControlInfo> controls;
        result = m_mixer->getLineControls(destination.lineId, controls, destination.controls);
        if (result != WAVE_OK) {
            ZEDOV_LOG(m_logger, error,
                      L"ZeDov32AnalogInput: mixerGetLineControls failed trying to get all controls: {}",
                      result);
            return;
        }
        const auto list = std::find_if(controls.begin(), controls.end(), [](const MixerControlInfo& c) {
            return (c.controlType & MIXERCONTROL_CT_CLASS_MASK) == MIXERCONTROL_CT_CLASS_LIST;
        });
        if (list == controls.end()) {
            ZEDOV_LOG(m_logger, warn, L"ZeDov32AnalogInput: No list control found");
        } else {
            const uint32_t channels =
                (list->flags & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : destination.channels;
            std::vector<MixerListItem> items;
            std::vector<bool> selected;
            result = m_mixer->getListTexts(list->controlId, channels, items);
            if (result != WAVE_OK) {
                ZEDOV_LOG(m_logger, error,
                          L"ZeDov32AnalogInput: mixerGetControlDetails failed trying to get control details "
                          L"list: {}",
                          result);
                return;
            }
            result = m_mixer->getListValues(list->controlId, channels, selected);
            if (result != WAVE_OK) {
                ZEDOV_LOG(m_logger, error,
                          L"ZeDov32AnalogInput: mixerGetControlDetails failed trying to get control details "
                          L"value: {}",
                          result);
                return;
            }
            uint32_t activeId = 0;
            bool found = false;
            const size_t step = std::max<uint32_t>(channels, 1);
            for (size_t i = 0; i < items.size() && i < selected.size(); i += step) {
                if (selected[i] && isInputSource(items[i].param2)) {
                    activeId = items[i].param1; // the last selected input wins
                    found = true;
                }
            }
            if (found && m_mixer->getLineInfoById(activeId, activeLine) == WAVE_OK)
                haveActiveLine = true;
        }
    }

    if (!haveActiveLine || activeLine.controls == 0) {
        ZEDOV_LOG(m_logger, warn, L"ZeDov32AnalogInput: No active input or line control found");
        return;
    }
    ZEDOV_LOG(m_logger, info, L"ZeDov32AnalogInput: Found {} controls for line {}", activeLine.controls,
              activeLine.lineId);
    std::vector<MixerControlInfo> controls;
    result = m_mixer->getLineControls(activeLine.lineId, controls, MAX_LINE_CONTROLS);
    if (result != WAVE_OK) {
        ZEDOV_LOG(
            m_logger, error,
            L"ZeDov32AnalogInput: mixerGetLineControls failed trying to get controls for active line: {}",
            result);
        return;
    }
    for (const auto& control : controls) {
        if (control.controlType == MIXERCONTROL_CONTROLTYPE_VOLUME) {
            m_volumeControl = control.controlId;
            ZEDOV_LOG(m_logger, info, L"ZeDov32AnalogInput: Using volume control {}", control.controlId);
        } else if (control.controlType == MIXERCONTROL_CONTROLTYPE_LOUDNESS) {
            m_boostControl = control.controlId;
            ZEDOV_LOG(m_logger, info, L"ZeDov32AnalogInput: Using boost control {}", control.controlId);
        }
    }
}

bool ZeDov32AnalogInput::isGainUsable() const {
    return m_mixer != nullptr && m_volumeControl != 0 && m_gainServiceEnabled;
}

void ZeDov32AnalogInput::disableGainService() {
    ZEDOV_LOG(m_logger, info, L"Disabling the ZeDov32AnalogInput gain service");
    m_gainServiceEnabled = false;
}

bool ZeDov32AnalogInput::readControl(uint32_t controlId, uint32_t& value, const wchar_t* failureText) {
    if (controlId == 0 || m_mixer == nullptr)
        return false;
    const WaveResult result = m_mixer->getValue(controlId, value);
    if (result != WAVE_OK) {
        ZEDOV_LOG(m_logger, error, L"{}{}", failureText, result);
        return false;
    }
    return true;
}

bool ZeDov32AnalogInput::writeControl(uint32_t controlId, uint32_t value, bool isVolume) {
    uint32_t current = 0;
    if (controlId == 0 || m_mixer == nullptr)
        return false;
    WaveResult result = m_mixer->getValue(controlId, current);
    if (result != WAVE_OK) {
        if (isVolume)
            ZEDOV_LOG(m_logger, error, L"ZeDov32AnalogInput: setVolume mixerGetControlDetails failed: {}",
                      result);
        else
            ZEDOV_LOG(m_logger, error, L"ZeDov32AnalogInput: setBoost mixerGetControlDetails failed: {}",
                      result);
        return false;
    }
    result = m_mixer->setValue(controlId, value);
    if (result != WAVE_OK) {
        if (isVolume)
            ZEDOV_LOG(m_logger, error, L"ZeDov32AnalogInput: setVolume mixerSetControlDetails failed: {}",
                      result);
        else
            ZEDOV_LOG(m_logger, error, L"ZeDov32AnalogInput: setBoost mixerSetControlDetails failed: {}",
                      result);
        return false;
    }
    return true;
}

float ZeDov32AnalogInput::getMinInputGain() {
    return isGainUsable() ? MIN_GAIN_DB : 0.0f;
}

float ZeDov32AnalogInput::getMaxInputGain() {
    return isGainUsable() ? MAX_GAIN_DB : 0.0f;
}

float ZeDov32AnalogInput::getInputGain() {
    uint32_t value = 0;
    if (!isGainUsable() || !readControl(m_volumeControl, value, L"ZeDov32AnalogInput: getVolume failed: "))
        return 0.0f;
    return valueToDb(value);
}

float ZeDov32AnalogInput::calcClosestGain(float requested) {
    if (!isGainUsable())
        return 0.0f;
    const float clamped = std::clamp(requested, MIN_GAIN_DB, MAX_GAIN_DB);
    return valueToDb(static_cast<uint32_t>(dbToValue(clamped)));
}

float ZeDov32AnalogInput::setInputGainInDb(float requested) {
    if (!isGainUsable())
        return 0.0f;
    const float result = calcClosestGain(requested);
    const long value = dbToValue(std::clamp(requested, MIN_GAIN_DB, MAX_GAIN_DB));
    writeControl(m_boostControl, 0, false);
    if (value < 0 || value > 0xFFFF)
        return 0.0f;
    ZEDOV_LOG(m_logger, info, L"Setting waveIn volume to {}", value);
    return writeControl(m_volumeControl, static_cast<uint32_t>(value), true) ? result : 0.0f;
}

// ---- AnalogAudioOutput -----------------------------------------------------------------------

AnalogAudioOutput::AnalogAudioOutput(std::shared_ptr<Logger> logger, int32_t sampleRate, int32_t bufferCount,
                                     int32_t bufferSize, int32_t speechOutDelay,
                                     std::shared_ptr<WaveDriver> driver)
    : m_logger(logger), m_stream(std::make_shared<AnalogOutputAudioStream>(
                            sampleRate, bufferCount, bufferSize, logger, std::move(driver))),
      m_speechOutDelay(speechOutDelay) {}

AnalogAudioOutput::~AnalogAudioOutput() = default;

std::shared_ptr<OutputAudioStream> AnalogAudioOutput::getOutputStream(int32_t format) {
    if (format != STREAM_FORMAT_PCM)
        throw std::invalid_argument("unsupported stream format");
    return m_stream;
}

void AnalogAudioOutput::activateOutput() {
    m_stream->enable();
}

void AnalogAudioOutput::deactivateOutput() {
    m_stream->disable();
}

bool AnalogAudioOutput::setSampleRate(int32_t hz) {
    if (!m_stream) {
        ZEDOV_LOG(m_logger, error, L"Cannot set the sample rate - no output stream.");
        return false;
    }
    const int32_t volume = getOutputVolume();
    const bool changed = m_stream->setSampleRate(hz);
    if (changed)
        setOutputVolume(volume);
    return changed;
}

void AnalogAudioOutput::mute() {
    m_stream->mute();
}

void AnalogAudioOutput::unmute() {
    m_stream->unmute();
}

bool AnalogAudioOutput::isMuted() {
    return m_stream->isMuted();
}

// ---- ZeDov32AnalogOutput ---------------------------------------------------------------------

ZeDov32AnalogOutput::ZeDov32AnalogOutput(std::shared_ptr<Logger> logger, std::shared_ptr<WaveDriver> driver)
    : AnalogAudioOutput(std::move(logger), 11025, 18, 2048, 0, std::move(driver)) {}

ZeDov32AnalogOutput::~ZeDov32AnalogOutput() = default;

int32_t ZeDov32AnalogOutput::getOutputVolume() {
    uint32_t volume = 0;
    if (!m_stream->getDeviceVolume(volume))
        throw std::runtime_error("failed to get volume");
    if (volume < 0x10000)
        return static_cast<int32_t>(volume);
    return static_cast<int32_t>(((volume & 0xFFFF) + (volume >> 16)) >> 1);
}

void ZeDov32AnalogOutput::setOutputVolume(int32_t volume) {
    if (m_silent)
        return;
    const uint32_t v = static_cast<uint32_t>(volume);
    const uint32_t packed = v > 0xFFFF ? v : v * 65537u;
    if (!m_stream->setDeviceVolume(packed))
        throw std::runtime_error("unable to set volume");
}

// ---- NullAudioInterfaceService ---------------------------------------------------------------

void NullAudioInterfaceService::setFakeHeadsetId(const char* id) {
    OSIL::Guard guard(m_lock);
    m_fakeHeadsetId = id != nullptr ? id : "";
}

std::string NullAudioInterfaceService::getFakeHeadsetId() {
    OSIL::Guard guard(m_lock);
    return m_fakeHeadsetId;
}

} // namespace DidaruzuDovodoro::Audio
