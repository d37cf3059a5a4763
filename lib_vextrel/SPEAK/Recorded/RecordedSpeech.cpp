#include "lib_vextrel/SPEAK/Recorded/RecordedSpeech.h"
