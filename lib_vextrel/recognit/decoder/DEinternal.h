// Helpers the decoder's files share.
#pragma once

#include "lib_vextrel/recognit/decoder/DECODER.h"

// An empty lattice cell: no word end.
void DECODER_emptyLatticeCell(DECODER_LATTICE_CELL* cell);

// A diagnostic event through the host's event interface (nothing without an instance or interface).
bool DECODER_reportHostEvent(RECOG_INSTANCE* pRecog, uint16_t eventId, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
