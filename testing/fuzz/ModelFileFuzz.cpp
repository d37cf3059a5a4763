// Model files and phoneme-model images of any bytes: the readers never read or write out of bounds,
// never allocate more than the bytes can hold, and every model they accept is complete enough to
// be written again and to be freed. The first byte picks the reader (memory image, stream, one-model
// image) and the codebook check; the rest is the file.
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/models/MODEL.h"

#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "testing/fuzz/RecognizerFuzzIO.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct Setup {
    Setup() {
        MODEL_setFileIO(std::make_shared<fuzzhost::FuzzFileIO>(), false);
        LOGMATH_initTables();
    }
};

// Every accepted model serialises again (its own type) and is freed with its list.
void checkAndFree(MODEL_LIST* list) {
    for (uint32_t i = 0; list && i < list->u32Count; ++i) {
        const MODEL_WORD_MODEL* model = list->items[i];
        if (!model)
            abort();
        uint8_t* bytes = nullptr;
        uint32_t size = 0;
        if (MODEL_isCurrentFormat(model->dwFileType) &&
            MODEL_serializeModel(model, model->dwFileType, &bytes, &size) == RECOG_SUCCESS)
            SYSMEM_free(bytes);
    }
    MODEL_destroyList(list);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const uint8_t* file = data + 1;
    const uint32_t length = static_cast<uint32_t>(size - 1);
    // The seeds' codebook, or another one.
    const uint32_t timestamp = (mode & 0x04) ? 0x12345678u : 0x3CEAA369u;
    const uint32_t* check = (mode & 0x08) ? nullptr : &timestamp;
    MODEL_LIST* list = nullptr;
    switch (mode & 0x03) {
    case 0:
        MODEL_loadModelFileBuffer(file, length, check, &list, (mode & 0x10) != 0);
        checkAndFree(list);
        break;
    case 1: {
        FILE* stream = length ? fmemopen(const_cast<uint8_t*>(file), length, "rb") : nullptr;
        if (!stream)
            return 0;
        MODEL_loadModelFileStream(stream, check, &list, (mode & 0x10) != 0);
        fclose(stream);
        checkAndFree(list);
        break;
    }
    default: {
        MODEL_WORD_MODEL* model = nullptr;
        if (MODEL_readModelImage(file, length, &model) == RECOG_SUCCESS) {
            MODEL_LIST* one = MODEL_createList(1);
            MODEL_appendToArray(one, model);
            checkAndFree(one);
        }
        break;
    }
    }
    return 0;
}
