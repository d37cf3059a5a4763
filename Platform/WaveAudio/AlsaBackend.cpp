// The ALSA backend: playback and capture through snd_pcm (S16_LE mono, resampling on, ~100 ms
// latency, xruns recovered) and the mixer model over the simple mixer's capture element.
#include "Platform/WaveAudio/Backends.h"
#include "Platform/WaveAudio/DiagnosticRing.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace DidaruzuDovodoro::Platform::WaveAudio {
namespace {

constexpr unsigned kLatencyMicroseconds = 100000;
constexpr int kWaitMilliseconds = 20;

snd_pcm_t* openPcm(const std::string& name, snd_pcm_stream_t stream, std::uint32_t rate, DiagnosticRing& ring,
                   WaveResult& result) {
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, name.c_str(), stream, SND_PCM_NONBLOCK);
    if (err < 0) {
        reportOpenFailure(ring, "snd_pcm_open %s failed: %s", name.c_str(), snd_strerror(err));
        result = err == -ENOENT || err == -ENODEV ? WAVE_BAD_DEVICE_ID : WAVE_NO_DRIVER;
        return nullptr;
    }
    err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate, 1,
                             kLatencyMicroseconds);
    if (err < 0) {
        reportOpenFailure(ring, "snd_pcm_set_params %s at %u Hz failed: %s", name.c_str(), rate,
                          snd_strerror(err));
        snd_pcm_close(pcm);
        result = WAVE_BAD_FORMAT;
        return nullptr;
    }
    result = WAVE_OK;
    return pcm;
}

// Recovers from an xrun or suspend; false when the device is gone.
bool recover(snd_pcm_t* pcm, int err, DiagnosticRing& ring, const char* direction) {
    if (err == -EPIPE)
        ring.countXrun();
    const int r = snd_pcm_recover(pcm, err, 1);
    if (r < 0) {
        ring.pushf("ALSA %s failed and could not recover: %s", direction, snd_strerror(err));
        return false;
    }
    if (err == -EPIPE)
        ring.pushf("ALSA %s xrun recovered", direction);
    return true;
}

class AlsaSink final : public OutputSink {
public:
    AlsaSink(snd_pcm_t* pcm, DiagnosticRing& ring) : pcm_(pcm), ring_(ring) {}
    ~AlsaSink() override { snd_pcm_close(pcm_); }

    void play(const char* bytes, std::size_t length, const std::atomic<bool>& abort) override {
        snd_pcm_uframes_t left = length / 2;
        while (left > 0 && !abort.load()) {
            const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, bytes, left);
            if (n == -EAGAIN) {
                snd_pcm_wait(pcm_, kWaitMilliseconds);
                continue;
            }
            if (n < 0) {
                if (!recover(pcm_, static_cast<int>(n), ring_, "playback"))
                    return;
                continue;
            }
            bytes += n * 2;
            left -= static_cast<snd_pcm_uframes_t>(n);
        }
    }

    void discardPending() override {
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
    }

private:
    snd_pcm_t* pcm_;
    DiagnosticRing& ring_;
};

class AlsaSource final : public InputSource {
public:
    AlsaSource(snd_pcm_t* pcm, DiagnosticRing& ring) : pcm_(pcm), ring_(ring) {}
    ~AlsaSource() override { snd_pcm_close(pcm_); }

    void startCapture() override {
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
        const int err = snd_pcm_start(pcm_);
        if (err < 0)
            ring_.pushf("snd_pcm_start (capture) failed: %s", snd_strerror(err));
    }
    void stopCapture() override { snd_pcm_drop(pcm_); }
    bool dropsWhenIdle() const override { return true; }

    std::size_t read(char* bytes, std::size_t length, Status& status) override {
        status = Status::Data;
        const snd_pcm_sframes_t n = snd_pcm_readi(pcm_, bytes, length / 2);
        if (n == -EAGAIN) {
            snd_pcm_wait(pcm_, kWaitMilliseconds);
            status = Status::Wait;
            return 0;
        }
        if (n < 0) {
            if (recover(pcm_, static_cast<int>(n), ring_, "capture"))
                snd_pcm_start(pcm_);
            else
                snd_pcm_wait(pcm_, kWaitMilliseconds); // keeps a dead device from spinning
            status = Status::Wait;
            return 0;
        }
        return static_cast<std::size_t>(n) * 2;
    }

private:
    snd_pcm_t* pcm_;
    DiagnosticRing& ring_;
};

// --- mixer ----------------------------------------------------------------------------------------

constexpr std::uint32_t kDestinationLineId = 0xFFFF0000;
constexpr std::uint32_t kSourceLineId = 0x00010000;
constexpr std::uint32_t kVolumeControlId = 1;
constexpr std::uint32_t kBoostControlId = 2;

// The card's control device for a PCM name ("hw:1,0" -> "hw:1", "plughw:CARD=X,DEV=0" -> "hw:X").
std::string controlDeviceFor(const std::string& pcm) {
    const auto card = pcm.find("CARD=");
    if (card != std::string::npos)
        return "hw:" + pcm.substr(card + 5, pcm.find(',', card) - card - 5);
    const auto colon = pcm.find(':');
    if (colon != std::string::npos && pcm.compare(0, colon, "hw") * pcm.compare(0, colon, "plughw") == 0)
        return "hw:" + pcm.substr(colon + 1, pcm.find(',', colon) - colon - 1);
    return "default";
}

struct AlsaMixerHandle {
    snd_mixer_t* mixer = nullptr;
    snd_mixer_elem_t* volume = nullptr;
    snd_mixer_elem_t* boost = nullptr;
    long minimum = 0, maximum = 0;

    ~AlsaMixerHandle() {
        if (mixer)
            snd_mixer_close(mixer);
    }

    bool open(const std::string& device, const std::string& element) {
        if (snd_mixer_open(&mixer, 0) < 0)
            return false;
        if (snd_mixer_attach(mixer, device.c_str()) < 0 ||
            snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 || snd_mixer_load(mixer) < 0)
            return false;
        auto find = [&](const char* name) -> snd_mixer_elem_t* {
            for (auto* e = snd_mixer_first_elem(mixer); e; e = snd_mixer_elem_next(e))
                if (snd_mixer_selem_is_active(e) && snd_mixer_selem_has_capture_volume(e) &&
                    (!name || std::string(snd_mixer_selem_get_name(e)) == name))
                    return e;
            return nullptr;
        };
        if (!element.empty()) {
            volume = find(element.c_str());
        } else {
            volume = find("Capture");
            if (!volume)
                volume = find("Mic");
            if (!volume)
                volume = find(nullptr);
        }
        if (!volume)
            return false;
        snd_mixer_selem_get_capture_volume_range(volume, &minimum, &maximum);
        if (maximum <= minimum)
            return false;
        for (auto* e = snd_mixer_first_elem(mixer); e; e = snd_mixer_elem_next(e))
            if (std::string(snd_mixer_selem_get_name(e)) == "Mic Boost" &&
                (snd_mixer_selem_has_capture_volume(e) || snd_mixer_selem_has_playback_volume(e) ||
                 snd_mixer_selem_has_capture_switch(e)))
                boost = e;
        return true;
    }
};

class AlsaMixer final : public Mixer {
public:
    explicit AlsaMixer(std::unique_ptr<AlsaMixerHandle> handle) : h_(std::move(handle)) {}

    WaveResult getLineInfoByComponentType(std::uint32_t componentType, MixerLineInfo& line) override {
        if (componentType != MIXERLINE_COMPONENTTYPE_DST_WAVEIN)
            return WAVE_INVALID_PARAM;
        line = destination();
        return WAVE_OK;
    }
    WaveResult getSourceLineInfo(std::uint32_t destinationIndex, std::uint32_t source,
                                 MixerLineInfo& line) override {
        if (destinationIndex != 0 || source != 0)
            return WAVE_INVALID_PARAM;
        line = microphone();
        return WAVE_OK;
    }
    WaveResult getLineInfoById(std::uint32_t lineId, MixerLineInfo& line) override {
        if (lineId == kDestinationLineId)
            line = destination();
        else if (lineId == kSourceLineId)
            line = microphone();
        else
            return WAVE_INVALID_PARAM;
        return WAVE_OK;
    }
    WaveResult getLineControls(std::uint32_t lineId, std::vector<MixerControlInfo>& controls,
                               std::size_t maxControls) override {
        controls.clear();
        if (lineId == kDestinationLineId)
            return WAVE_OK;
        if (lineId != kSourceLineId)
            return WAVE_INVALID_PARAM;
        if (maxControls > 0)
            controls.push_back({kVolumeControlId, MIXERCONTROL_CONTROLTYPE_VOLUME,
                                MIXERCONTROL_CONTROLF_UNIFORM, 0, 0, 65535, L"Capture Volume"});
        if (h_->boost && maxControls > 1)
            controls.push_back({kBoostControlId, MIXERCONTROL_CONTROLTYPE_LOUDNESS,
                                MIXERCONTROL_CONTROLF_UNIFORM, 0, 0, 1, L"Mic Boost"});
        return WAVE_OK;
    }
    WaveResult getListTexts(std::uint32_t, std::uint32_t, std::vector<MixerListItem>&) override {
        return WAVE_INVALID_PARAM;
    }
    WaveResult getListValues(std::uint32_t, std::uint32_t, std::vector<bool>&) override {
        return WAVE_INVALID_PARAM;
    }

    WaveResult getValue(std::uint32_t controlId, std::uint32_t& value) override {
        std::lock_guard lock(mutex_);
        snd_mixer_handle_events(h_->mixer);
        if (controlId == kVolumeControlId) {
            long raw = 0;
            if (snd_mixer_selem_get_capture_volume(h_->volume, SND_MIXER_SCHN_FRONT_LEFT, &raw) < 0)
                return WAVE_ERROR;
            value = static_cast<std::uint32_t>(
                std::lround(double(raw - h_->minimum) * 65535.0 / double(h_->maximum - h_->minimum)));
            return WAVE_OK;
        }
        if (controlId == kBoostControlId && h_->boost) {
            value = boostOn() ? 1 : 0;
            return WAVE_OK;
        }
        return WAVE_INVALID_PARAM;
    }

    WaveResult setValue(std::uint32_t controlId, std::uint32_t value) override {
        std::lock_guard lock(mutex_);
        if (controlId == kVolumeControlId) {
            const long raw = h_->minimum + std::lround(double(std::min<std::uint32_t>(value, 65535)) *
                                                       double(h_->maximum - h_->minimum) / 65535.0);
            return snd_mixer_selem_set_capture_volume_all(h_->volume, raw) < 0 ? WAVE_ERROR : WAVE_OK;
        }
        if (controlId == kBoostControlId && h_->boost)
            return setBoost(value != 0) ? WAVE_OK : WAVE_ERROR;
        return WAVE_INVALID_PARAM;
    }

    WaveResult close() override {
        delete this;
        return WAVE_OK;
    }

private:
    ~AlsaMixer() override = default;

    MixerLineInfo destination() const {
        MixerLineInfo line;
        line.lineId = kDestinationLineId;
        line.componentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
        line.connections = 1;
        line.name = L"Capture";
        return line;
    }
    MixerLineInfo microphone() const {
        MixerLineInfo line;
        line.lineId = kSourceLineId;
        line.componentType = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
        line.controls = h_->boost ? 2 : 1;
        line.name = L"Microphone";
        return line;
    }
    bool boostOn() const {
        long v = 0, lo = 0, hi = 0;
        int on = 0;
        if (snd_mixer_selem_has_capture_volume(h_->boost)) {
            snd_mixer_selem_get_capture_volume_range(h_->boost, &lo, &hi);
            snd_mixer_selem_get_capture_volume(h_->boost, SND_MIXER_SCHN_FRONT_LEFT, &v);
            return v > lo;
        }
        if (snd_mixer_selem_has_playback_volume(h_->boost)) {
            snd_mixer_selem_get_playback_volume_range(h_->boost, &lo, &hi);
            snd_mixer_selem_get_playback_volume(h_->boost, SND_MIXER_SCHN_FRONT_LEFT, &v);
            return v > lo;
        }
        snd_mixer_selem_get_capture_switch(h_->boost, SND_MIXER_SCHN_FRONT_LEFT, &on);
        return on != 0;
    }
    bool setBoost(bool on) {
        long lo = 0, hi = 0;
        if (snd_mixer_selem_has_capture_volume(h_->boost)) {
            snd_mixer_selem_get_capture_volume_range(h_->boost, &lo, &hi);
            return snd_mixer_selem_set_capture_volume_all(h_->boost, on ? hi : lo) >= 0;
        }
        if (snd_mixer_selem_has_playback_volume(h_->boost)) {
            snd_mixer_selem_get_playback_volume_range(h_->boost, &lo, &hi);
            return snd_mixer_selem_set_playback_volume_all(h_->boost, on ? hi : lo) >= 0;
        }
        return snd_mixer_selem_set_capture_switch_all(h_->boost, on ? 1 : 0) >= 0;
    }

    std::mutex mutex_;
    std::unique_ptr<AlsaMixerHandle> h_;
};

class AlsaWaveDriver final : public WaveDriver {
public:
    AlsaWaveDriver(AlsaOptions options, std::string deviceString)
        : options_(std::move(options)), deviceString_(std::move(deviceString)) {
        if (options_.mixerDevice.empty())
            options_.mixerDevice = controlDeviceFor(options_.inPcm);
    }

    std::string deviceString() const override { return deviceString_; }

    WaveResult openOut(WaveOut*& device, const WaveFormat& format, WaveCallback callback,
                       std::uintptr_t instance) override {
        device = nullptr;
        WaveResult result;
        snd_pcm_t* pcm = openStream(options_.outPcm, SND_PCM_STREAM_PLAYBACK, format, result);
        if (!pcm)
            return result;
        device = startThreadedWaveOut(shared_from_this(), std::make_unique<AlsaSink>(pcm, diagnosticRing()),
                                      format, false, callback, instance, "WaveOut alsa");
        return WAVE_OK;
    }

    WaveResult openIn(WaveIn*& device, const WaveFormat& format, WaveCallback callback,
                      std::uintptr_t instance) override {
        device = nullptr;
        WaveResult result;
        snd_pcm_t* pcm = openStream(options_.inPcm, SND_PCM_STREAM_CAPTURE, format, result);
        if (!pcm)
            return result;
        device = startThreadedWaveIn(shared_from_this(), std::make_unique<AlsaSource>(pcm, diagnosticRing()),
                                     format, false, callback, instance, "WaveIn alsa");
        return WAVE_OK;
    }

    std::uint32_t mixerCount() override {
        AlsaMixerHandle probe;
        return probe.open(options_.mixerDevice, options_.element) ? 1 : 0;
    }

    WaveResult openMixer(Mixer*& mixer, WaveIn* forInput) override {
        mixer = nullptr;
        if (!forInput)
            return WAVE_INVALID_HANDLE;
        auto handle = std::make_unique<AlsaMixerHandle>();
        if (!handle->open(options_.mixerDevice, options_.element))
            return WAVE_BAD_DEVICE_ID;
        mixer = new AlsaMixer(std::move(handle));
        return WAVE_OK;
    }

private:
    // The PCM of one direction for a device of `format`; null with the result on failure.
    snd_pcm_t* openStream(const std::string& name, snd_pcm_stream_t stream, const WaveFormat& format,
                          WaveResult& result) {
        clearOpenFailure();
        drainDiagnostics();
        if (!isPcm16Mono(format)) {
            result = WAVE_BAD_FORMAT;
            return nullptr;
        }
        snd_pcm_t* pcm = openPcm(name, stream, format.sampleRate, diagnosticRing(), result);
        drainDiagnostics();
        return pcm;
    }

    AlsaOptions options_;
    const std::string deviceString_;
};

} // namespace

std::shared_ptr<WaveDriver> makeAlsaWaveDriver(const AlsaOptions& options, const std::string& deviceString) {
    return std::make_shared<AlsaWaveDriver>(options, deviceString);
}

} // namespace DidaruzuDovodoro::Platform::WaveAudio
