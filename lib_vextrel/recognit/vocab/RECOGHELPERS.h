// What the voice-client module asks of the recognizer about the files it keeps in flash: the
// extension of its model files and which garbage-model slots hold models of the operator's own.
#pragma once

extern "C" {

// "." and the extension of the recognizer's current model-file type, as its model files are saved
// (the word-model form, following the configured template suffix), into a 64-byte buffer; empty
// when no extension can be formed.
void getRecogModelFileExtension(char* buffer);
// True when 0 <= slot < 3 and the slot is not below the number of garbage models that come with
// the system ("GreyFalcon_Recog_NumDeveloperGarbageModels", which must be 1: otherwise reported).
bool isDeveloperGarbageSlot(int slot);

} // extern "C"
