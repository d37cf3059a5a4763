// Helpers the decoder's files share.
#pragma once

#include "lib_vextrel/recognit/decoder/DECODER.h"

// Holds the front end's silence-PDF lock (when the instance has a front end) while it lives: the
// ring entry the silence model points at is rebuilt and replaced under that lock.
class DECODER_SilencePdfLock {
public:
    explicit DECODER_SilencePdfLock(const RECOG_DECODER_STRUCT* pds);
    ~DECODER_SilencePdfLock();
    DECODER_SilencePdfLock(const DECODER_SilencePdfLock&) = delete;
    DECODER_SilencePdfLock& operator=(const DECODER_SilencePdfLock&) = delete;

private:
    DidaruzuDovodoro::OSIL::Mutex* m_lock;
};

// Frames copied from the front end's ring in one hold of its frame lock, for the frame step to take
// one by one: a decoder behind the front end takes the lock (which the front end holds for every
// frame it finishes) once per stretch of frames instead of once per frame. Frames are complete
// once the ring shows them, so a copy taken early is the one a later fetch would take.
struct DECODER_FETCHED_FRAMES {
    static constexpr uint32_t CAPACITY = 32;
    uint32_t dwFirst = 0; // number of frames[0]
    uint32_t dwCount = 0; // frames held
    uint32_t dwTaken = 0; // frames handed to the frame step
    FRONTEND_FRAME frames[CAPACITY]{};

    void clear() { dwCount = dwTaken = 0; }
    // Whether the next frame to be handed over is that one.
    bool holds(uint32_t frame) const { return dwTaken < dwCount && dwFirst + dwTaken == frame; }
};

// DECODER_handleTimeout taking the next frame from `fetched` when it holds it, and refilling it
// after a frame fetched from the ring (nullptr: one frame per fetch).
uint32_t DECODER_handleTimeout(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds,
                               DECODER_FETCHED_FRAMES* fetched);

// An empty lattice cell: no word end.
void DECODER_emptyLatticeCell(DECODER_LATTICE_CELL* cell);

// A diagnostic event through the host's event interface (nothing without an instance or interface).
bool DECODER_reportHostEvent(RECOG_INSTANCE* pRecog, uint16_t eventId, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
