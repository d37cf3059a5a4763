// Built instead of the ALSA backend when ALSA is missing: every open answers WAVE_NO_DRIVER.
#include "Platform/WaveAudio/Backends.h"

namespace DidaruzuDovodoro::Platform::WaveAudio {
namespace {

// Keeps the ALSA factory and the WaveDriver interface usable in a build without ALSA by refusing
// every device. Output and input opens null the caller's pointer and share one helper that reports
// the reason, while the mixer open refuses without a report. The device string is stored only to
// be handed back.
class UnavailableWaveDriver final : public WaveDriver {
public:
    explicit UnavailableWaveDriver(std::string deviceString) : deviceString_(std::move(deviceString)) {}
    std::string deviceString() const override { return deviceString_; }
    WaveResult openOut(WaveOut*& device, const WaveFormat&, WaveCallback, std::uintptr_t) override {
        device = nullptr;
        return unavailable();
    }
    WaveResult openIn(WaveIn*& device, const WaveFormat&, WaveCallback, std::uintptr_t) override {
        device = nullptr;
        return unavailable();
    }
    std::uint32_t mixerCount() override { return 0; }
    WaveResult openMixer(Mixer*& mixer, WaveIn*) override {
        mixer = nullptr;
        return WAVE_NO_DRIVER;
    }

private:
    WaveResult unavailable() {
        reportOpenFailure(diagnosticRing(), "this build has no ALSA support");
        // Follows the report on the opening caller's thread, so the text just queued can reach the
        // logger before the open returns.
        drainDiagnostics();
        return WAVE_NO_DRIVER;
    }

    std::string deviceString_;
};

} // namespace

std::shared_ptr<WaveDriver> makeAlsaWaveDriver(const AlsaOptions&, const std::string& deviceString) {
    return std::make_shared<UnavailableWaveDriver>(deviceString);
}

} // namespace DidaruzuDovodoro::Platform::WaveAudio
