// Transcribed word models over a text-to-phoneme service whose transcriptions and phoneme-model
// images are any bytes: the image reader never reads out of bounds, and every word model built
// holds the states of its phoneme models, each state with the costs its codeword counts promise,
// and goes with its phoneme list without leaks. Input: a flag byte (bit 0: one transcription
// through the trainer's call; bit 1: each image's last two bytes become the checksum of its
// record, so that changed fields get past the checksum), the number of transcriptions, each as a
// unit count and unit bytes, then images, each a 32-bit little-endian length and its bytes. The context-free
// unit (codeword counts) has image 0, unit u image u + 1; unit 0 is the silence unit.
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/models/MODEL.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t SILENCE_UNIT = 0;
constexpr uint32_t MAX_TRANSCRIPTIONS = 4;
constexpr uint32_t MAX_UNITS = 16;
constexpr uint32_t MAX_IMAGES = 16;
const char* const WORD = "word";

void check(bool condition) {
    if (!condition)
        abort();
}

struct Service {
    std::vector<std::vector<uint32_t>> transcriptions;
    std::vector<std::vector<uint8_t>> images;
    uint32_t outstanding = 0; // transcription lists handed out and not yet freed

    const std::vector<uint8_t>* image(uint32_t unit) const {
        const size_t index = unit == MODEL_NO_UNIT ? 0 : size_t(unit) + 1;
        return index < images.size() ? &images[index] : nullptr;
    }
};

Service g_service;

MODEL_PHONEME_SERVICE phonemeService() {
    MODEL_PHONEME_SERVICE s{};
    s.context = &g_service;
    s.getTranscriptions = [](void* c, const char*, uint32_t maxCount, MODEL_TRANSCRIPTION** out,
                             uint32_t* count) {
        auto& self = *static_cast<Service*>(c);
        const uint32_t n = std::min<uint32_t>(maxCount, uint32_t(self.transcriptions.size()));
        if (n == 0)
            return false;
        *out = new MODEL_TRANSCRIPTION[n];
        for (uint32_t i = 0; i < n; ++i) {
            const auto& units = self.transcriptions[i];
            (*out)[i].u32Count = uint32_t(units.size());
            (*out)[i].pUnits = new uint32_t[units.size() + 1];
            std::copy(units.begin(), units.end(), (*out)[i].pUnits);
        }
        *count = n;
        ++self.outstanding;
        return true;
    };
    s.freeTranscriptions = [](void* c, MODEL_TRANSCRIPTION* t, uint32_t count) {
        auto& self = *static_cast<Service*>(c);
        for (uint32_t i = 0; i < count; ++i)
            delete[] t[i].pUnits;
        delete[] t;
        --self.outstanding;
    };
    s.isSilenceUnit = [](void*, uint32_t unit) { return unit == SILENCE_UNIT; };
    s.getModelName = [](void*, uint32_t l, uint32_t u, uint32_t r, char* name, uint32_t size) {
        snprintf(name, size, "p%d(%d,%d)", int(u), int(l), int(r));
        return true;
    };
    s.getDataSize = [](void* c, uint32_t, uint32_t u, uint32_t, uint32_t* size) {
        const auto* image = static_cast<Service*>(c)->image(u);
        if (!image)
            return false;
        *size = uint32_t(image->size());
        return true;
    };
    s.getData = [](void* c, uint32_t, uint32_t u, uint32_t, void* buffer, uint32_t size) {
        const auto* image = static_cast<Service*>(c)->image(u);
        if (!image || size != image->size())
            return false;
        memcpy(buffer, image->data(), size);
        return true;
    };
    return s;
}

struct Setup {
    Setup() {
        LOGMATH_initTables();
        DidaruzuDovodoro::OSIL::setDebugOutputSink([](const std::wstring&) {});
        const MODEL_PHONEME_SERVICE service = phonemeService();
        MODEL_setPhonemeService(&service);
    }
};

// Reads the input front to back; past the end every byte is 0.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    size_t left() const { return size - pos; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
};

void parse(const uint8_t* data, size_t size, bool checksums, Service& service) {
    service.transcriptions.clear();
    service.images.clear();
    Input in{data, size};
    const uint32_t count = in.byte() % (MAX_TRANSCRIPTIONS + 1);
    for (uint32_t t = 0; t < count; ++t) {
        std::vector<uint32_t> units(in.byte() % (MAX_UNITS + 1));
        for (uint32_t& unit : units) {
            const uint8_t b = in.byte();
            unit = b == 0xFF ? MODEL_NO_UNIT : b;
        }
        service.transcriptions.push_back(std::move(units));
    }
    while (in.left() >= 4 && service.images.size() < MAX_IMAGES) {
        uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= uint32_t(in.byte()) << (8 * i);
        if (length > in.left())
            length = uint32_t(in.left());
        std::vector<uint8_t> image(in.data + in.pos, in.data + in.pos + length);
        in.pos += length;
        if (checksums && length >= MODEL_FILE_HEADER_SIZE + 2) {
            const uint16_t crc = MODEL_recordChecksum(image.data() + MODEL_FILE_HEADER_SIZE,
                                                      length - MODEL_FILE_HEADER_SIZE - 2);
            image[length - 2] = uint8_t(crc);
            image[length - 1] = uint8_t(crc >> 8);
        }
        service.images.push_back(std::move(image));
    }
}

// A built word: its states are its phoneme models' states, in order, and every state holds the
// costs of the word's codeword counts (what the search reads).
void checkWord(const MODEL_WORD_MODEL* word, const uint32_t counts[MODEL_NUM_STREAMS]) {
    check(word != nullptr && strcmp(word->utf8PhoneticUnit, WORD) == 0);
    check(word->eModelCreationType == MODEL_CREATION_PSI && word->pPhonemeModels != nullptr);
    uint32_t states = 0;
    for (uint32_t i = 0; i < word->pPhonemeModels->u32Count; ++i) {
        const MODEL_WORD_MODEL* phoneme = word->pPhonemeModels->items[i];
        check(phoneme != nullptr && phoneme->dwReferenceCount >= 2);
        for (uint32_t j = 0; j < phoneme->dwNumStates; ++j)
            check(word->paDistributions[states + j] == phoneme->paDistributions[j]);
        states += phoneme->dwNumStates;
    }
    check(states == word->dwNumStates);
    // Kept, so that the reads are made.
    static volatile uint32_t sum;
    for (uint32_t s = 0; s < word->dwNumStates; ++s) {
        const MODEL_STATE_ENTRY* entry = word->paDistributions[s];
        check(entry != nullptr && word->paRawDistributions[s] != nullptr);
        for (uint32_t stream = 0; stream < MODEL_NUM_STREAMS; ++stream) {
            check(word->adwNumCodewords[stream] == counts[stream]);
            for (uint32_t k = 0; k < counts[stream]; ++k)
                sum = sum + entry->apStream[stream][k] + word->paRawDistributions[s]->apStream[stream][k];
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size == 0)
        return 0;
    parse(data + 1, size - 1, (data[0] & 0x02) != 0, g_service);
    MODEL_LIST* phonemes = MODEL_createList(0);
    check(phonemes != nullptr);
    uint32_t counts[MODEL_NUM_STREAMS] = {};
    const bool haveCounts = MODEL_getPhonemeCodewordCounts(phonemes, counts) == RECOG_SUCCESS;
    // Twice over one phoneme list: the second time every phoneme model is found again.
    for (int round = 0; round < 2; ++round) {
        if (data[0] & 0x01) {
            MODEL_WORD_MODEL* word = nullptr;
            if (MODEL_transcribeWordSingle(phonemes, WORD, &word) == RECOG_SUCCESS) {
                check(haveCounts);
                checkWord(word, counts);
            }
            MODEL_destroyModel(word);
        } else {
            MODEL_LIST* words = nullptr;
            if (MODEL_transcribeWord(phonemes, WORD, &words) == RECOG_SUCCESS) {
                check(haveCounts && words->u32Count > 0 && words->u32Count <= 3);
                for (uint32_t i = 0; i < words->u32Count; ++i)
                    checkWord(words->items[i], counts);
            }
            MODEL_destroyList(words);
        }
        check(g_service.outstanding == 0);
    }
    // Only the list's references are left.
    for (uint32_t i = 0; i < phonemes->u32Count; ++i)
        check(phonemes->items[i]->dwReferenceCount == 1);
    MODEL_releaseListReferences(phonemes);
    MODEL_destroyList(phonemes);
    return 0;
}
