// The training feature module: names of the utterance files, their deletion, the VQ file reader
// and writer.
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/dsp/FEMATH.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr const char* SOURCE = "TRfeatureio";
constexpr uint32_t VQ_FILE_OVERHEAD = sizeof(UTTERANCE_VQ_HEADER_STRUCT) + sizeof(UTTERANCE_TRAILER_STRUCT);
// Names longer than this need a working buffer from the heap.
constexpr size_t NAME_STACK_BUFFER = 512;

bool check(bool condition, const char* expression, int line) {
    return DidaruzuDovodoro::OSIL::OSIL_Check(condition, expression, SOURCE, line);
}

std::string readDirectory(uint32_t parameter) {
    char directory[TRAIN_UTTERANCE_DIRECTORY_LENGTH] = {};
    SYSPARAM_getString(parameter, directory, sizeof directory, false);
    return directory;
}

RECOG_STATUS deleteAll(uint32_t parameter, const char* pattern) {
    auto fileIO = RECOG_getFileIO();
    if (!fileIO)
        return RECOG_FAILURE;
    const std::string full = readDirectory(parameter) + pattern;
    return fileIO->deleteMatching(full.c_str(), false) ? RECOG_SUCCESS : RECOG_FAILURE;
}

// The damaged file goes; a literal path is removed as it stands (no wildcard matching).
RECOG_STATUS refuseVqFile(Recognizer::RecognizerFileIOInterface& fileIO, FILE* file, const char* path) {
    fileIO.close(file);
    fileIO.remove(path, false);
    return RECOG_FILE_READ_ERROR;
}

} // namespace

RECOG_STATUS TRAIN_buildUtteranceFileName(char* out, const char* a, const char* b, const char* extension,
                                          const char* directory, uint8_t repetition, uint32_t* pLength) {
    if (pLength == nullptr || a == nullptr || b == nullptr)
        return RECOG_FAILURE;
    auto fileIO = RECOG_getFileIO();
    if (!fileIO)
        return RECOG_FAILURE;
    if (extension == nullptr)
        extension = "";
    if (directory == nullptr)
        directory = "";

    const int nActualLength = snprintf(nullptr, 0, "%s_%s_%d%s", a, b, (int)repetition, extension);
    if (nActualLength < 0)
        return RECOG_FAILURE;
    char stackName[NAME_STACK_BUFFER + 1];
    std::unique_ptr<char[]> heapName;
    char* utf8DecodedVQFilename = stackName;
    if ((size_t)nActualLength > NAME_STACK_BUFFER) {
        heapName.reset(new (std::nothrow) char[(size_t)nActualLength + 1]);
        if (!heapName)
            return RECOG_OUT_OF_MEMORY;
        utf8DecodedVQFilename = heapName.get();
    }
    snprintf(utf8DecodedVQFilename, (size_t)nActualLength + 1, "%s_%s_%d%s", a, b, (int)repetition,
             extension);
    check(strlen(utf8DecodedVQFilename) == (size_t)nActualLength,
          "strlen(utf8DecodedVQFilename) == nActualLength", __LINE__);

    uint32_t encodedSize = 0;
    fileIO->encodeName(nullptr, utf8DecodedVQFilename, encodedSize);
    if (encodedSize == 0)
        return RECOG_FAILURE;
    std::vector<char> encoded(encodedSize, '\0');
    fileIO->encodeName(encoded.data(), utf8DecodedVQFilename, encodedSize);
    encoded.back() = '\0';
    const size_t encodedLength = strlen(encoded.data());
    // A name the interface cannot encode (too long for a file name) comes back empty.
    if (encodedSize == 0 || encodedSize > encoded.size() || encodedLength == 0)
        return RECOG_FAILURE;

    char destination[TRAIN_UTTERANCE_DIRECTORY_LENGTH + 1];
    strncpy(destination, directory, TRAIN_UTTERANCE_DIRECTORY_LENGTH);
    destination[TRAIN_UTTERANCE_DIRECTORY_LENGTH] = '\0';
    const char* destLastCharPtr = destination + strlen(destination);
    check(*destLastCharPtr == '\0', "*destLastCharPtr == '\\0'", __LINE__);
    const size_t directoryLength = strlen(destination);

    const size_t needed = directoryLength + encodedLength + 1;
    if (out == nullptr || needed > *pLength) {
        *pLength = (uint32_t)needed;
        return RECOG_NAME_TOO_LONG;
    }
    memcpy(out, destination, directoryLength);
    memcpy(out + directoryLength, encoded.data(), encodedLength + 1);
    *pLength = (uint32_t)(needed - 1);
    return RECOG_SUCCESS;
}

RECOG_STATUS TRAIN_buildVqFileName(char* out, const char* a, const char* b, uint8_t repetition,
                                   uint32_t* pLength, bool adapting) {
    const std::string directory = readDirectory(SysParamString::GreyFalcon_Train_VQfilePath);
    return TRAIN_buildUtteranceFileName(out, a, b,
                                        adapting ? UTTERANCE_VQ_ADAPTING_EXTENSION : UTTERANCE_VQ_EXTENSION,
                                        directory.c_str(), repetition, pLength);
}

RECOG_STATUS TRAIN_buildCepstraFileName(char* out, const char* a, const char* b, uint8_t repetition,
                                        uint32_t* pLength) {
    const std::string directory = readDirectory(SysParamString::GreyFalcon_Train_UtteranceFilePath);
    return TRAIN_buildUtteranceFileName(out, a, b, UTTERANCE_CEPSTRA_EXTENSION, directory.c_str(), repetition,
                                        pLength);
}

RECOG_STATUS TRAIN_buildAcFileName(char* out, const char* a, const char* b, uint8_t repetition,
                                   uint32_t* pLength) {
    const std::string directory = readDirectory(SysParamString::GreyFalcon_Train_UtteranceFilePath);
    return TRAIN_buildUtteranceFileName(out, a, b, UTTERANCE_AC_EXTENSION, directory.c_str(), repetition,
                                        pLength);
}

RECOG_STATUS TRAIN_buildRawFileName(char* out, const char* a, const char* b, uint8_t repetition,
                                    uint32_t* pLength) {
    const std::string directory = readDirectory(SysParamString::GreyFalcon_Train_UtteranceFilePath);
    return TRAIN_buildUtteranceFileName(out, a, b, UTTERANCE_RAW_AUDIO_EXTENSION, directory.c_str(),
                                        repetition, pLength);
}

RECOG_STATUS TRAIN_deleteAllAcFiles(void) {
    return deleteAll(SysParamString::GreyFalcon_Train_UtteranceFilePath, "*" UTTERANCE_AC_EXTENSION);
}

RECOG_STATUS TRAIN_deleteAllCepstraFiles(void) {
    return deleteAll(SysParamString::GreyFalcon_Train_UtteranceFilePath, "*" UTTERANCE_CEPSTRA_EXTENSION);
}

RECOG_STATUS TRAIN_deleteAllRawFiles(void) {
    return deleteAll(SysParamString::GreyFalcon_Train_UtteranceFilePath, "*" UTTERANCE_RAW_AUDIO_EXTENSION);
}

RECOG_STATUS TRAIN_deleteAllVqFiles(void) {
    return deleteAll(SysParamString::GreyFalcon_Train_VQfilePath, "*" UTTERANCE_VQ_EXTENSION);
}

std::unique_ptr<Recognizer::RecognizerIncomingFile> TRAIN_createPrivateUtteranceFile(const char* path) {
    auto fileIO = RECOG_getFileIO();
    if (!fileIO || path == nullptr)
        return nullptr;
    // Recordings of the operator's voice.
    return fileIO->createIncoming(path, S_IRUSR | S_IWUSR, false);
}

RECOG_STATUS TRAIN_openVqUtteranceFile(const char* path, uint16_t* pNumFrames, uint16_t* pNumStreams,
                                       FILE** pHandle) {
    if (pHandle != nullptr)
        *pHandle = nullptr;
    auto fileIO = RECOG_getFileIO();
    if (!fileIO || path == nullptr || pHandle == nullptr)
        return RECOG_FILE_OPEN_ERROR;
    FILE* file = fileIO->open(path, "rb", false);
    if (file == nullptr)
        return RECOG_FILE_OPEN_ERROR;

    UTTERANCE_VQ_HEADER_STRUCT header{};
    uint32_t got = 0;
    if (!fileIO->read(file, &header, sizeof header, got) ||
        header.siVQMagicNumber != UTTERANCE_VQ_MAGIC_NUMBER || header.siVQStreams != VQ_STREAM_COUNT)
        return refuseVqFile(*fileIO, file, path);
    const uint32_t lFileLen = fileIO->getSize(path, false);
    if (lFileLen < VQ_FILE_OVERHEAD || (lFileLen - VQ_FILE_OVERHEAD) % TRAIN_VQ_STREAM_BYTES != 0 ||
        ((lFileLen - VQ_FILE_OVERHEAD) / TRAIN_VQ_STREAM_BYTES) % (uint32_t)header.siVQStreams != 0)
        return refuseVqFile(*fileIO, file, path);
    const uint32_t frames =
        (lFileLen - VQ_FILE_OVERHEAD) / TRAIN_VQ_STREAM_BYTES / (uint32_t)header.siVQStreams;
    // A count beyond the 16-bit field would be read back cut short.
    if (!check(frames <= INT16_MAX, "lFileLen <= _I16_MAX", __LINE__))
        return refuseVqFile(*fileIO, file, path);
    if (pNumFrames != nullptr)
        *pNumFrames = (uint16_t)frames;
    if (pNumStreams != nullptr)
        *pNumStreams = (uint16_t)header.siVQStreams;
    *pHandle = file;
    return RECOG_SUCCESS;
}

RECOG_STATUS TRAIN_closeVqUtteranceFile(FILE** pHandle) {
    if (pHandle == nullptr)
        return RECOG_FAILURE;
    FILE* file = *pHandle;
    *pHandle = nullptr;
    if (file == nullptr)
        return RECOG_FAILURE;
    auto fileIO = RECOG_getFileIO();
    const bool closed = fileIO ? fileIO->close(file) : fclose(file) == 0;
    return closed ? RECOG_SUCCESS : RECOG_FAILURE;
}

RECOG_STATUS TRAIN_getVqUtteranceFrameCount(const char* path, uint32_t* pCount) {
    uint16_t frames = 0;
    uint16_t streams = 0;
    FILE* fp = nullptr;
    const RECOG_STATUS status = TRAIN_openVqUtteranceFile(path, &frames, &streams, &fp);
    if (status == RECOG_SUCCESS) {
        check(fp != NULL, "fp != NULL", __LINE__);
        TRAIN_closeVqUtteranceFile(&fp);
    } else {
        check(fp == NULL, "fp == NULL", __LINE__);
        frames = 0;
    }
    if (pCount != nullptr)
        *pCount = frames;
    return status;
}

void TRAIN_freeVqUtterance(TRAIN_VQ_UTTERANCE* pUtterance) {
    if (pUtterance == nullptr)
        return;
    if (pUtterance->ppu8Frames != nullptr)
        FEMATH_free2d((void**)pUtterance->ppu8Frames);
    pUtterance->ppu8Frames = nullptr;
    pUtterance->u16NumFrames = 0;
    pUtterance->u16NumStreams = 0;
}

RECOG_STATUS TRAIN_readVqUtteranceFile(const char* path, TRAIN_VQ_UTTERANCE* pfInput) {
    if (!check(pfInput != NULL, "pfInput != NULL", __LINE__))
        return RECOG_FAILURE;
    *pfInput = TRAIN_VQ_UTTERANCE{};
    FILE* file = nullptr;
    uint16_t frames = 0;
    uint16_t streams = 0;
    RECOG_STATUS status = TRAIN_openVqUtteranceFile(path, &frames, &streams, &file);
    if (status != RECOG_SUCCESS)
        return status;
    auto fileIO = RECOG_getFileIO();
    const size_t rowBytes = (size_t)streams * TRAIN_VQ_STREAM_BYTES;

    pfInput->u16NumFrames = frames;
    pfInput->u16NumStreams = streams;
    pfInput->ppu8Frames = (uint8_t**)FEMATH_alloc2d(frames, rowBytes, 1);
    if (pfInput->ppu8Frames == nullptr && frames > 0)
        status = RECOG_OUT_OF_MEMORY;
    // The rows are one block: the frames are read in one go.
    uint32_t got = 0;
    if (status == RECOG_SUCCESS && frames > 0 &&
        !fileIO->read(file, pfInput->ppu8Frames[0], (uint32_t)(frames * rowBytes), got))
        status = RECOG_FILE_READ_ERROR;
    UTTERANCE_TRAILER_STRUCT trailer{};
    if (status == RECOG_SUCCESS && !fileIO->read(file, &trailer, sizeof trailer, got))
        status = RECOG_FILE_READ_ERROR;
    if (status == RECOG_SUCCESS) {
        memcpy(&pfInput->dwPeak, &trailer.fPeak, sizeof(uint32_t));
        memcpy(&pfInput->dwBackground, &trailer.fBackground, sizeof(uint32_t));
        memcpy(&pfInput->dwSoftwareGain, &trailer.fSoftwareGain, sizeof(uint32_t));
        pfInput->u16ClippedSum = trailer.u16ClippedSum;
        int codewords = 32;
        SYSPARAM_getInt(SysParamInt::GreyFalcon_Codebook_Codewords, &codewords, false);
        for (uint32_t t = 0; t < frames && status == RECOG_SUCCESS; ++t) {
            for (uint32_t byte = 0; byte < rowBytes; byte += 2) {
                const int index = (int8_t)pfInput->ppu8Frames[t][byte];
                if (index < 0 || index >= codewords) {
                    FLDBUG_printfA("Illegal VQ index read: {}\n", index);
                    status = RECOG_FILE_READ_ERROR;
                    break;
                }
            }
        }
    }
    TRAIN_closeVqUtteranceFile(&file);
    if (status != RECOG_SUCCESS)
        TRAIN_freeVqUtterance(pfInput);
    return status;
}

RECOG_STATUS TRAIN_createVqUtteranceFile(const char* path,
                                         std::unique_ptr<Recognizer::RecognizerIncomingFile>* pFile) {
    if (pFile == nullptr)
        return RECOG_FAILURE;
    pFile->reset();
    std::unique_ptr<Recognizer::RecognizerIncomingFile> file = TRAIN_createPrivateUtteranceFile(path);
    const UTTERANCE_VQ_HEADER_STRUCT header{UTTERANCE_VQ_MAGIC_NUMBER, VQ_STREAM_COUNT};
    if (!file || !file->write(&header, sizeof header))
        return RECOG_FAILURE;
    *pFile = std::move(file);
    return RECOG_SUCCESS;
}

RECOG_STATUS TRAIN_writeVqUtteranceTrailer(Recognizer::RecognizerIncomingFile* file,
                                           const UTTERANCE_TRAILER_STRUCT* pTrailer) {
    if (file == nullptr || pTrailer == nullptr)
        return RECOG_FAILURE;
    return file->write(pTrailer, sizeof *pTrailer) ? RECOG_SUCCESS : RECOG_FAILURE;
}
