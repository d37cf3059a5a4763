// The DRVCOMM reader's packet walk over arbitrary bytes, fed in chunks whose size the first byte
// picks: the walk either rejects the stream as corrupt or consumes it, always advancing and never
// reading outside its buffer. The walk runs on this thread through one unstarted reader of one
// session (its own threads idle over a socketpair nobody writes to). The same bytes also go
// through the ADPCM block decoder.
#include "DidaruzuDovodoro/Logging/NullLogger.h"
#include "LoadableModules/OmbraAudio/drvcomm/DRVCOMMReader.h"
#include "LoadableModules/OmbraAudio/drvcomm/Drvcomm.h"
#include "LoadableModules/OmbraAudio/drvcomm/DrvcommPackets.h"
#include "LoadableModules/OmbraAudio/drvcomm/tests/QuietSessionCallbacks.h"

#include "testing/support/SocketChannel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

class Sink : public drvcommtest::QuietNotificationReceiver,
             public DidaruzuDovodoro::Audio::InputAudioReceiver,
             public DRVCOMM::DataSender,
             public DRVCOMM_Library::TestMessageHandler {
public:
    void onGetStatusResponse(const DRVCOMM::GetStatusResponse& r) override {
        if (r.sidetoneLevel > 100 || r.inputGain > 22 || r.outputVolume > 15)
            std::abort();
    }
    void onVolumeChange(uint16_t value) override {
        if (value > 1)
            std::abort();
    }
    // Tokens are dropped at once so that the packet pools never run dry.
    void receiveAudio(std::shared_ptr<AudioPacketToken> token) override {
        if (auto raw = std::dynamic_pointer_cast<RawAudioPacket>(token->packet)) {
            if (raw->data.buffer.size() < 256 || raw->data.buffer.size() > 24576)
                std::abort();
        } else if (auto adpcm = std::dynamic_pointer_cast<AdpcmAudioPacket>(token->packet)) {
            if (adpcm->data.buffer.size() < 68 || adpcm->data.buffer.size() > 204)
                std::abort();
        }
    }
    void send(std::shared_ptr<AudioPacketToken>) override {}
    void onTestMessage(uint8_t, uint8_t, const uint8_t* data, uint32_t length) override {
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < length; ++i)
            sum = sum + data[i]; // a read past the packet shows under the address sanitizer
    }
};

struct Harness {
    Harness() {
        channel = testsupport::SocketChannel::makePair(&peer);
        sink = std::make_shared<Sink>();
        session = std::make_unique<DRVCOMM>(channel, sink, sink, sink, sink, 0x0200, 2000, 10000, 10000, 9000,
                                            12, std::make_shared<DidaruzuDovodoro::NullLogger>(L"fuzz"));
        session->setLinkSupervisionDisabled(true);
        session->setTestMessageHandler(sink.get());
        event = std::make_shared<DidaruzuDovodoro::OSIL::Event>(true, false);
        reader = std::make_unique<DRVCOMM_Library::DRVCOMMReader>(session.get(), event);
    }
    int peer = -1;
    std::shared_ptr<testsupport::SocketChannel> channel;
    std::shared_ptr<Sink> sink;
    std::unique_ptr<DRVCOMM> session;
    std::shared_ptr<DidaruzuDovodoro::OSIL::Event> event;
    std::unique_ptr<DRVCOMM_Library::DRVCOMMReader> reader; // never started
};

Harness& harness() {
    static Harness* h = new Harness(); // lives for the process: the session's threads keep running
    return *h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<int16_t> samples = DRVCOMM_Library::decodeAdpcmBlock(data, size);
    if (samples.size() != DRVCOMM_Library::adpcmDecodedSampleCount(size))
        std::abort();
    if (size == 0)
        return 0;

    Harness& h = harness();
    DRVCOMM_Library::DRVCOMMReader& reader = *h.reader;
    reader.clearBuffer();
    const size_t chunk = 1 + data[0] % 64;
    // Heap copy sized exactly, so that a read past the input is caught.
    const std::vector<uint8_t> stream(data + 1, data + size);
    size_t at = 0;
    try {
        while (at < stream.size()) {
            const size_t n = std::min(chunk, stream.size() - at);
            const uint32_t before = reader.getFill();
            const size_t taken = reader.feed(stream.data() + at, n);
            if (reader.getFill() > DRVCOMM_Library::DRVCOMMReader::BUFFER_SIZE)
                std::abort();
            if (taken == 0 && before == reader.getFill())
                std::abort(); // neither took bytes nor made room: the walk is stuck
            at += taken;
        }
    } catch (const DRVCOMM_Library::DRVCOMMCorruptedProtocol&) {
    }
    return 0;
}
