// Vector quantisation of the front end: the four-stream codebook and its file, the VQ observation
// (three nearest codewords per stream with weights), the silence histogram and the ring of silence
// PDFs built from background frames, and the removal of a uniform floor from model PDFs.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/recognit/base/RecogStatus.h"

#include <stdio.h>

struct RECOG_INSTANCE;
namespace Recognizer {
class RecognizerFileIOInterface;
}

#define FEVQ_CODEBOOK_MAGIC 0xA112A112u
#define FEVQ_NUM_STREAMS 4
#define NUM_VQS_PER_FRAME 3
// Codewords per stream a codebook may hold (the word models' limit).
#define FEVQ_MAX_CODEWORDS 32
#define FEVQ_CEPSTRUM_DIMENSIONS 13
// Dimension of each stream, stream 0 first.
#define FEVQ_STREAM0_DIMENSION 13
#define FEVQ_STREAM1_DIMENSION 26
#define FEVQ_STREAM2_DIMENSION 13
#define FEVQ_STREAM3_DIMENSION 4
#define FEVQ_MAX_DIMENSION 26
#define FEVQ_CODEBOOK_HEADER_BYTES 16
#define FEVQ_CODEBOOK_FILE_NAME_BYTES 1028
#define FEVQ_SILENCE_PDF_RING_SIZE 7
// Smallest stored PDF value (probability 10^-5): costs are kept in [0, FEVQ_PDF_MAX_COST].
#define FEVQ_PDF_FLOOR (-65420)
#define FEVQ_PDF_MAX_COST 65420

extern const uint32_t FEVQ_aStreamDimensions[FEVQ_NUM_STREAMS];

// One model state's four cost arrays, one per stream (the stream's codeword count each).
struct MODEL_STATE_ENTRY {
    uint16_t* apStream[FEVQ_NUM_STREAMS];
};

// One stream of a loaded codebook.
typedef struct FEVQ_STREAM {
    uint32_t dwNumCodewords;
    float** ppfCodewords;     // dwNumCodewords x dwDimension (FEMATH_alloc2d)
    int32_t** ppiCodewords;   // same shape: trunc(8 * float value)
    int32_t* piCodewordCount; // dwNumCodewords entries, zero-filled
    uint32_t dwDimension;
    // The integer codewords again as 16 bits, each row zero-padded to dwPackedStride (a multiple
    // of 8) elements, for the vector distance; null when a value leaves -16383..16383.
    int16_t* pi16PackedCodewords;
    uint32_t dwPackedStride;
    uint32_t dwPackedMagnitude; // the largest |value| of the packed codewords
} FEVQ_STREAM;

typedef struct FEVQ_CODEBOOK {
    uint32_t dwTimestamp;    // models carry it and are compared with it
    uint32_t dwNumCodewords; // the same for every stream
    uint32_t dwNumStreams;   // 4
    FEVQ_STREAM* pStreams;   // null while no codebook is loaded
} FEVQ_CODEBOOK;

// One pair of the VQ observation: the codeword index and its weight (1..255).
typedef struct FEVQ_PAIR {
    int8_t s8Codeword;
    uint8_t u8Weight;
} FEVQ_PAIR;

// The VQ observation of one frame: byte 6s + 2r is the index of the r-th nearest codeword of
// stream s, byte 6s + 2r + 1 its weight; rank 0 is the nearest.
typedef struct FEVQ_FRAME {
    FEVQ_PAIR aStream[FEVQ_NUM_STREAMS][NUM_VQS_PER_FRAME];
} FEVQ_FRAME;
static_assert(sizeof(FEVQ_FRAME) == 24, "the VQ observation is 24 bytes");

// Settings applied while a codebook is loaded.
typedef struct FEVQ_LOAD_OPTIONS {
    bool bShortTermDeltaEnable; // off: stream 1 elements 0..12 and stream 3 element 1 are zeroed
    bool bLongTermDeltaEnable;  // off: stream 1 elements 13..25 and stream 3 element 3
    bool bDeltaDeltaEnable;     // off: stream 2 and stream 3 element 2
    float fSpreadingFactor;     // stream 3's float codewords are scaled by it for the integers
} FEVQ_LOAD_OPTIONS;

// Silence histogram: rank-weighted codeword counts of background frames.
typedef struct FEVQ_SILENCE_HISTOGRAM {
    uint32_t dwNumFramesToUpdateModel;
    uint32_t dwNumFramesInHistogram;
    uint32_t adwNumCodewords[FEVQ_NUM_STREAMS];
    float afRankWeight[NUM_VQS_PER_FRAME]; // 0.65, 0.25, 0.1
    float fTotalWeight;                    // their sum
    int32_t s32LogHistogramMass;
    float* apfCounts[FEVQ_NUM_STREAMS]; // one entry per codeword; null until initialised
} FEVQ_SILENCE_HISTOGRAM;

// One silence PDF: per stream the negated integer log probability of each codeword (the layout
// of a word model state's stream PDFs).
typedef struct FEVQ_SILENCE_PDF {
    uint32_t adwNumCodewords[FEVQ_NUM_STREAMS];
    uint16_t au16Cost[FEVQ_NUM_STREAMS][FEVQ_MAX_CODEWORDS];
} FEVQ_SILENCE_PDF;

// The ring of silence PDFs; lock guards index and slots (writers and readers take it).
typedef struct FEVQ_SILENCE_PDF_RING {
    DidaruzuDovodoro::OSIL::Mutex lock;
    uint16_t ui16Index; // current slot, 0..6
    FEVQ_SILENCE_PDF aPdf[FEVQ_SILENCE_PDF_RING_SIZE];
} FEVQ_SILENCE_PDF_RING;

// ---- codebook ----

// Reads a codebook from the bytes of a codebook file. 0 success; 1 bad argument, bad or truncated
// file (no codebook is left); 5 out of memory. The codebook must not be loaded.
RECOG_STATUS FEVQ_parseCodebook(FEVQ_CODEBOOK* codebook, const uint8_t* bytes, size_t size,
                                const FEVQ_LOAD_OPTIONS* options);
// Loads the codebook named by GreyFalcon_Codebook_FileName from the RAM location of the
// recognizer's file interface, or the built-in one when that file cannot be opened; the delta
// enables come from the recognizer record. Status as FEVQ_parseCodebook.
RECOG_STATUS FEVQ_loadCodebook(FEVQ_CODEBOOK* codebook, RECOG_INSTANCE* recognizer);
// The same over a file interface (null: the built-in codebook) and explicit options.
RECOG_STATUS FEVQ_loadCodebookFrom(FEVQ_CODEBOOK* codebook, Recognizer::RecognizerFileIOInterface* fileIO,
                                   const FEVQ_LOAD_OPTIONS* options);
// The codebook file name from GreyFalcon_Codebook_FileName into name (at most 1028 bytes); false,
// logged, for a name that is not one plain name inside the location (absolute, "..", a folder).
bool FEVQ_resolveCodebookFileName(char* name, size_t size);
// mode 1 opens for writing, else for reading; null when it cannot be opened or the name is refused.
FILE* FEVQ_openCodebookFile(Recognizer::RecognizerFileIOInterface* fileIO, int mode);
// The options read from the system parameters (enables at their defaults of 1 unless configured).
void FEVQ_readLoadOptions(FEVQ_LOAD_OPTIONS* options);
// The compiled-in default codebook file (codebook/default.cb, embedded at build time; trained by
// tools/bvcodebook/rebuild-default-codebook.sh, timestamp 0x6B26B1BF).
void FEVQ_getBuiltinCodebook(const uint8_t** bytes, size_t* size);
bool FEVQ_isCodebookLoaded(const FEVQ_CODEBOOK* codebook);
uint32_t FEVQ_getStreamCount(const FEVQ_CODEBOOK* codebook);
uint32_t FEVQ_getCodewordCount(const FEVQ_CODEBOOK* codebook, uint32_t stream);
// *counts is allocated (malloc, four entries) when null. 0; 1 no codebook or not 4 streams; 5.
RECOG_STATUS FEVQ_getCodewordCounts(uint32_t** counts, const FEVQ_CODEBOOK* codebook);
// The loaded codebook's timestamp (model files are compared with it); 0 when not loaded.
uint32_t FEVQ_getCodebookTimestamp(const FEVQ_CODEBOOK* codebook);
void FEVQ_freeCodebook(FEVQ_CODEBOOK* codebook);

// ---- quantisation ----

// Squared distance of two int32 vectors, saturated at bound (early exit once reached).
uint32_t FEVQ_distance(const int32_t* observation, const int32_t* codeword, uint32_t dimension,
                       uint32_t bound);
// Weights of the sorted distances into the odd bytes of out (count pairs).
void FEVQ_weights(FEVQ_PAIR* out, const uint32_t* sortedDistances, uint32_t count);
// Three nearest codewords of one stream vector and their weights.
void FEVQ_quantiseStream(const int32_t* vector, const FEVQ_STREAM* stream, FEVQ_PAIR* out);
// The four stream vectors of a frame as the quantiser measures them.
typedef struct FEVQ_STREAM_VECTORS {
    int32_t aiCepstra[FEVQ_STREAM0_DIMENSION];
    int32_t aiDeltas[FEVQ_STREAM1_DIMENSION];
    int32_t aiAccelerations[FEVQ_STREAM2_DIMENSION];
    int32_t aiEnergies[FEVQ_STREAM3_DIMENSION];
} FEVQ_STREAM_VECTORS;
// Builds them from normalised cepstra (element 0 as the caller scaled it), short-term, long-term
// and delta-delta cepstra (13 each); vectors[s] points at stream s's vector.
void FEVQ_buildStreamVectors(const int32_t* normalisedCepstra, const int32_t* shortTermDelta,
                             const int32_t* longTermDelta, const int32_t* deltaDelta,
                             FEVQ_STREAM_VECTORS* out, const int32_t* vectors[FEVQ_NUM_STREAMS]);
// The four stream vectors of a frame from its normalised cepstra (element 0 as the caller scaled
// it), short-term, long-term and delta-delta cepstra (13 each), quantised into out.
void FEVQ_quantiseFrame(const FEVQ_CODEBOOK* codebook, const int32_t* normalisedCepstra,
                        const int32_t* shortTermDelta, const int32_t* longTermDelta,
                        const int32_t* deltaDelta, FEVQ_FRAME* out);

// ---- silence histogram and PDFs ----

RECOG_STATUS FEVQ_initSilenceHistogram(const FEVQ_CODEBOOK* codebook, FEVQ_SILENCE_HISTOGRAM* histogram);
void FEVQ_resetSilenceHistogram(FEVQ_SILENCE_HISTOGRAM* histogram);
void FEVQ_freeSilenceHistogram(FEVQ_SILENCE_HISTOGRAM* histogram);
// Every slot uniform over the codebook's codewords; index 0.
void FEVQ_resetSilencePdfRing(FEVQ_SILENCE_PDF_RING* ring, const FEVQ_CODEBOOK* codebook);
// Accumulates a background frame; when the interval is full the next ring slot gets a new PDF
// (under the ring's lock) and the histogram is reset. frameNumber is logged with the PDF.
// Returns true when a PDF was built.
bool FEVQ_addSilenceFrameTo(FEVQ_SILENCE_HISTOGRAM* histogram, FEVQ_SILENCE_PDF_RING* ring,
                            const FEVQ_FRAME* vqFrame, uint32_t frameNumber);
// The four stream PDFs of the histogram into pdf.
void FEVQ_buildSilencePdf(const FEVQ_SILENCE_HISTOGRAM* histogram, FEVQ_SILENCE_PDF* pdf);
// The current slot, read under the ring's lock.
const FEVQ_SILENCE_PDF* FEVQ_getCurrentSilencePdf(FEVQ_SILENCE_PDF_RING* ring);
// Clamps costs to -floor and renormalises one PDF so its probabilities sum to 1.
void FEVQ_normalizePdf(uint16_t* costs, uint32_t count, int32_t floor);

// Front-end shutdown hook; does nothing.
void FEVQ_release(void);
