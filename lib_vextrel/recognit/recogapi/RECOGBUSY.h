// Whether the recognizer is busy: the terminal library's question before it reads the operator's
// model files for the diagnostics link.
#pragma once

// True while the one instance trains, recognizes or samples noise (any mode but idle); false
// without an instance.
bool RECOG_isBusy(void);
