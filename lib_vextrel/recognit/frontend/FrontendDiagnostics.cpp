// The front end's table of diagnostic events (ids 512 + n) with levels, formats and its one
// queriable, the diagnostics start frame.
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/frontend/FrontendInternal.h"

namespace {

constexpr FRONTEND_DIAG_EVENT PLACEHOLDER = {0, "", false};

// Indexed by id - 512. Placeholders (level 0, no format) keep the numbering of the unused ids.
constexpr FRONTEND_DIAG_EVENT TABLE[FRONTEND_DIAG_NUM_EVENTS] = {
    PLACEHOLDER,                                                               // 512
    {4, "%5.3g|%5.3g|%5.3g", false},                                           // 513 gains after a change
    {3, "%5.3g|%5.3g", false},                                                 // 514 gain range exceeded
    {4, "%5.2f|%5.2f", false},                                                 // 515
    {4, "%5.2f|%5.2f", false},                                                 // 516
    {4, "%d|%d", false},                                                       // 517 padded speech
    {0, "%d|%d", false},                                                       // 518 positive detection
    {0, "%d|%d", false},                                                       // 519 negative detection
    {4, "", false},                                                            // 520
    {4, "", false},                                                            // 521 detection stopped
    {0, "%.2f|%.2f|%.2f", false},                                              // 522 high-frequency speech
    {3, "%d|%d", false},                                                       // 523 horn beep
    {4, "%d", false},                                                          // 524 queueing failed
    {3, "%d", false},                                                          // 525 clipped samples
    {4, "", false},                                                            // 526 starting input
    {4, "", false},                                                            // 527 stop requested
    PLACEHOLDER,                                                               // 528
    {4, "%d|%d", false},                                                       // 529 stop, unknown customer
    PLACEHOLDER,                                                               // 530 stop while idle
    PLACEHOLDER,                                                               // 531 stopping input
    PLACEHOLDER,                                                               // 532 reset requested
    PLACEHOLDER,                                                               // 533 rings reset
    {3, "%d|%.2f", false},                                                     // 534 utterance end
    {3, "%s", false},                                                          // 535 cepstral mean
    {5, "%f|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d", false}, // 536 frame energy
    {1, "%d|%.2f|%.2f", false},                                                // 537 detector stuck
    {2, "%.2f", false},                                                        // 538 background
    {2, "%.2f", false},                             // 539 high-frequency background
    {2, "%.2f", false},                             // 540
    {2, "%.2f", false},                             // 541
    {2, "%.2f", false},                             // 542
    {2, "%.2f", false},                             // 543
    {2, "%lu", false},                              // 544 speech begins
    {2, "%lu", false},                              // 545 speech ends
    {2, "%lu|%g|%g", false},                        // 546 gain update
    {2, "%lu|%u|%d", false},                        // 547
    {2, "%lu", false},                              // 548 input stopped
    {2, "%.2f", false},                             // 549 speech to background
    {0, "%lu", true},                               // 550 diagnostics start frame
    {4, "", false},                                 // 551 steady mean weights
    {5, "%d|%f|%f|%f|%f|%f|%f|%f|%f|%f|%f", false}, // 552
    {4, "%d|%d", false},                            // 553
    {5, "%d|%d|%d|%d|%d", false},                   // 554
    {4, "%s|%d|%d|%s", false},                      // 555
    {5, "%d|%d|%d|%d", false},                      // 556 frame counters
    {4, "%d|%f|%f", false},                         // 557 first-frame gains
    {4, "%5.2f|%5.2f|%d", false},                   // 558 utterance confidence
    {4, "%5.2f|%5.2f|%.2f", false},                 // 559 utterance means
    PLACEHOLDER,                                    // 560
};

} // namespace

const FRONTEND_DIAG_EVENT* FRONTEND_getDiagnosticEvent(uint16_t eventId) {
    if (eventId < FRONTEND_DIAG_FIRST_ID || eventId >= FRONTEND_DIAG_FIRST_ID + FRONTEND_DIAG_NUM_EVENTS)
        return nullptr;
    return &TABLE[eventId - FRONTEND_DIAG_FIRST_ID];
}

bool FRONTEND_answerDiagnosticQuery(RECOG_INSTANCE* pRecog, uint16_t eventId) {
    return FRONTEND_answerDiagnosticQuery(pRecog, eventId, 0);
}

// A queriable's answer is a tagged report (the event interface's level form carries the tag).
bool FRONTEND_answerDiagnosticQuery(RECOG_INSTANCE* pRecog, uint16_t eventId, uint8_t tag) {
    const FRONTEND_DIAG_EVENT* entry = FRONTEND_getDiagnosticEvent(eventId);
    if (!entry || !entry->bQueriable || !pRecog || !pRecog->frontend)
        return false;
    FRONTEND_SYSTEM* fe = pRecog->frontend;
    switch (eventId) {
    case FRONTEND_DIAG_START_FRAME:
        if (fe->spEventInterface)
            fe->spEventInterface->reportEventLevel(eventId, tag, "%lu",
                                                   (unsigned long)FRONTEND_getFrontendFrameCIAStart(pRecog));
        return true;
    default:
        return false;
    }
}
