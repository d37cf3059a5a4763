// The NFC pairing manager: reader (un)registration, tag handling and the ignoring period.
#include "LoadableModules/VextrelIPM/VoiceClient/Peripherals/NfcOmbraPairingMgr.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TimedCallback.h"

#include <regex>
#include <stdexcept>

using DidaruzuDovodoro::OSIL::Guard;

namespace {

const wchar_t* const IDLE_STATE_NAME = L"Idle";
const char* const TAG_HEADSET_NAME = "unknown";

class SystemClock : public NfcOmbraPairingMgr::Clock {
public:
    explicit SystemClock(std::shared_ptr<DidaruzuDovodoro::Logger> logger) : m_timer(std::move(logger)) {}
    uint32_t tickCount() override { return DidaruzuDovodoro::OSIL::getTickCount(); }
    void startOneShot(std::function<void()> callback, uint32_t delayMs) override {
        m_timer.start(std::move(callback), delayMs, true);
    }
    void stop() override { m_timer.stop(); }
    bool isRunning() override { return m_timer.isRunning(); }

private:
    DidaruzuDovodoro::OSIL::TimedCallback m_timer;
};

std::wstring flag(bool value) {
    return value ? L"1" : L"0";
}

// Six pairs of hexadecimal digits, bare or separated by ':' or '-' throughout.
bool isBluetoothAddress(const std::string& address) {
    static const std::regex FORM(
        "^[0-9A-Fa-f]{12}$|^[0-9A-Fa-f]{2}([:-])[0-9A-Fa-f]{2}(\\1[0-9A-Fa-f]{2}){4}$");
    return std::regex_match(address, FORM);
}

} // namespace

std::shared_ptr<NfcOmbraPairingMgr::Clock>
NfcOmbraPairingMgr::Clock::system(std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<SystemClock>(std::move(logger));
}

NfcOmbraPairingMgr::NfcOmbraPairingMgr(
    std::shared_ptr<DidaruzuDovodoro::Logger> logger, std::shared_ptr<NfcReaderServiceV1> nfcReader,
    std::shared_ptr<DidaruzuDovodoro::Audio::OmbraPairingServiceV1> pairingService,
    std::shared_ptr<Clock> clock)
    : m_logger(std::move(logger)), m_nfcReader(nfcReader), m_pairingService(pairingService),
      m_readerListener(std::make_shared<NfcReaderServiceV1::NfcReaderListenerShim<NfcOmbraPairingMgr>>(this)),
      m_ignoreTimer(clock ? std::move(clock) : Clock::system(m_logger)) {
    if (!pairingService) {
        BRONTHEIM_LOG(m_logger, error, L"No Ombra Pairing service for the NFC Ombra Pairing Mgr");
        throw std::runtime_error("No Ombra Pairing service for the NFC Ombra Pairing Mgr");
    }
    if (!nfcReader) {
        BRONTHEIM_LOG(m_logger, error, L"No valid NFC reader service for the NFC Ombra Pairing Mgr");
        throw std::runtime_error("No valid NFC reader service for NFC Ombra Pairing Mgr");
    }
    m_pairingAllowsReading = pairingService->isPairingEnabled();
    checkConditions();
}

NfcOmbraPairingMgr::~NfcOmbraPairingMgr() {
    try {
        // Stopped, not released: a status may still arrive from the pairing service's thread; the
        // timer goes with the manager's members.
        m_ignoreTimer->stop();
        setReaderActive(false);
    } catch (const std::exception& e) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"NFC Ombra pairing mgr d'tor threw exc in shutting reader down: " +
                          DidaruzuDovodoro::loggablePeerText(std::string_view(e.what())));
    } catch (...) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"NFC Ombra pairing mgr d'tor threw unknown exc in shutting reader down");
    }
}

bool NfcOmbraPairingMgr::canRead() {
    return m_stateAllowsReading && m_pairingAllowsReading;
}

void NfcOmbraPairingMgr::checkConditions() {
    Guard guard(m_lock);
    if (m_processingTag) {
        BRONTHEIM_LOG(m_logger, debug, L"Ignoring condition check, in midst of processing a tag");
        return;
    }
    setReaderActive(canRead());
}

void NfcOmbraPairingMgr::setReaderActive(bool active) {
    Guard guard(m_lock);
    if (!active)
        m_headbandId.clear();
    if (m_readerActive == active) {
        BRONTHEIM_LOG(m_logger, debug, L"State change req, but no change in reader status: " + flag(active));
        return;
    }
    const auto reader = m_nfcReader.lock();
    if (!reader) {
        BRONTHEIM_LOG(m_logger, warn, L"No NFC service, cannot register listener");
        return;
    }
    if (active) {
        BRONTHEIM_LOG(m_logger, debug, L"Registering NFC Ombra Pairing Mgr");
        reader->registerListener(m_readerListener);
    } else {
        BRONTHEIM_LOG(m_logger, debug, L"Unregistering NFC Ombra Pairing Mgr");
        reader->unregisterListener(m_readerListener);
    }
    m_readerActive = active;
}

void NfcOmbraPairingMgr::stateChanged(const DidaruzuDovodoro::VoiceClientStateInfo info) {
    BRONTHEIM_LOG(m_logger, info, L"NfcOmbraPairingMgr got VClient state: " + info.name);
    m_stateAllowsReading = info.isMenu || info.name == IDLE_STATE_NAME;
    checkConditions();
}

void NfcOmbraPairingMgr::pairingStatusChanged(uint32_t code) {
    BRONTHEIM_LOG(m_logger, info, L"NfcOmbraPairingMgr got ombra state: " + std::to_wstring(code));
    using Pairing = DidaruzuDovodoro::Audio::OmbraPairingServiceV1;
    m_pairingAllowsReading =
        code != Pairing::PAIRING_STATUS_DISABLED && code != Pairing::PAIRING_STATUS_CONNECTED;
    // Asked before the lock is taken: the timer's call holds the timer and waits for the lock.
    if (m_ignoreTimer->isRunning()) {
        BRONTHEIM_LOG(m_logger, info, L"Ignoring ombra status change, in ignoring state period");
        return;
    }
    checkConditions();
}

bool NfcOmbraPairingMgr::onTagRead(const NfcTag& tag, std::shared_ptr<int32_t> counter) {
    BRONTHEIM_LOG(m_logger, info, L"Ombra Pairing Mgr received Nfc tag: " + std::to_wstring(tag.type));
    m_processingTag = true;
    bool keep = true;
    try {
        bool handled = true;
        if (tag.type == NfcTag::EMODULE_TAG || tag.type == NfcTag::HEADBAND_ID_TAG) {
            handled = tag.type == NfcTag::EMODULE_TAG ? handleEModuleTag(tag) : handleHeadbandIdTag(tag);
            if (handled) {
                if (counter)
                    ++*counter;
                keep = tag.type != NfcTag::EMODULE_TAG;
            }
        } else
            BRONTHEIM_LOG(m_logger, warn, L"Unknown tag type: " + std::to_wstring(tag.type));
        if (handled)
            BRONTHEIM_LOG(m_logger, debug, L"Completed callbacks for tag type: " + std::to_wstring(tag.type));
    } catch (...) {
        m_processingTag = false;
        throw;
    }
    Guard guard(m_lock);
    keep = keep && canRead();
    setReaderActive(keep);
    m_processingTag = false;
    return keep;
}

bool NfcOmbraPairingMgr::handleHeadbandIdTag(const NfcTag& tag) {
    const auto* contents = std::any_cast<OperatorIdTagContents>(&tag.contents);
    if (!contents) {
        BRONTHEIM_LOG(m_logger, warn, L"PairingMgr got tag type, but cast failed");
        return false;
    }
    const uint32_t now = m_ignoreTimer->tickCount();
    {
        Guard guard(m_lock);
        m_headbandId = contents->text;
        m_headbandIdReadTime = now;
    }
    BRONTHEIM_LOG(m_logger, info,
                  L"Storing Headband ID of: " + DidaruzuDovodoro::loggablePeerText(contents->text));
    return true;
}

bool NfcOmbraPairingMgr::handleEModuleTag(const NfcTag& tag) {
    const auto pairingService = m_pairingService.lock();
    if (!pairingService) {
        BRONTHEIM_LOG(m_logger, warn, L"No Ombra pairing svc to process the DRAVO E-module read");
        return true;
    }
    const auto* contents = std::any_cast<DravoEModuleTagContents>(&tag.contents);
    if (!contents) {
        BRONTHEIM_LOG(m_logger, warn, L"PairingMgr got tag type, but cast failed");
        return false;
    }
    if (!isBluetoothAddress(contents->btAddress)) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"PairingMgr got an electronic-module tag without a valid Bluetooth address");
        return false;
    }
    m_ignoreTimer->startOneShot([this] { onIgnorePeriodEnded(); }, IGNORE_PERIOD_MS);
    pairingService->setPairedHeadset(DidaruzuDovodoro::OSIL::widen(contents->btAddress),
                                     DidaruzuDovodoro::Audio::OmbraPairingServiceV1::PAIRING_SOURCE_TAG,
                                     DidaruzuDovodoro::OSIL::widen(TAG_HEADSET_NAME));
    applyHeadbandId(*pairingService);
    return true;
}

void NfcOmbraPairingMgr::applyHeadbandId(DidaruzuDovodoro::Audio::OmbraPairingServiceV1& pairingService) {
    std::string headbandId;
    {
        Guard guard(m_lock);
        if (m_headbandId.empty())
            return;
        const uint32_t age = m_ignoreTimer->tickCount() - m_headbandIdReadTime;
        if (age > HEADBAND_ID_MAX_AGE_MS) {
            BRONTHEIM_LOG(m_logger, debug,
                          L"Headband ID has expired, was read: " + std::to_wstring(age) + L" ms ago");
            m_headbandId.clear();
            return;
        }
        headbandId = m_headbandId;
    }
    pairingService.setHeadbandId(headbandId);
}

void NfcOmbraPairingMgr::onIgnorePeriodEnded() {
    BRONTHEIM_LOG(m_logger, info, L"Ignoring ombra state restriction lifted, checking current state");
    checkConditions();
}
