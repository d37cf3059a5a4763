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

// An empty lattice cell: no word end.
void DECODER_emptyLatticeCell(DECODER_LATTICE_CELL* cell);

// A diagnostic event through the host's event interface (nothing without an instance or interface).
bool DECODER_reportHostEvent(RECOG_INSTANCE* pRecog, uint16_t eventId, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
