// Model file sets: the files kept in memory, the set file that commits them (its bytes are made
// and read beside the model files' own, in MODELFILE.cpp) and its completion.
#include "lib_vextrel/recognit/models/MODELSET.h"

#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/models/ModelInternal.h"

#include <string.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

struct MODEL_FILE_SET {
    std::vector<Vextrel::Recog::ModelSetFile> files;
};

namespace {

using Vextrel::Recog::ModelSetFile;

void put(MODEL_FILE_SET* set, std::string name, std::vector<uint8_t> bytes) {
    for (ModelSetFile& file : set->files)
        if (file.name == name) {
            file.bytes = std::move(bytes);
            return;
        }
    set->files.push_back({std::move(name), std::move(bytes)});
}

bool readSetFile(Recognizer::RecognizerFileIOInterface& io, std::vector<uint8_t>& bytes) {
    FILE* stream = io.open(MODEL_FILE_SET_NAME, "rb", true);
    if (stream == nullptr)
        return false;
    Vextrel::Recog::readRestOfStream(io, stream, bytes);
    const bool complete = ferror(stream) == 0;
    io.close(stream);
    return complete;
}

// Each file of the set in its place, in order; false at the first that fails.
bool replaceAll(Recognizer::RecognizerFileIOInterface& io, const MODEL_FILE_SET& set) {
    for (const ModelSetFile& file : set.files)
        if (!io.replace(file.name.c_str(), file.bytes.data(), static_cast<uint32_t>(file.bytes.size()),
                        true)) {
            FLDBUG_printfA("MODEL: cannot replace the model file '{}' of the new model set\n", file.name);
            return false;
        }
    return true;
}

} // namespace

MODEL_FILE_SET* MODEL_createFileSet(void) {
    return new (std::nothrow) MODEL_FILE_SET();
}

void MODEL_destroyFileSet(MODEL_FILE_SET* set) {
    delete set;
}

RECOG_STATUS MODEL_addModelFile(MODEL_FILE_SET* set, const char* fileName, const uint32_t* codebookTimestamp,
                                MODEL_WORD_MODEL* model, bool freeIndexes) {
    if (set == nullptr)
        return RECOG_FAILURE;
    std::vector<uint8_t> image;
    bool silence = false;
    const RECOG_STATUS built =
        Vextrel::Recog::modelFileImage(fileName, codebookTimestamp, model, freeIndexes, image, silence);
    if (built != RECOG_SUCCESS || silence)
        return built;
    try {
        put(set, fileName, std::move(image));
    } catch (const std::bad_alloc&) {
        return RECOG_OUT_OF_MEMORY;
    }
    return RECOG_SUCCESS;
}

RECOG_STATUS MODEL_moveFileSet(MODEL_FILE_SET* set, MODEL_FILE_SET* from) {
    if (set == nullptr || from == nullptr)
        return RECOG_FAILURE;
    try {
        for (ModelSetFile& file : from->files)
            put(set, std::move(file.name), std::move(file.bytes));
    } catch (const std::bad_alloc&) {
        return RECOG_OUT_OF_MEMORY;
    }
    from->files.clear();
    return RECOG_SUCCESS;
}

uint32_t MODEL_getFileSetCount(const MODEL_FILE_SET* set) {
    return set != nullptr ? static_cast<uint32_t>(set->files.size()) : 0;
}

RECOG_STATUS MODEL_commitFileSet(MODEL_FILE_SET* set) {
    if (set == nullptr)
        return RECOG_FAILURE;
    const auto io = MODEL_getFileIO();
    if (!io)
        return RECOG_FAILURE;
    // An older set goes in first, so that this one is not overwritten by it at the next start.
    const RECOG_STATUS earlier = MODEL_completeFileSet(io.get());
    if (earlier == RECOG_FAILURE)
        return earlier;
    if (set->files.empty())
        return RECOG_SUCCESS;
    if (set->files.size() == 1) {
        if (!replaceAll(*io, *set))
            return RECOG_FAILURE;
        set->files.clear();
        return RECOG_SUCCESS;
    }
    std::vector<uint8_t> encoded;
    try {
        encoded = Vextrel::Recog::encodeModelFileSet(set->files);
    } catch (const std::bad_alloc&) {
        return RECOG_OUT_OF_MEMORY;
    }
    if (!io->replace(MODEL_FILE_SET_NAME, encoded.data(), static_cast<uint32_t>(encoded.size()), true)) {
        FLDBUG_printfA("MODEL: cannot write the model set file '{}'; the old models stay\n",
                       MODEL_FILE_SET_NAME);
        return RECOG_FAILURE;
    }
    // Committed: a failure from here on leaves the set file for the next start to finish.
    if (!replaceAll(*io, *set))
        return RECOG_FAILURE;
    set->files.clear();
    io->remove(MODEL_FILE_SET_NAME, true);
    return RECOG_SUCCESS;
}

RECOG_STATUS MODEL_completeFileSet(Recognizer::RecognizerFileIOInterface* io) {
    std::shared_ptr<Recognizer::RecognizerFileIOInterface> own;
    if (io == nullptr) {
        own = MODEL_getFileIO();
        io = own.get();
    }
    if (io == nullptr)
        return RECOG_SUCCESS;
    // A start finds no set file when the cut came before the commit, but it may find the set
    // file's temporary: its writer is gone, and nothing else would remove it.
    io->removeDeadWritersFiles(true);
    if (!io->exists(MODEL_FILE_SET_NAME, true))
        return RECOG_SUCCESS;
    std::vector<uint8_t> bytes;
    MODEL_FILE_SET set;
    bool readable = false;
    try {
        readable = readSetFile(*io, bytes) && Vextrel::Recog::decodeModelFileSet(bytes, set.files);
    } catch (const std::bad_alloc&) {
        return RECOG_OUT_OF_MEMORY;
    }
    if (!readable) {
        FLDBUG_printfA("MODEL: the model set file '{}' is unreadable and was removed; the models of its "
                       "training may be incomplete\n",
                       MODEL_FILE_SET_NAME);
        io->remove(MODEL_FILE_SET_NAME, true);
        return RECOG_FILE_READ_ERROR;
    }
    FLDBUG_printfA("MODEL: completing the model set of an interrupted training ({} files)\n",
                   set.files.size());
    if (!replaceAll(*io, set)) {
        FLDBUG_printfA("MODEL: the model set of an interrupted training could not be completed; it stays in "
                       "'{}'\n",
                       MODEL_FILE_SET_NAME);
        return RECOG_FAILURE;
    }
    io->remove(MODEL_FILE_SET_NAME, true);
    return RECOG_SUCCESS;
}
