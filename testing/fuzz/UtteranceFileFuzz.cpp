// Utterance files of any bytes: the readers never read out of bounds nor allocate more than the
// bytes can hold. An image the builders accept is written back, piece by piece, as exactly the
// bytes it was parsed from (the raw-samples image less an odd last byte); a VQ file the training
// reader accepts has (length - 18) / 24 frames of four streams with indexes below the codebook's
// 32 codewords. The first byte picks the reader: 0 the image factory and the raw-samples parser,
// 1 the training VQ reader, 2 the file loader; the rest is the file.
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/frontend/utterances/RawAudioOnlyUtteranceBuilder.h"
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/frontend/utterances/UtteranceBuilder.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "testing/fuzz/RecognizerFuzzIO.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

std::shared_ptr<fuzzhost::FuzzFileIO> g_fileIO = std::make_shared<fuzzhost::FuzzFileIO>();

struct Setup {
    // Refused images raise assertions by design; their lines would only slow the run.
    Setup() {
        DidaruzuDovodoro::OSIL::setDebugOutputSink([](const std::wstring&) {});
    }
};

void check(bool condition) {
    if (!condition)
        abort();
}

std::vector<uint8_t> piecesOf(const RECOG::UtteranceBuilder& builder) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < builder.getPieceCount(); ++i) {
        const auto* piece = static_cast<const uint8_t*>(builder.getPiece(i));
        const uint32_t size = builder.getPieceSize(i);
        check(piece != nullptr || size == 0);
        if (size > 0)
            out.insert(out.end(), piece, piece + size);
    }
    check(builder.getPiece(builder.getPieceCount()) == nullptr);
    check(builder.getPieceSize(builder.getPieceCount()) == 0);
    return out;
}

void checkRoundTrip(const std::shared_ptr<RECOG::UtteranceBuilder>& builder,
                    const std::vector<uint8_t>& image) {
    if (!builder)
        return;
    check(builder->isComplete());
    check(piecesOf(*builder) == image);
}

void readVq(size_t length) {
    TRAIN_VQ_UTTERANCE utterance{};
    if (TRAIN_readVqUtteranceFile("fuzz.vq", &utterance) != RECOG_SUCCESS) {
        check(utterance.ppu8Frames == nullptr && utterance.u16NumFrames == 0);
        return;
    }
    check(utterance.u16NumStreams == VQ_STREAM_COUNT);
    check(utterance.u16NumFrames == (length - 18) / 24);
    for (uint32_t t = 0; t < utterance.u16NumFrames; ++t)
        for (uint32_t byte = 0; byte < 24u; byte += 2)
            check(utterance.ppu8Frames[t][byte] < 32);
    TRAIN_freeVqUtterance(&utterance);
}

} // namespace

// The engine's file interface is the fuzz input.
std::shared_ptr<Recognizer::RecognizerFileIOInterface> RECOG_getFileIO(void) {
    return g_fileIO;
}

// The front-end copies and offline computations the builders reach; the readers never call them.
bool FRONTEND_getUtteranceVQ(RECOG_INSTANCE*, uint32_t, uint32_t, std::vector<FEVQ_FRAME>&,
                             FRONTEND_UtteranceStats*) {
    abort();
}
bool FRONTEND_getUtteranceCepstra(RECOG_INSTANCE*, uint32_t, uint32_t, FRONTEND_UTTERANCE_STATE*,
                                  std::vector<FRONTEND_CEPSTRA_RECORD>&, FRONTEND_UtteranceStats*) {
    abort();
}
bool FRONTEND_getUtteranceAC(RECOG_INSTANCE*, uint32_t, uint32_t, FRONTEND_UTTERANCE_STATE*,
                             std::vector<RECOG::AcRecord>&, FRONTEND_UtteranceStats*) {
    abort();
}
bool FRONTEND_getUtteranceRawAudio(RECOG_INSTANCE*, uint32_t, uint32_t, FRONTEND_UTTERANCE_STATE*,
                                   std::vector<int16_t>&, std::vector<uint8_t>&, FRONTEND_UtteranceStats*) {
    abort();
}
bool FRONTEND_rawAudioToAC(const std::vector<int16_t>&, const std::vector<uint8_t>&, uint32_t, uint32_t,
                           std::vector<RECOG::AcRecord>&) {
    abort();
}
bool FRONTEND_acToCepstra(RECOG_INSTANCE*, const std::vector<RECOG::AcRecord>&,
                          const FRONTEND_UTTERANCE_STATE*, std::vector<FRONTEND_CEPSTRA_RECORD>&) {
    abort();
}
bool FRONTEND_cepstraToVQ(RECOG_INSTANCE*, const int16_t*, const std::vector<FRONTEND_CEPSTRA_RECORD>&,
                          std::vector<FEVQ_FRAME>&) {
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size == 0)
        return 0;
    const uint8_t mode = data[0] % 3;
    const std::vector<uint8_t> image(data + 1, data + size);
    g_fileIO->serve(image.data(), image.size());
    switch (mode) {
    case 0: {
        checkRoundTrip(RECOG::UtteranceBuilder::createUtteranceFromImage(image), image);
        RECOG::RawAudioOnlyUtteranceBuilder samples;
        check(samples.parse(image));
        std::vector<uint8_t> even(image.begin(), image.begin() + (long)(image.size() & ~size_t(1)));
        const auto* bytes = static_cast<const uint8_t*>(samples.getPiece(0));
        check(samples.getPieceSize(0) == even.size());
        check(even.empty() || memcmp(bytes, even.data(), even.size()) == 0);
        break;
    }
    case 1:
        readVq(image.size());
        break;
    default:
        checkRoundTrip(RECOG::UtteranceBuilder::loadUtteranceFile("fuzz.utt"), image);
        break;
    }
    g_fileIO->serve(nullptr, 0);
    return 0;
}
