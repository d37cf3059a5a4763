// The headset dialogs of the standard frames (the pairing status with New Pairing, Clear Pairing
// and OK, and the pop-up listing the headsets a search finds) and the frame's pairing listener
// that feeds them from the pairing service's threads.
#pragma once

#include "LoadableModules/OmbraAudio/include/OmbraPairingServiceV1.h"
#include "LoadableModules/OmbraAudio/include/OmbraSearchListenerV1.h"
#include "Platform/Windowing/Windowing.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {
class LanguageSystringServiceV2;
class Logger;
} // namespace DidaruzuDovodoro

namespace NuvoGui {

namespace Win = DidaruzuDovodoro::Platform::Windowing;
using PairingService = DidaruzuDovodoro::Audio::OmbraPairingServiceV1;

// The pop-up of New Pairing. State, status text, pending headsets and button states may be set
// from any thread (under the lock); the window shows them when the GUI thread applies them.
class HeadsetPairingDialog : public Win::DialogImpl {
public:
    static constexpr std::uint32_t TEMPLATE_ID = 155;
    static constexpr std::int32_t ID_STATUS = 1009;
    static constexpr std::int32_t ID_LIST = 1008;
    static constexpr std::int32_t ID_SELECT = 1;
    static constexpr std::int32_t ID_CANCEL = 2;
    // Private message of this window: apply the state set from another thread.
    static constexpr Win::UINT WM_APPLY_STATE = Win::WM_APP + 1;

    enum State : int { SEARCHING = 0, FOUND = 1, ENDED_WITH_HEADSETS = 2, ENDED_EMPTY = 3 };

    HeadsetPairingDialog(std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systrings,
                         std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~HeadsetPairingDialog() override;

    static const Win::DialogTemplate& dialogTemplate();
    Win::HWND create(Win::HWND parent);
    // The window exists (any thread).
    bool hasWindow() const;

    void setPairingService(std::weak_ptr<PairingService> service);
    void setLanguageStrings(std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systrings);
    // Any thread.
    void setState(int state);
    int state() const;
    void setStatusText(std::wstring text);
    std::wstring statusText() const;
    // Queues a found headset and enables Select and Cancel (state 1). Any thread.
    void addFoundHeadset(std::wstring address);
    // GUI thread: shows the status text, adds the pending headsets, selects the first entry.
    void refresh();

    bool processWindowMessage(Win::HWND hwnd, Win::UINT message, Win::WPARAM wParam, Win::LPARAM lParam,
                              Win::LRESULT& result) override;

    // "DRAVO" gets "2" after its first occurrence.
    static std::wstring withProductSuffix(std::wstring text);

private:
    void loadTexts();
    void applyState();
    void requestApply();
    void layout(int width, int height);
    void finish(bool select);
    std::wstring text(int32_t id) const;

    std::weak_ptr<PairingService> m_service;
    mutable std::mutex m_mutex; // guards the fields below up to m_systrings
    int m_state = 0;
    std::wstring m_statusText;
    std::vector<std::wstring> m_pending;
    bool m_clearList = false;
    std::optional<bool> m_selectEnabled;
    std::optional<bool> m_cancelEnabled;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> m_systrings;
    std::atomic<Win::HWND> m_window{0};
    Win::HWND m_parent = 0;
    bool m_selectAllowed = false; // GUI thread: the state enables Select
    Win::Rect m_initialClient;
    Win::Rect m_initialStatus, m_initialSelect, m_initialCancel, m_initialList;
};

// The pairing status dialog of the standard frames.
class HeadsetDialog : public Win::DialogImpl {
public:
    static constexpr std::uint32_t TEMPLATE_ID = 154;
    static constexpr std::int32_t ID_STATUS = 1007;
    static constexpr std::int32_t ID_ID = 1008;
    static constexpr std::int32_t ID_CLEAR = 1009;
    static constexpr std::int32_t ID_NEW_PAIRING = 1006;
    static constexpr std::int32_t ID_OK = 1;

    HeadsetDialog(std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systrings,
                  std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~HeadsetDialog() override;

    static const Win::DialogTemplate& dialogTemplate();
    Win::HWND create(Win::HWND parent);
    bool hasWindow() const;

    void setPairingService(std::weak_ptr<PairingService> service);
    void releasePairingService();
    // GUI thread.
    void refresh();
    // Any thread.
    void addFoundHeadset(std::wstring address);
    void setStatusText(std::wstring text);
    void setIdText(std::wstring text);
    std::wstring statusText() const;
    std::wstring idText() const;

    HeadsetPairingDialog& pairingDialog() { return m_popup; }

    bool processWindowMessage(Win::HWND hwnd, Win::UINT message, Win::WPARAM wParam, Win::LPARAM lParam,
                              Win::LRESULT& result) override;

private:
    void loadTexts();
    void layout(int width, int height);
    void onClear();
    void onNewPairing();
    std::wstring text(int32_t id) const;

    HeadsetPairingDialog m_popup;
    std::weak_ptr<PairingService> m_service;
    Win::Rect m_initialClient;
    Win::Rect m_initialNew, m_initialClear, m_initialOk, m_initialStatus, m_initialId;
    mutable std::mutex m_textMutex;
    std::wstring m_statusText;
    std::wstring m_idText;
    std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> m_systrings;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::atomic<Win::HWND> m_window{0};
};

// What the pairing listener needs of the main frame. The frame hands out a weak reference; a
// locked reference must stay usable (its calls do nothing once the frame is gone).
class PairingFrame {
public:
    // Reads the pairing state, stores the headset dialog's texts and posts the frame's refresh
    // messages. Called on the pairing service's threads.
    virtual void updatePairingStatus() = 0;
    // The frame's headset dialog; null when there is none.
    virtual HeadsetDialog* headsetDialog() = 0;

protected:
    ~PairingFrame() = default;
};

// The frame's listener of pairing status and searches; called on the pairing service's threads,
// where it only stores under locks and posts.
class OmbraPairingListenerImpl : public DidaruzuDovodoro::Audio::OmbraPairingListenerV1,
                                 public OmbraSearchListenerV1 {
public:
    OmbraPairingListenerImpl(std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systrings,
                             std::shared_ptr<DidaruzuDovodoro::Logger> logger, Win::HWND frameWindow);
    virtual ~OmbraPairingListenerImpl();

    void setFrame(std::weak_ptr<PairingFrame> frame);
    bool isSearching() const { return m_searching.load(); }
    const std::shared_ptr<DidaruzuDovodoro::Logger>& logger() const { return m_logger; }
    Win::HWND frameWindow() const { return m_frameWindow; }

    void onStatusChange(int32_t status) override;
    void onFirmwareInfo() override {}

    void onSearchStarted() override;
    void onDeviceFound(const BtDeviceRecord& device) override;
    void onSearchCancelled(const std::vector<BtDeviceRecord>& devices) override;
    void onSearchComplete(const std::vector<BtDeviceRecord>& devices) override;
    void onSearchFailed(const std::vector<BtDeviceRecord>& devices) override;

private:
    std::shared_ptr<PairingFrame> frame() const;

    std::atomic<bool> m_searching{false};
    std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> m_systrings;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    Win::HWND m_frameWindow;
    mutable std::mutex m_frameMutex;
    std::weak_ptr<PairingFrame> m_frame;
};

} // namespace NuvoGui
