// Audio services of the headset interface against the headset simulator: input gain, sidetone,
// volume, output sample rate and flow control as the headset sees them on the wire, the input
// feature word, feature-frame statistics, and audio in both directions.
#include "LoadableModules/OmbraAudio/interface/tests/InterfaceRig.h"

#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using namespace interfacetest;
using DidaruzuDovodoro::Audio::AudioInterfaceUnavailableException;
using DidaruzuDovodoro::Audio::InputAudioReceiver;

// ---- Journal and simulator helpers ----

// The integer value of a decoded field in a journal line ("\"name\": 123").
std::optional<long> journalField(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\": ";
    const size_t at = line.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    return std::strtol(line.c_str() + at + key.size(), nullptr, 10);
}

std::string commandFragment(const std::string& code) {
    return "\"code\": \"" + code + "\"";
}

// Journal lines of commands of that code the headset received at or after index from.
std::vector<std::string> commandsSince(const headsetsimtest::HeadsetSim& sim, const std::string& code,
                                       size_t from) {
    std::vector<std::string> found;
    const std::vector<std::string> lines = sim.journal();
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].find("\"dir\": \"in\"") != std::string::npos &&
            lines[i].find(commandFragment(code)) != std::string::npos)
            found.push_back(lines[i]);
    return found;
}

// Waits for the n-th command of that code since from; its line.
std::optional<std::string> waitForNthCommand(const headsetsimtest::HeadsetSim& sim, const std::string& code,
                                             size_t from, size_t n, std::chrono::milliseconds bound = 10s) {
    std::optional<std::string> line;
    pollUntil(bound, [&] {
        const auto lines = commandsSince(sim, code, from);
        if (lines.size() < n)
            return false;
        line = lines[n - 1];
        return true;
    });
    return line;
}

RigOptions withoutSimulator() {
    RigOptions options;
    options.startSimulator = false;
    return options;
}

RigOptions simulatorWith(std::vector<std::string> arguments) {
    RigOptions options;
    options.simulatorArguments = std::move(arguments);
    return options;
}

RigOptions configuredWith(const wchar_t* key, const wchar_t* value) {
    RigOptions options;
    options.configuration = {{key, value}};
    return options;
}

// A rig connected to the simulator, and the journal length once CONNECTED (what the session
// set-up sent lies before it).
struct Connected {
    std::unique_ptr<InterfaceRig> rig;
    size_t mark = 0;
};

Connected connectRig(RigOptions options = {}) {
    Connected c;
    c.rig = std::make_unique<InterfaceRig>(std::move(options));
    if (!c.rig->simulatorStarted)
        return c;
    c.rig->create();
    if (!c.rig->pairAndConnect())
        return c;
    c.mark = c.rig->sim.journal().size();
    return c;
}

#define ASSERT_CONNECTED(c)                                                                                  \
    ASSERT_TRUE((c).rig && (c).rig->simulatorStarted)                                                        \
        << "simulator did not start: " << ((c).rig ? (c).rig->sim.failure() : std::string());                \
    ASSERT_EQ((c).rig->oai ? (c).rig->oai->getConnectionState() : -1, OmbraAudio::CONNECTED)                 \
        << "interface did not connect"

// ---- Audio files ----

struct Wav {
    int rate = 0;
    std::vector<int16_t> samples;
};

// The first channel of a 16-bit PCM WAV file; no samples when the file cannot be read.
Wav readWav(const std::string& path) {
    Wav wav;
    if (!testsupport::fileExists(path))
        return wav;
    const std::vector<uint8_t> bytes = testsupport::readFileBytes(path);
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return wav;
    uint32_t channels = 1;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && body + 16 <= bytes.size()) {
            channels = std::max<uint32_t>(1, u16(body + 2));
            wav.rate = static_cast<int>(u32(body + 4));
            if (u16(body + 14) != 16)
                return Wav{};
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            const size_t end = std::min<size_t>(bytes.size(), body + size);
            for (size_t i = body; i + 2 * channels <= end; i += 2 * channels)
                wav.samples.push_back(static_cast<int16_t>(u16(i)));
        }
        at = body + size + (size & 1u);
    }
    return wav;
}

bool runTool(const std::vector<std::string>& argv) {
    testsupport::ChildOptions options;
    options.error = testsupport::Redirect::null();
    return testsupport::run(argv, options, 60s).exitCode == 0;
}

// Speech made by espeak-ng, as 11025 Hz mono 16-bit.
bool makeSpeechWav(const std::string& text, const testsupport::TempDir& folder, const std::string& path) {
    const std::string spoken = folder / "spoken.wav";
    return runTool({"/usr/bin/espeak-ng", "-w", spoken, text}) &&
           runTool({"/usr/bin/sox", spoken, "-r", "11025", "-c", "1", "-b", "16", path});
}

bool makeToneWav(double seconds, int hz, const std::string& path) {
    return runTool({"/usr/bin/sox", "-n", "-r", "11025", "-c", "1", "-b", "16", path, "synth",
                    std::to_string(seconds), "sine", std::to_string(hz), "vol", "0.5"});
}

// A WAV without samples (a microphone that sends nothing).
void writeEmptyWav(const std::string& path) {
    const unsigned char header[44] = {'R', 'I', 'F',  'F',  36,  0,   0,    0,    'W', 'A', 'V',
                                      'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                      1,   0,   0x11, 0x2B, 0,   0,   0x22, 0x56, 0,   0,   2,
                                      0,   16,  0,    'd',  'a', 't', 'a',  0,    0,   0,   0};
    testsupport::writeFile(path, std::string(reinterpret_cast<const char*>(header), sizeof header));
}

// The simulator's codec, run on its own: "mic" encodes a WAV as the headset's microphone does
// (256-sample blocks from a fresh encoder, the last padded with silence) and decodes every block;
// "blocks" decodes each hexadecimal block given. The samples go to out as 16-bit little-endian.
constexpr const char* REFERENCE_CODEC = R"(
import os, struct, sys
sys.path.insert(0, os.path.dirname(sys.argv[1]))
import headset_codec as codec
mode, out = sys.argv[2], sys.argv[3]
samples = []
if mode == "mic":
    rate, pcm = codec.read_wav(sys.argv[4])
    encoder = codec.AdpcmEncoder()
    for start in range(0, len(pcm), 256):
        chunk = pcm[start:start + 256]
        chunk = chunk + [0] * (256 - len(chunk))
        samples += codec.decode_block(encoder.encode_block(chunk))
else:
    for block in sys.argv[4:]:
        samples += codec.decode_block(bytes.fromhex(block))
with open(out, "wb") as f:
    f.write(struct.pack("<%dh" % len(samples), *samples))
)";

std::vector<int16_t> referenceDecode(const std::string& mode, const std::vector<std::string>& arguments,
                                     const testsupport::TempDir& folder) {
    const std::string out = folder / ("reference-" + mode + ".raw");
    std::vector<std::string> argv{"/usr/bin/python3", "-c", REFERENCE_CODEC, HEADSET_CODEC_SCRIPT, mode, out};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<int16_t> samples;
    if (!runTool(argv))
        return samples;
    const std::vector<uint8_t> bytes = testsupport::readFileBytes(out);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        samples.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
    return samples;
}

double snrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& test) {
    const size_t n = std::min(reference.size(), test.size());
    double signal = 0, noise = 0;
    for (size_t i = 0; i < n; ++i) {
        signal += double(reference[i]) * reference[i];
        noise += (double(reference[i]) - test[i]) * (double(reference[i]) - test[i]);
    }
    return noise == 0 ? 1e9 : 10 * std::log10(signal / noise);
}

// ---- Receiving input ----

// Keeps the PCM of every decoded packet, and the first packet that broke the record's rules.
class PcmReceiver : public InputAudioReceiver {
public:
    explicit PcmReceiver(float expectedGain) : m_expectedGain(expectedGain) {}

    void receiveAudio(std::shared_ptr<AudioPacketToken> token) override {
        const auto packet = downcastToRawPacket(token);
        const SYSAUDIO_AUDIO_RAW_DATA& r = packet->data;
        std::string problem;
        if (packet->format != PACKET_FORMAT_RAW)
            problem = "packet format " + std::to_string(packet->format);
        else if (r.channelCount != 1 || r.channelIndex != 0 || r.bitsPerSample != 16 ||
                 r.micConfiguration != 1 || r.headerValuePresent || r.fromSoundCard)
            problem = "record layout";
        else if (r.sampleRate != 11025 || packet->sampleRate != 11025)
            problem = "sample rate " + std::to_string(r.sampleRate);
        else if (r.sampleCount <= 0 || static_cast<size_t>(r.sampleCount) * 2 != r.buffer.size() ||
                 reinterpret_cast<const uint8_t*>(r.samples) != r.buffer.data())
            problem = "samples do not point at the buffer";
        else if (r.gain != m_expectedGain)
            problem = "gain " + std::to_string(r.gain);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!problem.empty() && m_problem.empty())
                m_problem = problem;
            if (problem.empty()) {
                m_samples.insert(m_samples.end(), r.samples, r.samples + r.sampleCount);
                m_counts.push_back(static_cast<size_t>(r.sampleCount));
            }
        }
        changed.notify_all();
    }

    std::vector<int16_t> samples() {
        std::lock_guard<std::mutex> lock(mutex);
        return m_samples;
    }
    std::vector<size_t> packetSampleCounts() {
        std::lock_guard<std::mutex> lock(mutex);
        return m_counts;
    }
    std::string problem() {
        std::lock_guard<std::mutex> lock(mutex);
        return m_problem;
    }
    bool waitForSamples(size_t n, std::chrono::milliseconds bound = 20s) {
        return waitUntil(mutex, changed, bound, [&] { return m_samples.size() >= n; });
    }

    std::mutex mutex;
    std::condition_variable changed;

private:
    float m_expectedGain;
    std::vector<int16_t> m_samples;
    std::vector<size_t> m_counts;
    std::string m_problem;
};

std::string hexOf(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    for (const uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// An ADPCM block of byteCount bytes: predictor, step index, then varied codes.
std::vector<uint8_t> adpcmBlock(size_t byteCount, int16_t predictor, uint16_t stepIndex) {
    std::vector<uint8_t> block(byteCount);
    block[0] = static_cast<uint8_t>(predictor);
    block[1] = static_cast<uint8_t>(static_cast<uint16_t>(predictor) >> 8);
    block[2] = static_cast<uint8_t>(stepIndex);
    block[3] = static_cast<uint8_t>(stepIndex >> 8);
    for (size_t i = 4; i < byteCount; ++i)
        block[i] = static_cast<uint8_t>(0x37 * i + 0x5A);
    return block;
}

// ---- Without a headset ----

TEST(AudioWithoutSession, StreamsByFormatAndUnsupportedFormatsThrow) {
    InterfaceRig rig(withoutSimulator());
    rig.startRunLoop();
    auto& oai = *rig.oai;
    const auto encoded = oai.getInputStream(OmbraAudio::INPUT_FORMAT_ENCODED);
    const auto features = oai.getInputStream(OmbraAudio::INPUT_FORMAT_FEATURES);
    const auto raw = oai.getInputStream(OmbraAudio::INPUT_FORMAT_RAW);
    ASSERT_TRUE(encoded && features && raw);
    EXPECT_NE(encoded, features);
    EXPECT_NE(encoded, raw);
    EXPECT_NE(features, raw);
    EXPECT_EQ(encoded->getFormat(), 0);
    EXPECT_EQ(features->getFormat(), 2);
    EXPECT_EQ(raw->getFormat(), 3);
    EXPECT_EQ(encoded->getSampleRate(), 11025);
    for (const int32_t format : {1, 4, -1})
        EXPECT_THROW(oai.getInputStream(format), std::invalid_argument) << format;
    EXPECT_TRUE(oai.getOutputStream(0));
    EXPECT_THROW(oai.getOutputStream(1), std::invalid_argument);
}

TEST(AudioWithoutSession, CommandsThatNeedTheHeadsetFailAndKeepTheirValues) {
    InterfaceRig rig(withoutSimulator());
    rig.startRunLoop();
    auto& oai = *rig.oai;
    auto expectUnavailable = [](const std::function<void()>& call, const std::string& text) {
        try {
            call();
            ADD_FAILURE() << "no exception, expected " << text;
        } catch (const AudioInterfaceUnavailableException& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    };
    expectUnavailable([&] { oai.setInputGainInDb(0); }, "setInputGainInDb, invalid DRVCOMM");
    expectUnavailable([&] { oai.setOutputVolume(5); }, "setOutputVolume: Invalid DRVCOMM");
    expectUnavailable([&] { oai.enableInput(OmbraAudio::INPUT_FORMAT_ENCODED); },
                      "enableInput - Invalid DRVCOMM");
    expectUnavailable([&] { oai.setSidetoneGain(40); }, "setSidetoneInBogoDb - Invalid DRVCOMM");
    EXPECT_EQ(oai.getOutputVolume(), 0);
    EXPECT_EQ(oai.getSidetoneGain(), 100.0f);
    EXPECT_TRUE(oai.isSidetoneEnabled());
    // Disabling needs no headset; only an unknown format is refused.
    EXPECT_NO_THROW(oai.disableInput(OmbraAudio::INPUT_FORMAT_RAW));
    EXPECT_THROW(oai.disableInput(1), std::invalid_argument);

    EXPECT_FALSE(oai.setSampleRate(11025));
    EXPECT_TRUE(rig.logged(L"Can't change output sample rate because DRVCOMM interface is NULL."));
    EXPECT_FALSE(oai.getSupportFeatures().supportsMultiMicSpeechDetect);
    EXPECT_FALSE(oai.setSpeechDetection(1));
    EXPECT_FALSE(oai.setSpeechDetectionIndication(1, 7));
    // Flow control without a session records the status and suspends nothing.
    oai.onOutputFlowControl(DRVCOMM::STOP_SENDING_OUTPUT, 0);
    EXPECT_FALSE(rig.logged(L"Suspending audio output."));
}

TEST(AudioWithoutSession, FixedAnswers) {
    InterfaceRig rig(withoutSimulator());
    rig.startRunLoop();
    auto& oai = *rig.oai;
    struct Version {
        uint16_t major, minor;
        bool supported;
    };
    for (const Version v : {Version{2, 3, false}, Version{2, 4, true}, Version{3, 0, true},
                            Version{1, 9, false}, Version{0, 99, false}})
        EXPECT_EQ(oai.supportsFirmwareVersion(v.major, v.minor), v.supported) << v.major << "." << v.minor;
    oai.disableMicMonitor();
    EXPECT_TRUE(oai.isMicMonitorEnabled());
    EXPECT_TRUE(
        rig.logged(L"Mic monitor control not applicable to DRAVO. Ignoring disableMicMonitor request"));
    EXPECT_EQ(oai.getInputGainChangeLatencyInMsec(), 0);
    EXPECT_EQ(oai.getSpeechOutDelay(), 0);
    EXPECT_EQ(oai.getMinVolume(), 0);
    EXPECT_EQ(oai.getMaxVolume(), 10);
    EXPECT_EQ(oai.getMinSidetoneGain(), 2.0f);
    EXPECT_EQ(oai.getMaxSidetoneGain(), 100.0f);
    EXPECT_EQ(oai.getInputSampleRate(), 11025u);
    EXPECT_EQ(oai.getHeadsetAddressText(), "");
}

// ---- Input gain on both generations ----

struct GainCase {
    const char* hardware; // the simulator's audio card hardware version
    float minimum, maximum;
    float closestOf, closest;
    float set;
    long sentStep;
    float result;
};

TEST(AudioGain, TableOfBothGenerationsOnTheWire) {
    const GainCase cases[] = {
        // Third generation: the table's own scale; ties take the lower step.
        {"0x0A00", -42.0f, 0.0f, -40.5f, -42.0f, -1.0f, 15, 0.0f},
        {"0x0A00", -42.0f, 0.0f, -40.4f, -39.0f, -42.0f, 1, -42.0f},
        {"0x0A00", -42.0f, 0.0f, 5.0f, 0.0f, -20.0f, 8, -21.0f},
        // Second generation: 10.5 dB higher.
        {"0x0200", -31.5f, 10.5f, 0.0f, -1.5f, 10.5f, 15, 10.5f},
        {"0x0200", -31.5f, 10.5f, 99.0f, 10.5f, -100.0f, 1, -31.5f},
    };
    Connected c;
    std::string current;
    for (const GainCase& k : cases) {
        SCOPED_TRACE(std::string(k.hardware) + " set " + std::to_string(k.set));
        if (current != k.hardware) {
            c.rig.reset();
            c = connectRig(simulatorWith({"--hardware-version", k.hardware}));
            ASSERT_CONNECTED(c);
            current = k.hardware;
        }
        auto& oai = *c.rig->oai;
        EXPECT_EQ(oai.getMinInputGainInDb(), k.minimum);
        EXPECT_EQ(oai.getMaxInputGainInDb(), k.maximum);
        EXPECT_EQ(oai.getClosestSupportedGainInDb(k.closestOf), k.closest);
        const size_t before = commandsSince(c.rig->sim, "SETIGAIN_V2", c.mark).size();
        EXPECT_EQ(oai.setInputGainInDb(k.set), k.result);
        EXPECT_EQ(oai.getInputGainInDb(), k.result);
        const auto line = waitForNthCommand(c.rig->sim, "SETIGAIN_V2", c.mark, before + 1);
        ASSERT_TRUE(line);
        EXPECT_EQ(journalField(*line, "primary"), k.sentStep) << *line;
        // The headset's answer reports the gains back.
        EXPECT_TRUE(
            c.rig->waitForLog(L"Primary Gain = " + std::to_wstring(k.sentStep) + L" Environment Gain = "));
    }
}

// ---- Sidetone ----

TEST(AudioSidetone, LevelsOnTheWireAndWhileDisabled) {
    Connected c = connectRig();
    ASSERT_CONNECTED(c);
    auto& oai = *c.rig->oai;
    auto& sim = c.rig->sim;
    // The status answer at set-up reported the simulator's level 0: sidetone is off. Switch it on
    // at a known level first.
    oai.setSidetoneGain(50);
    oai.enableSidetone();
    // Commands leave in order: once this one has arrived, so have the sidetone ones before it.
    oai.setOutputVolume(1);
    ASSERT_TRUE(waitForNthCommand(sim, "SETOGAIN", c.mark, 1));

    enum Action { SET, ENABLE, DISABLE };
    struct Step {
        Action action;
        float value;
        std::optional<long> wire; // SETSTONELVL value, none: nothing sent
        float stored;
        bool enabled;
    };
    const Step steps[] = {
        {SET, 150.0f, 65535, 100.0f, true},
        {SET, 37.9f, 24247, 37.0f, true},
        {SET, 0.5f, 1310, 2.0f, true},
        {DISABLE, 0, 655, 2.0f, false},
        {SET, 60.0f, std::nullopt, 60.0f, false},
        {ENABLE, 0, 39321, 60.0f, true},
    };
    size_t seen = commandsSince(sim, "SETSTONELVL", 0).size();
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(static_cast<int>(s.action)) + " " + std::to_string(s.value));
        float returned = -1;
        if (s.action == SET)
            returned = oai.setSidetoneGain(s.value);
        else if (s.action == ENABLE)
            oai.enableSidetone();
        else
            oai.disableSidetone();
        if (s.action == SET) {
            EXPECT_EQ(returned, s.stored);
        }
        EXPECT_EQ(oai.getSidetoneGain(), s.stored);
        EXPECT_EQ(oai.isSidetoneEnabled(), s.enabled);
        if (s.wire) {
            const auto line = waitForNthCommand(sim, "SETSTONELVL", 0, ++seen);
            ASSERT_TRUE(line);
            EXPECT_EQ(journalField(*line, "value"), *s.wire) << *line;
        }
    }
    // Nothing was sent for the level set while disabled: the sends are exactly the steps' ones.
    EXPECT_EQ(commandsSince(sim, "SETSTONELVL", 0).size(), seen);
    EXPECT_TRUE(c.rig->logged(L"DRAVO Audio Interface disabled sidetone."));
    EXPECT_TRUE(c.rig->logged(L"DRAVO Sidetone gain changed to 37  (requested 37.9)"));
}

// ---- Volume and sample rate ----

TEST(AudioOutput, VolumeIsClampedToTheOfferedRange) {
    Connected c = connectRig();
    ASSERT_CONNECTED(c);
    auto& oai = *c.rig->oai;
    struct Case {
        int32_t requested;
        long sent;
    };
    size_t seen = commandsSince(c.rig->sim, "SETOGAIN", c.mark).size();
    for (const Case k : {Case{25, 10}, Case{0, 0}, Case{7, 7}, Case{-1, 10}}) {
        SCOPED_TRACE(k.requested);
        oai.setOutputVolume(k.requested);
        EXPECT_EQ(oai.getVolume(), k.sent);
        const auto line = waitForNthCommand(c.rig->sim, "SETOGAIN", c.mark, ++seen);
        ASSERT_TRUE(line);
        EXPECT_EQ(journalField(*line, "value"), k.sent);
    }
}

TEST(AudioOutput, SampleRatesByProtocolAndLimit) {
    struct Case {
        bool limited;
        int32_t requested;
        bool accepted;
        std::optional<long> sent;
    };
    const Case cases[] = {
        {false, 22050, true, 22050},
        {false, 16000, false, std::nullopt},
        {true, 22050, true, 11025},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.requested) + (k.limited ? " limited" : ""));
        Connected c = connectRig(k.limited ? configuredWith(OmbraAudio::KEY_LIMIT_TTS_SAMPLE_RATE, L"1")
                                           : RigOptions());
        ASSERT_CONNECTED(c);
        EXPECT_EQ(c.rig->oai->setOutputSampleRate(k.requested), k.accepted);
        if (k.sent) {
            const auto line = waitForNthCommand(c.rig->sim, "SETOSRATE", c.mark, 1);
            ASSERT_TRUE(line);
            EXPECT_EQ(journalField(*line, "value"), *k.sent);
            EXPECT_EQ(c.rig->oai->getOutputStream(0)->getSampleRate(), *k.sent);
        } else {
            EXPECT_TRUE(c.rig->logged(L"Requested output sample rate 16000 is not supported"));
        }
        EXPECT_EQ(c.rig->logged(L"Limiting the DRAVO sample rate"), k.limited);
    }
}

// Until the configuration answer the session speaks protocol 1.0, which plays 11025 Hz only.
TEST(AudioOutput, SampleRateBeforeProtocolTwoIsLimitedTo11025) {
    RigOptions options;
    options.timings.initialAnswersMs = 30000;
    InterfaceRig rig(std::move(options));
    ASSERT_TRUE(rig.simulatorStarted) << rig.sim.failure();
    ASSERT_TRUE(rig.sim.setSilent(true));
    rig.create();
    rig.startRunLoop();
    rig.handOverChannel();
    rig.oai->setPairedHeadset(HEADSET_ADDRESS,
                              DidaruzuDovodoro::Audio::OmbraPairingServiceV1::PAIRING_SOURCE_MANUAL,
                              L"DRAVO-SL Headset");
    ASSERT_TRUE(rig.waitForState(OmbraAudio::CONNECTED_AWAITING_GET_CONFIG_RESPONSE));
    EXPECT_FALSE(rig.oai->setOutputSampleRate(22050));
    EXPECT_TRUE(rig.logged(L"Requested output sample rate 22050 is not supported"));
    EXPECT_FALSE(rig.oai->getSupportFeatures().supportsMultiMicSpeechDetect);
    EXPECT_FALSE(rig.oai->setSpeechDetection(1));
    EXPECT_TRUE(rig.oai->setOutputSampleRate(11025));
    EXPECT_TRUE(rig.sim.waitForCommand("SETOSRATE"));
}

TEST(AudioInput, SpeechDetectionFromProtocolTwo) {
    Connected c = connectRig();
    ASSERT_CONNECTED(c);
    auto& oai = *c.rig->oai;
    EXPECT_TRUE(oai.getSupportFeatures().supportsMultiMicSpeechDetect);
    EXPECT_TRUE(oai.setSpeechDetection(1));
    EXPECT_TRUE(oai.setSpeechDetectionIndication(1, 1234));
    const auto control = c.rig->sim.waitForCommand("SPCH_DET_CTRL", c.mark);
    ASSERT_TRUE(control);
    EXPECT_EQ(journalField(*control, "value"), 1);
    const auto indication = c.rig->sim.waitForCommand("SPCH_DET_INDICATION", c.mark);
    ASSERT_TRUE(indication);
    EXPECT_EQ(journalField(*indication, "indication"), 1);
    EXPECT_EQ(journalField(*indication, "value"), 1234);
    EXPECT_EQ(oai.getHeadsetAddressText(), "02A7C4000001");
}

// The output level shift reaches a protocol 2.0 headset as PS key 0x20 after the configuration
// answer, 0 when none is configured.
TEST(AudioOutput, OutputLevelShiftIsWrittenAsPsKey) {
    struct Case {
        const wchar_t* configured; // none: the key is absent
        long written;
    };
    for (const Case k : {Case{nullptr, 0}, Case{L"6", 6}, Case{L"-3", 65533}}) {
        SCOPED_TRACE(k.written);
        Connected c = connectRig(k.configured ? configuredWith(OmbraAudio::KEY_OUTPUT_DB_SHIFT, k.configured)
                                              : RigOptions());
        ASSERT_CONNECTED(c);
        const auto line = c.rig->sim.waitForJournal(
            {"\"dir\": \"in\"", commandFragment("SET_PSKEY_16BIT"), "\"key\": 32,"});
        ASSERT_TRUE(line);
        EXPECT_EQ(journalField(*line, "value"), k.written) << *line;
        EXPECT_EQ(c.rig->logged(L"Setting PS key to shift DRAVO output: " + std::to_wstring(k.written)),
                  k.configured != nullptr);
    }
}

// ---- Output flow control ----

TEST(AudioOutput, FlowControlActsOnChangesOnly) {
    Connected c = connectRig();
    ASSERT_CONNECTED(c);
    auto& oai = *c.rig->oai;
    struct Step {
        int32_t status;
        size_t suspends, resumes;
    };
    // Two STOPs suspend once; an unexpected status is recorded without action, so the STOP after
    // it acts again.
    const Step steps[] = {{0, 1, 0}, {0, 1, 0}, {1, 1, 1}, {1, 1, 1}, {7, 1, 1}, {0, 2, 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.status);
        oai.onOutputFlowControl(s.status, 0);
        EXPECT_EQ(c.rig->logCount(L"Suspending audio output."), s.suspends);
        EXPECT_EQ(c.rig->logCount(L"Resuming audio output."), s.resumes);
    }
}

// ---- Input feature word ----

TEST(AudioInput, FeatureWordOnTheWire) {
    Connected c = connectRig(configuredWith(OmbraAudio::KEY_RAW_AUDIO_CHANNELS, L"5"));
    ASSERT_CONNECTED(c);
    auto& oai = *c.rig->oai;
    auto& sim = c.rig->sim;
    // The word of the session set-up; the configuration answer adds the Plavo bits (both on by
    // default) to the word, which the next change sends.
    const size_t before = commandsSince(sim, "FEATURECTL", 0).size();
    const long plavo = OmbraAudio::FEATURE_PLAVO_ENABLE | OmbraAudio::FEATURE_PLAVO_XTC_ENABLE;

    struct Step {
        bool enable;
        uint32_t format;
        std::optional<long> lowBits; // none: nothing sent
        const wchar_t* log;
    };
    const Step steps[] = {
        {true, OmbraAudio::INPUT_FORMAT_RAW, 0x68, L"Encoded input enabled."},
        {true, OmbraAudio::INPUT_FORMAT_RAW, std::nullopt, L"Encoded input enabled."},
        {false, OmbraAudio::INPUT_FORMAT_RAW, 0x40, L"Encoded input disabled."},
        {true, OmbraAudio::INPUT_FORMAT_FEATURES, 0x42, L"Greyfalcon input enabled."},
        {true, OmbraAudio::INPUT_FORMAT_ENCODED, 0x46, L"Encoded input enabled."},
        {false, OmbraAudio::INPUT_FORMAT_FEATURES, 0x44, L"Greyfalcon input disabled."},
        {false, OmbraAudio::INPUT_FORMAT_RAW, std::nullopt, L"Encoded input disabled."},
    };
    size_t seen = before;
    for (const Step& s : steps) {
        SCOPED_TRACE((s.enable ? "enable " : "disable ") + std::to_string(s.format));
        const size_t logsBefore = c.rig->logCount(s.log);
        if (s.enable)
            oai.enableInput(s.format);
        else
            oai.disableInput(s.format);
        EXPECT_EQ(c.rig->logCount(s.log), logsBefore + 1);
        if (s.lowBits) {
            const auto line = waitForNthCommand(sim, "FEATURECTL", 0, ++seen);
            ASSERT_TRUE(line);
            EXPECT_EQ(journalField(*line, "bits"), plavo | *s.lowBits) << *line;
            EXPECT_EQ(journalField(*line, "mask"), 0xFFFF);
        }
    }
    EXPECT_THROW(oai.enableInput(1), std::invalid_argument);
    EXPECT_THROW(oai.enableInput(4), std::invalid_argument);
    // A last command in the queue: when it has arrived, the steps without a send sent nothing.
    oai.setOutputVolume(3);
    ASSERT_TRUE(waitForNthCommand(sim, "SETOGAIN", c.mark, 1));
    EXPECT_EQ(commandsSince(sim, "FEATURECTL", 0).size(), seen);
}

// The word outlives the connection: the next session starts with the input kinds enabled before.
TEST(AudioInput, FeatureWordOutlivesTheConnection) {
    Connected c = connectRig();
    ASSERT_CONNECTED(c);
    auto& sim = c.rig->sim;
    c.rig->oai->enableInput(OmbraAudio::INPUT_FORMAT_FEATURES);
    ASSERT_TRUE(waitForNthCommand(sim, "FEATURECTL", c.mark, 1));
    ASSERT_TRUE(sim.dropLink());
    const auto line =
        sim.waitForJournal({"\"conn\": 2", "\"dir\": \"in\"", commandFragment("FEATURECTL")}, c.mark, 20s);
    ASSERT_TRUE(line);
    EXPECT_EQ(journalField(*line, "bits").value_or(-1) & 0x00FF, OmbraAudio::FEATURE_ISPP) << *line;
    EXPECT_TRUE(c.rig->waitForState(OmbraAudio::CONNECTED, 20s));
}

// ---- Feature-frame statistics ----

std::string featureFrames(uint32_t first, uint32_t count) {
    std::string packets;
    for (uint32_t i = 0; i < count; ++i)
        packets += (packets.empty() ? "" : ", ") + std::string(R"({"ispp": {"version": 1, "number": )") +
                   std::to_string(first + i) + "}}";
    return packets;
}

TEST(AudioInput, FeatureFramesCountDropsAcrossAGapAndReportPerThousand) {
    Connected c = connectRig();
    ASSERT_CONNECTED(c);
    auto& sim = c.rig->sim;
    // 10, 11, 14: two frames lost; then 997 in order, which makes the thousandth frame.
    const std::string first = featureFrames(10, 2) + ", " + featureFrames(14, 998);
    ASSERT_TRUE(sim.commandOk(R"({"cmd": "send", "packets": [)" + first + "]}", 30s));
    ASSERT_TRUE(c.rig->waitForLog(L"1000 ISPP frames received; 2 ISPP frames dropped.", 20s));
    // The report restarts both counts; the frame after the last counts against it (a gap of 5).
    const std::string second = featureFrames(1017, 1000);
    ASSERT_TRUE(sim.commandOk(R"({"cmd": "send", "packets": [)" + second + "]}", 30s));
    EXPECT_TRUE(c.rig->waitForLog(L"1000 ISPP frames received; 5 ISPP frames dropped.", 20s));
    EXPECT_EQ(c.rig->logCount(L" ISPP frames received; "), 2u);
}

// ---- Audio end to end ----

// The microphone decoded on format 0 equals the simulator's own encoding decoded; the
// receiver may miss the blocks sent before it was stored, never one after.
TEST(AudioEndToEnd, MicrophoneArrivesDecodedAsTheHeadsetEncodedIt) {
    testsupport::TempDir folder("mic");
    const std::string mic = folder / "mic.wav";
    ASSERT_TRUE(makeSpeechWav("one two three", folder, mic));
    const std::vector<int16_t> reference = referenceDecode("mic", {mic}, folder);
    ASSERT_GT(reference.size(), 256u * 20);
    double energy = 0;
    for (const int16_t s : reference)
        energy += double(s) * s;
    ASSERT_GT(energy / reference.size(), 1e4) << "the reference is silent";

    Connected c = connectRig(simulatorWith({"--mic-wav", mic, "--mic-speed", "4"}));
    ASSERT_CONNECTED(c);
    auto& oai = *c.rig->oai;
    const auto receiver = std::make_shared<PcmReceiver>(oai.getInputGainInDb());
    const auto stream = oai.getInputStream(OmbraAudio::INPUT_FORMAT_ENCODED);
    stream->start(receiver);
    // Where the first block received lies in the reference: all later blocks must follow it.
    ASSERT_TRUE(receiver->waitForSamples(256));
    const std::vector<int16_t> early = receiver->samples();
    const std::vector<int16_t> firstBlock(early.begin(), early.begin() + 256);
    size_t skipped = 0;
    while (skipped <= 2 * 256 && !std::equal(firstBlock.begin(), firstBlock.end(),
                                             reference.begin() + static_cast<std::ptrdiff_t>(skipped)))
        skipped += 256;
    ASSERT_LE(skipped, 2u * 256) << "the first block received is none of the first three sent";
    ASSERT_TRUE(receiver->waitForSamples(reference.size() - skipped, 30s));
    ASSERT_TRUE(c.rig->sim.waitForJournal({"\"code\": \"MIC_END\""}, c.mark));
    stream->stop(receiver);

    EXPECT_EQ(receiver->problem(), "");
    const std::vector<int16_t> got = receiver->samples();
    ASSERT_EQ(got.size(), reference.size() - skipped);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), reference.begin() + static_cast<std::ptrdiff_t>(skipped)))
        << "decoded microphone differs from the simulator's decoding";
    for (const size_t n : receiver->packetSampleCounts())
        EXPECT_EQ(n, 256u);
}

// Blocks of the lengths the reader passes decode like the simulator's decoder (an odd last byte
// is ignored, a step index above the table is clamped); a bare header decodes to nothing.
TEST(AudioEndToEnd, EncodedBlockSizesAndBadStepIndex) {
    testsupport::TempDir folder("blocks");
    const std::string silentMic = folder / "empty.wav";
    writeEmptyWav(silentMic);
    const std::vector<std::vector<uint8_t>> blocks = {
        adpcmBlock(68, 1200, 20),   // 128 samples
        adpcmBlock(204, -300, 60),  // 400 samples
        adpcmBlock(69, 50, 10),     // as 68 bytes
        adpcmBlock(68, 0, 200),     // step index clamped to 88
        adpcmBlock(68, -32768, 88), // clamped at the sample limits
    };
    std::vector<std::string> hex;
    for (const auto& b : blocks)
        hex.push_back(hexOf(b));
    const std::vector<int16_t> reference = referenceDecode("blocks", hex, folder);
    ASSERT_EQ(reference.size(), 128u + 400u + 128u + 128u + 128u);

    Connected c = connectRig(simulatorWith({"--mic-wav", silentMic}));
    ASSERT_CONNECTED(c);
    auto& oai = *c.rig->oai;
    const auto receiver = std::make_shared<PcmReceiver>(oai.getInputGainInDb());
    const auto stream = oai.getInputStream(OmbraAudio::INPUT_FORMAT_ENCODED);
    stream->start(receiver);
    std::string packets;
    for (const auto& h : hex)
        packets += (packets.empty() ? "" : ", ") + std::string(R"({"isenc": {"hex": ")") + h + "\"}}";
    ASSERT_TRUE(c.rig->sim.commandOk(R"({"cmd": "send", "packets": [)" + packets + "]}"));
    ASSERT_TRUE(receiver->waitForSamples(reference.size()));
    stream->stop(receiver);
    EXPECT_EQ(receiver->problem(), "");
    EXPECT_EQ(receiver->packetSampleCounts(), (std::vector<size_t>{128, 400, 128, 128, 128}));
    EXPECT_EQ(receiver->samples(), reference);
}

// Keeps every token it is given until told to let go.
class HoldingReceiver : public InputAudioReceiver {
public:
    void receiveAudio(std::shared_ptr<AudioPacketToken> token) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            held.push_back(std::move(token));
            ++received;
        }
        changed.notify_all();
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        held.clear();
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    bool waitForCount(size_t n, std::chrono::milliseconds bound = 10s) {
        return waitUntil(mutex, changed, bound, [&] { return received >= n; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<AudioPacketToken>> held;
    size_t received = 0;
};

// Decoded audio comes from a pool of 20 packets: a consumer that keeps all of them costs the
// next block, not the reader; released packets serve again.
TEST(AudioEndToEnd, DecodedPacketPoolRunsDryAndRecovers) {
    testsupport::TempDir folder("pool");
    const std::string silentMic = folder / "empty.wav";
    writeEmptyWav(silentMic);
    Connected c = connectRig(simulatorWith({"--mic-wav", silentMic}));
    ASSERT_CONNECTED(c);
    const auto receiver = std::make_shared<HoldingReceiver>();
    const auto stream = c.rig->oai->getInputStream(OmbraAudio::INPUT_FORMAT_ENCODED);
    stream->start(receiver);
    auto sendBlocks = [&](int n) {
        std::string packets;
        for (int i = 0; i < n; ++i)
            packets += (packets.empty() ? "" : ", ") + std::string(R"({"isenc": {"hex": ")") +
                       hexOf(adpcmBlock(68, static_cast<int16_t>(i), 10)) + "\"}}";
        return c.rig->sim.commandOk(R"({"cmd": "send", "packets": [)" + packets + "]}");
    };
    ASSERT_TRUE(sendBlocks(21));
    ASSERT_TRUE(c.rig->waitForLog(L"No free packet for decoded input audio, dropping a block"));
    EXPECT_EQ(receiver->count(), 20u);
    EXPECT_EQ(c.rig->oai->getConnectionState(), OmbraAudio::CONNECTED);
    receiver->release();
    ASSERT_TRUE(sendBlocks(3));
    EXPECT_TRUE(receiver->waitForCount(23));
    stream->stop(receiver);
}

// Writes the samples to the output stream in packets of at most 1024 samples; the number of packets.
size_t writePrompt(DidaruzuDovodoro::Audio::OutputAudioStream& out, const std::vector<int16_t>& samples) {
    size_t packets = 0;
    out.notifyPromptStart();
    for (size_t at = 0; at < samples.size(); at += 1024) {
        const size_t n = std::min<size_t>(1024, samples.size() - at);
        auto token = out.getBuffer();
        auto packet = downcastToRawPacket(token);
        packet->format = PACKET_FORMAT_RAW;
        packet->sampleRate = out.getSampleRate();
        packet->data.buffer.resize(n * 2);
        std::memcpy(packet->data.buffer.data(), samples.data() + at, n * 2);
        packet->data.refreshSamples();
        packet->data.sampleRate = out.getSampleRate();
        out.receiveAudio(std::move(token));
        ++packets;
    }
    out.notifyPromptEnd();
    return packets;
}

size_t countLines(const headsetsimtest::HeadsetSim& sim, const std::string& fragment, size_t from) {
    size_t n = 0;
    const auto lines = sim.journal();
    for (size_t i = from; i < lines.size(); ++i)
        n += lines[i].find(fragment) != std::string::npos ? 1 : 0;
    return n;
}

// A sox tone written to the output stream plays in the headset: decoded there above 25 dB SNR,
// with the headset's STOP and START on the way.
TEST(AudioEndToEnd, PromptArrivesInTheHeadsetThroughStopAndStart) {
    testsupport::TempDir folder("prompt");
    const std::string tonePath = folder / "tone.wav";
    ASSERT_TRUE(makeToneWav(1.5, 440, tonePath));
    const Wav tone = readWav(tonePath);
    ASSERT_EQ(tone.rate, 11025);
    ASSERT_GT(tone.samples.size(), 16000u);

    Connected c = connectRig();
    ASSERT_CONNECTED(c);
    auto& sim = c.rig->sim;
    const auto out = c.rig->oai->getOutputStream(0);
    const size_t packets = writePrompt(*out, tone.samples);
    ASSERT_TRUE(pollUntil(30s, [&] { return countLines(sim, "\"code\": \"ADPCM\"", c.mark) >= packets; }));
    // 1.5 s of ADPCM is more than the headset's 4096-byte mark: it stops the output, and restarts
    // it once it has played down to its low mark.
    EXPECT_TRUE(c.rig->waitForLog(L"Suspending audio output."));
    EXPECT_TRUE(c.rig->waitForLog(L"Resuming audio output."));
    ASSERT_TRUE(sim.commandOk(R"({"cmd": "save"})"));
    const Wav played = readWav(sim.outputWavPath());
    EXPECT_EQ(played.rate, 11025);
    // Each block decodes to whole words of four samples.
    ASSERT_GE(played.samples.size(), tone.samples.size());
    ASSERT_LT(played.samples.size(), tone.samples.size() + 4);
    EXPECT_GT(snrDb(tone.samples, played.samples), 25.0);
}

// The simulator holding its output (STOP) keeps the prompt in the terminal until it lets go.
TEST(AudioEndToEnd, HeldOutputWaitsAndResumes) {
    testsupport::TempDir folder("hold");
    const std::string tonePath = folder / "tone.wav";
    ASSERT_TRUE(makeToneWav(0.5, 300, tonePath));
    const Wav tone = readWav(tonePath);
    ASSERT_FALSE(tone.samples.empty());

    Connected c = connectRig(simulatorWith({"--playback-speed", "0"}));
    ASSERT_CONNECTED(c);
    auto& sim = c.rig->sim;
    auto& oai = *c.rig->oai;
    ASSERT_TRUE(sim.holdOutput(true));
    ASSERT_TRUE(c.rig->waitForLog(L"Suspending audio output."));
    const size_t held = sim.journal().size();
    const size_t packets = writePrompt(*oai.getOutputStream(0), tone.samples);
    // A command sent after the audio: once it has arrived, the writer has passed the audio by.
    oai.setOutputVolume(4);
    ASSERT_TRUE(waitForNthCommand(sim, "SETOGAIN", held, 1));
    EXPECT_EQ(countLines(sim, "\"code\": \"ADPCM\"", held), 0u) << "audio sent while the headset held it";
    EXPECT_GT(oai.getOutputStream(0)->getNumPendingBuffers(), 0);

    ASSERT_TRUE(sim.holdOutput(false));
    ASSERT_TRUE(c.rig->waitForLog(L"Resuming audio output."));
    EXPECT_TRUE(pollUntil(20s, [&] { return countLines(sim, "\"code\": \"ADPCM\"", held) >= packets; }));
    EXPECT_EQ(c.rig->logCount(L"Suspending audio output."), 1u);
}

} // namespace
