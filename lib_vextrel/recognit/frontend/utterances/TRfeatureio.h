// Utterance files: the packed little-endian records of the five forms (".vq"/".vqa", ".uttCep",
// ".uttAC", ".uttRaw", ".raw"), their names and the training feature module that opens, reads,
// counts, writes and deletes them. Every file lies in the RAM location of the file-I/O interface.
#pragma once

#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RecogStatus.h"
#include "lib_vextrel/recognit/frontend/FRONTEND.h"

#include <stdint.h>
#include <stdio.h>

#include <memory>

#define UTTERANCE_VQ_MAGIC_NUMBER ((int16_t)-1)
#define UTTERANCE_CEPSTRA_MAGIC_NUMBER ((int16_t)-2)
#define UTTERANCE_AUTOCORRELATION_MAGIC_NUMBER ((int16_t)-3)
#define UTTERANCE_RAW_AUDIO_MAGIC_NUMBER ((int16_t)-4)
#define VQ_STREAM_COUNT 4

// Every caller builds names into buffers of this many characters.
#define TRAIN_UTTERANCE_FILE_NAME_LENGTH 745
// Directory prefixes are read into buffers of this many characters.
#define TRAIN_UTTERANCE_DIRECTORY_LENGTH 512
// Bytes of one stream of a VQ file's frame: three (index, weight) pairs.
inline constexpr uint32_t TRAIN_VQ_STREAM_BYTES = 6;

#define UTTERANCE_VQ_EXTENSION ".vq"
#define UTTERANCE_VQ_ADAPTING_EXTENSION ".vqa"
#define UTTERANCE_CEPSTRA_EXTENSION ".uttCep"
#define UTTERANCE_AC_EXTENSION ".uttAC"
#define UTTERANCE_RAW_AUDIO_EXTENSION ".uttRaw"
#define UTTERANCE_RAW_SAMPLES_EXTENSION ".raw"

#pragma pack(push, 1)
// The trailer of the VQ, cepstra and autocorrelation files and of the raw-audio file.
typedef struct UTTERANCE_TRAILER_STRUCT {
    float fPeak;         // largest noise-subtracted energy + gain deficit, dB (0 if none above 0)
    float fBackground;   // background energy + gain deficit of that frame, dB
    float fSoftwareGain; // of the last frame whose gain was known, dB
    uint16_t u16ClippedSum;
} UTTERANCE_TRAILER_STRUCT;

typedef struct UTTERANCE_VQ_HEADER_STRUCT {
    int16_t siVQMagicNumber; // UTTERANCE_VQ_MAGIC_NUMBER
    int16_t siVQStreams;     // VQ_STREAM_COUNT
} UTTERANCE_VQ_HEADER_STRUCT;
typedef FEVQ_FRAME UTTERANCE_VQ_FRAME;

typedef struct UTTERANCE_CEPSTRA_HEADER_STRUCT {
    int16_t siCepstraMagicNumber; // UTTERANCE_CEPSTRA_MAGIC_NUMBER
    int16_t aiMeanCepstra[FRONTEND_CEPSTRUM_DIMENSIONS];
} UTTERANCE_CEPSTRA_HEADER_STRUCT;
typedef FRONTEND_CEPSTRA_RECORD UTTERANCE_CEPSTRA_FRAME;

// Bytes 2-563: the utterance-start state of the front end for the first frame of the range.
typedef struct UTTERANCE_AUTOCORRELATION_HEADER_STRUCT {
    int16_t siAutoCorrelationMagicNumber; // UTTERANCE_AUTOCORRELATION_MAGIC_NUMBER
    FRONTEND_NORMALISATION_STATE state;
} UTTERANCE_AUTOCORRELATION_HEADER_STRUCT;
typedef RECOG::AcRecord UTTERANCE_AUTOCORRELATION_FRAME;

// Followed by dwNumSamples int16 samples, one flags byte per frame of the AC range, the trailer.
typedef struct UTTERANCE_RAW_AUDIO_HEADER_STRUCT {
    int16_t siRawAudioMagicNumber; // UTTERANCE_RAW_AUDIO_MAGIC_NUMBER
    FRONTEND_NORMALISATION_STATE state;
    uint32_t dwSampleRate; // 11025, 16000 or 22050
    uint32_t dwNumSamples;
    uint32_t dwLeadingRemainder; // 11025-Hz grid samples to drop after resampling
} UTTERANCE_RAW_AUDIO_HEADER_STRUCT;
#pragma pack(pop)

static_assert(sizeof(UTTERANCE_TRAILER_STRUCT) == 14, "utterance trailer is 14 bytes");
static_assert(sizeof(UTTERANCE_VQ_HEADER_STRUCT) == 4, "VQ header is 4 bytes");
static_assert(sizeof(UTTERANCE_VQ_FRAME) == 24, "VQ frame is 24 bytes");
static_assert(sizeof(UTTERANCE_CEPSTRA_HEADER_STRUCT) == 28, "cepstra header is 28 bytes");
static_assert(sizeof(UTTERANCE_CEPSTRA_FRAME) == 27, "cepstra frame is 27 bytes");
static_assert(sizeof(UTTERANCE_AUTOCORRELATION_HEADER_STRUCT) == 564, "AC header is 564 bytes");
static_assert(sizeof(UTTERANCE_AUTOCORRELATION_FRAME) == 37, "AC frame is 37 bytes");
static_assert(sizeof(UTTERANCE_RAW_AUDIO_HEADER_STRUCT) == 576, "raw-audio header is 576 bytes");

// The trailer is the utterance statistics of the copy, accumulated on top of its present values.
inline FRONTEND_UtteranceStats UTTERANCE_trailerToStats(const UTTERANCE_TRAILER_STRUCT& trailer) {
    return FRONTEND_UtteranceStats{trailer.fPeak, trailer.fBackground, trailer.fSoftwareGain,
                                   trailer.u16ClippedSum};
}
inline UTTERANCE_TRAILER_STRUCT UTTERANCE_statsToTrailer(const FRONTEND_UtteranceStats& stats) {
    return UTTERANCE_TRAILER_STRUCT{stats.fMaxNoiseSubtractedEnergy, stats.fBackgroundAtMax,
                                    stats.fSoftwareGain, stats.u16ClippedSamples};
}

// A VQ file read whole: frame count rows of stream count x 6 bytes (FEMATH_alloc2d).
typedef struct TRAIN_VQ_UTTERANCE {
    uint16_t u16NumFrames;
    uint16_t u16NumStreams;
    uint8_t** ppu8Frames;
    uint32_t dwPeak; // the trailer's floats as their bit patterns
    uint32_t dwBackground;
    uint32_t dwSoftwareGain;
    uint16_t u16ClippedSum;
} TRAIN_VQ_UTTERANCE;

// ---- names ----

// directory + encodeName("<a>_<b>_<repetition><extension>") into out, whose capacity *pLength
// gives (TRAIN_UTTERANCE_FILE_NAME_LENGTH); on success *pLength is the path's length. 1: a missing
// length, a or b, or an encoding failure; 5: no working memory; 6: the capacity is too small
// (*pLength: the length needed).
RECOG_STATUS TRAIN_buildUtteranceFileName(char* out, const char* a, const char* b, const char* extension,
                                          const char* directory, uint8_t repetition, uint32_t* pLength);
// In GreyFalcon_Train_VQfilePath, ".vqa" when adapting, else ".vq".
RECOG_STATUS TRAIN_buildVqFileName(char* out, const char* a, const char* b, uint8_t repetition,
                                   uint32_t* pLength, bool adapting);
// In GreyFalcon_Train_UtteranceFilePath.
RECOG_STATUS TRAIN_buildCepstraFileName(char* out, const char* a, const char* b, uint8_t repetition,
                                        uint32_t* pLength);
RECOG_STATUS TRAIN_buildAcFileName(char* out, const char* a, const char* b, uint8_t repetition,
                                   uint32_t* pLength);
RECOG_STATUS TRAIN_buildRawFileName(char* out, const char* a, const char* b, uint8_t repetition,
                                    uint32_t* pLength);

// ---- deleting (".vqa" and ".raw" files are not touched) ----

RECOG_STATUS TRAIN_deleteAllAcFiles(void);
RECOG_STATUS TRAIN_deleteAllCepstraFiles(void);
RECOG_STATUS TRAIN_deleteAllRawFiles(void);
RECOG_STATUS TRAIN_deleteAllVqFiles(void);

// ---- VQ files ----

// 3: cannot be opened; 4: short or damaged (the file is deleted).
RECOG_STATUS TRAIN_openVqUtteranceFile(const char* path, uint16_t* pNumFrames, uint16_t* pNumStreams,
                                       FILE** pHandle);
// 0 when a file was closed; the handle is cleared.
RECOG_STATUS TRAIN_closeVqUtteranceFile(FILE** pHandle);
RECOG_STATUS TRAIN_getVqUtteranceFrameCount(const char* path, uint32_t* pCount);
// Codeword indexes must lie below GreyFalcon_Codebook_Codewords (else 4, the file kept).
RECOG_STATUS TRAIN_readVqUtteranceFile(const char* path, TRAIN_VQ_UTTERANCE* pUtterance);
void TRAIN_freeVqUtterance(TRAIN_VQ_UTTERANCE* pUtterance);
// Created with the 4-byte header; the caller writes the 24-byte frames and the trailer, then
// commits the file.
RECOG_STATUS TRAIN_createVqUtteranceFile(const char* path,
                                         std::unique_ptr<Recognizer::RecognizerIncomingFile>* pFile);
RECOG_STATUS TRAIN_writeVqUtteranceTrailer(Recognizer::RecognizerIncomingFile* file,
                                           const UTTERANCE_TRAILER_STRUCT* pTrailer);

// A recorded file of the RAM location, readable by its owner only (0600), that takes its name
// when committed; null when it cannot be created.
std::unique_ptr<Recognizer::RecognizerIncomingFile> TRAIN_createPrivateUtteranceFile(const char* path);
