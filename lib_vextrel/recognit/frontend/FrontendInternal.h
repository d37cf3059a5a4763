// Helpers shared by the front end's own files: event reports, customer sends and the frame lock.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/recognit/frontend/FRONTEND.h"

#include <functional>
#include <utility>
#include <vector>

#define FRONTEND_ASSERT(expr)                                                                                \
    do {                                                                                                     \
        if (!(expr))                                                                                         \
            ::DidaruzuDovodoro::OSIL::OSIL_Assert(#expr, "frontend", __LINE__);                              \
    } while (0)

// A diagnostic event through the event host interface (none in tests that give no interface).
template <class... A>
inline void FRONTEND_reportEvent(FRONTEND_SYSTEM* pFrontendSystem, uint16_t eventId, const char* format,
                                 A... args) {
    if (pFrontendSystem->spEventInterface)
        pFrontendSystem->spEventInterface->reportEvent(eventId, format, args...);
}

// FRONTEND_getFrame over the front-end record.
FRONTEND_FRAME_STATUS FRONTEND_getFrameOf(FRONTEND_SYSTEM* pFrontendSystem, uint32_t frameNumber,
                                          FRONTEND_FRAME** ppFrame);

// Sends to the registered customer; a failure is asserted and ignored.
void FRONTEND_sendToCustomer(FRONTEND_SYSTEM* pFrontendSystem, uint16_t msgType, const void* data,
                             uint16_t length);

// Gain change taking effect at the front end (message 21006, and a frame whose input gain differs
// from the last one with FRONTEND_UNKNOWN_GAIN and the new gain).
void FRONTEND_applyGainChange(FRONTEND_SYSTEM* pFrontendSystem, float newTotal, float newHardware);

// The LPC polynomial as the transform's input frame: its coefficients, zeros after them; the
// largest coefficient magnitude.
int32_t FRONTEND_loadLpcPolynomial(const int32_t* lpc, int32_t* samples);

// The feature computation of one frame (spectrum or LPC envelope, noise subtraction, mel, dB, gain
// correction, cepstra) over explicit state, shared by the live pipeline and the offline one.
void FRONTEND_computeFeatures(const FEMATH_DB_ENTRY* dbTable, FRONTEND_WORK_RECORD* work,
                              FENOISE_STRUCT* noise, uint32_t* ditherIndex, int32_t scale, int32_t maximum,
                              int32_t lpcGain, int32_t lpcScale, float gainDeficit, float softwareGain,
                              FRONTEND_POWER_SLOT* power, int32_t* rawCepstra);
// Short-term delta of frame t-2 (t >= 4), long-term delta and delta-delta of frame t-4 (t >= 8) in a
// 9-slot window whose slot current holds frame t; enables: short-term, long-term, delta-delta.
void FRONTEND_computeDeltaWindow(FRONTEND_CEPSTRA_SLOT* window, uint32_t current, uint32_t t,
                                 const bool* enables);
// The VQ observation of a cepstra window slot (element 0 of the normalised cepstra halved).
void FRONTEND_quantiseSlot(const FEVQ_CODEBOOK* codebook, const FRONTEND_CEPSTRA_SLOT* slot, FEVQ_FRAME* out);

// The offline cepstra -> VQ steps without the quantisation: each complete frame's cepstra window
// slot (frames 4 records after the first on) is handed to visit in order.
void FRONTEND_cepstraToSlots(RECOG_INSTANCE* pRecog, const int16_t* meanValues,
                             const std::vector<FRONTEND_CEPSTRA_RECORD>& cepstra,
                             const std::function<void(const FRONTEND_CEPSTRA_SLOT&)>& visit);

// The signal-state reset itself (on the front-end thread).
void FRONTEND_doResetSignalState(FRONTEND_SYSTEM* pFrontendSystem, float value);

// Reads the per-start parameters of the front end.
void FRONTEND_readParameters(FRONTEND_SYSTEM* pFrontendSystem);

// The live front end's handler: LPC lags from the windowed frame, or the FFT path.
class FrontendWindowedSamplesHandler : public RECOG::WindowedSamplesHandler {
public:
    explicit FrontendWindowedSamplesHandler(FRONTEND_SYSTEM* pFrontendSystem) : m_system(pFrontendSystem) {}
    RECOG::WindowedFrame* getOutputFrame() override { return &m_frame; }
    void processFrame(RECOG::WindowedFrame& frame) override;

private:
    FRONTEND_SYSTEM* m_system;
    RECOG::WindowedFrame m_frame{};
};
