// Pairs the wireless headset from NFC tags: a headband tag's ID, then the headset's
// electronic-module tag with its Bluetooth address, both handed to the pairing service. It listens
// to the reader only while the voice client is idle or in a menu and pairing is allowed.
//
// Tags arrive on the reader's thread, state changes on the dialogue's, pairing statuses on the
// pairing service's and the end of the ignoring period on a timer's thread. The manager's lock is
// re-entrant and is never held while the timer is started, stopped or asked, so the timer's call
// (which takes the lock) cannot deadlock with it.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/OmbraAudio/include/OmbraPairingServiceV1.h"
#include "LoadableModules/VextrelIPM/include/NfcReaderServiceV1.h"
#include "LoadableModules/VextrelIPM/include/VoiceClientStateServiceV1.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace DidaruzuDovodoro {
class Logger;
}

class NfcOmbraPairingMgr final : public DidaruzuDovodoro::VoiceClientStateChangeListener,
                                 public DidaruzuDovodoro::Audio::OmbraPairingListenerV1 {
public:
    // Time as the manager sees it: the millisecond tick count and the one-shot timer of the
    // ignoring period. Tests give their own.
    class Clock {
    public:
        virtual ~Clock() = default;
        // Milliseconds since system start, wrapping.
        virtual uint32_t tickCount() = 0;
        // Stops a running timer, then calls callback once, on another thread, after delayMs.
        virtual void startOneShot(std::function<void()> callback, uint32_t delayMs) = 0;
        // After it returns the callback is not running and will not run.
        virtual void stop() = 0;
        // From startOneShot until the callback has returned or stop.
        virtual bool isRunning() = 0;

        // OSIL::getTickCount and an OSIL::TimedCallback made with the logger.
        static std::shared_ptr<Clock> system(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    };

    static constexpr uint32_t IGNORE_PERIOD_MS = 5000;
    static constexpr uint32_t HEADBAND_ID_MAX_AGE_MS = 30000;

    // Throws std::runtime_error when either service is missing. The reader is not listened to
    // when the constructor returns. Without a clock the system clock is used.
    NfcOmbraPairingMgr(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                       std::shared_ptr<NfcReaderServiceV1> nfcReader,
                       std::shared_ptr<DidaruzuDovodoro::Audio::OmbraPairingServiceV1> pairingService,
                       std::shared_ptr<Clock> clock = nullptr);
    // Stops the ignoring period, then stops listening; never throws.
    ~NfcOmbraPairingMgr() override;

    // Reading is allowed in Idle (exact case) and in every menu state.
    void stateChanged(const DidaruzuDovodoro::VoiceClientStateInfo info) override;
    // Statuses 100 (disabled) and 104 (connected) forbid reading.
    void pairingStatusChanged(uint32_t code) override;
    // From the reader, through the shim: handles a headband (2) or electronic-module (1) tag and
    // answers whether the manager still listens.
    bool onTagRead(const NfcTag& tag, std::shared_ptr<int32_t> counter);

private:
    bool canRead();
    void checkConditions();
    void setReaderActive(bool active);
    // False when the contents are not of the tag's type.
    bool handleEModuleTag(const NfcTag& tag);
    bool handleHeadbandIdTag(const NfcTag& tag);
    void applyHeadbandId(DidaruzuDovodoro::Audio::OmbraPairingServiceV1& pairingService);
    void onIgnorePeriodEnded();

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::weak_ptr<NfcReaderServiceV1> m_nfcReader;
    std::weak_ptr<DidaruzuDovodoro::Audio::OmbraPairingServiceV1> m_pairingService;
    std::atomic<bool> m_stateAllowsReading{false};
    std::atomic<bool> m_pairingAllowsReading{false};
    DidaruzuDovodoro::OSIL::Mutex m_lock;
    bool m_readerActive = false;
    std::atomic<bool> m_processingTag{false};
    std::shared_ptr<NfcReaderServiceV1::NfcReaderListenerShim<NfcOmbraPairingMgr>> m_readerListener;
    // Under m_lock.
    std::string m_headbandId;
    uint32_t m_headbandIdReadTime = 0;
    std::shared_ptr<Clock> m_ignoreTimer;
};
