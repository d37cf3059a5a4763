// The pairing dialog set of the display variant: one child window holding the searching,
// search-complete, connecting and connected dialogs, showing one at a time as the pairing
// service reports search and status events.
#pragma once

#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "LoadableModules/NuvoGui/gui/Layout.h"
#include "LoadableModules/NuvoGui/gui/OperNameTranslator.h"
#include "LoadableModules/OmbraAudio/include/OmbraPairingServiceV1.h"
#include "LoadableModules/OmbraAudio/include/OmbraSearchListenerV1.h"
#include "Platform/Windowing/Windowing.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {
class LanguageSystringServiceV2;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

namespace NuvoGui {

namespace Win = DidaruzuDovodoro::Platform::Windowing;
using SystringServiceRef = std::weak_ptr<DidaruzuDovodoro::LanguageSystringServiceV2>;

// What the dialogs' buttons ask of the set.
class HeadsetPairingController {
public:
    virtual void changePairing() = 0;
    virtual void pairWith(const std::wstring& address, const std::wstring& name) = 0;
    virtual void dismiss() = 0;

protected:
    ~HeadsetPairingController() = default;
};

// Shows one of a set of windows at a time, filling the client area of the set's window.
template <class T> class WindowSet {
public:
    Win::Window* current() const { return m_current; }

    void show(Win::Window& window) {
        if (m_current == &window)
            return;
        if (m_current && m_current->isWindow())
            m_current->showWindow(Win::SW_HIDE);
        if (window.isWindow()) {
            const T& owner = static_cast<const T&>(*this);
            window.moveWindow(owner.clientRect());
            window.showWindow(Win::SW_SHOW);
        }
        m_current = &window;
    }

    // The set's share of the window's messages: WM_SIZE fits the current window.
    bool processWindowSetMessage(Win::UINT message, Win::LPARAM lParam, Win::LRESULT& result) {
        if (message != Win::WM_SIZE)
            return false;
        if (m_current && m_current->isWindow())
            m_current->moveWindow(Win::Rect{0, 0, Win::loWord(static_cast<std::uintptr_t>(lParam)),
                                            Win::hiWord(static_cast<std::uintptr_t>(lParam))});
        result = 0;
        return true;
    }

private:
    Win::Window* m_current = nullptr;
};

// Private messages of the set window.
inline constexpr Win::UINT WM_PAIRING_STATUS = Win::WM_APP + 1; // wParam: the pairing status
inline constexpr Win::UINT WM_SHOW_SEARCH_RESULT = Win::WM_APP + 2;
inline constexpr Win::UINT WM_SHOW_SEARCHING = Win::WM_APP + 3;
inline constexpr Win::UINT WM_FIRMWARE_INFO = Win::WM_APP + 4;
inline constexpr Win::UINT WM_REFRESH_PAIRING = Win::WM_APP + 12;
// Private message of the search-complete dialog.
inline constexpr Win::UINT WM_UPDATE_HEADSET_LIST = Win::WM_APP + 1;

// A pairing dialog of the set: a child dialog from its template whose texts come from a string
// map, kept centred when the set is resized. The set forwards WM_SYSTRINGS_CHANGED to it.
class DravoPairingDialogBase : public Win::DialogImpl,
                               public LayoutDialog<DravoPairingDialogBase>,
                               public SystringDialog<DravoPairingDialogBase>,
                               public WhiteDialogMixin {
public:
    DravoPairingDialogBase(SystringServiceRef systrings, HeadsetPairingController* controller);
    ~DravoPairingDialogBase() override;

    Win::HWND create(Win::HWND parent);
    virtual const Win::DialogTemplate& dialogTemplate() const = 0;

    // The control's initial rectangle moved by half the change of the client size.
    Win::Rect calculateRect(std::uint32_t id) override { return offsetByHalfChange(id); }
    // The headband id (1015) and the address (1014).
    void setTexts(const std::wstring& headbandId, const std::wstring& address);

    bool processWindowMessage(Win::HWND hwnd, Win::UINT message, Win::WPARAM wParam, Win::LPARAM lParam,
                              Win::LRESULT& result) override;

protected:
    virtual void onInitDialog() {}
    virtual void onSystringsChanged() {}
    virtual bool onMessage(Win::UINT, Win::WPARAM, Win::LPARAM, Win::LRESULT&) { return false; }

    SystringServiceRef m_systrings;
    HeadsetPairingController* m_controller;
};

class DravoSearchingDialog : public DravoPairingDialogBase {
public:
    static constexpr std::uint32_t TEMPLATE_ID = 183;
    explicit DravoSearchingDialog(SystringServiceRef systrings);
    const Win::DialogTemplate& dialogTemplate() const override;
    const SystringMapEntry* systringMap() const override;
};

class DravoConnectedDialog : public DravoPairingDialogBase {
public:
    static constexpr std::uint32_t TEMPLATE_ID = 185;
    DravoConnectedDialog(SystringServiceRef systrings, HeadsetPairingController* controller);
    const Win::DialogTemplate& dialogTemplate() const override;
    const SystringMapEntry* systringMap() const override;
    // The firmware notice (language string 1027 with the version for "%1"); the two
    // "not supported" controls show only when the firmware is not supported.
    void setFirmwareInfo(const std::string& version, bool supported);

protected:
    void onInitDialog() override;
    void onSystringsChanged() override;
    bool onMessage(Win::UINT message, Win::WPARAM wParam, Win::LPARAM lParam, Win::LRESULT& result) override;

private:
    Win::HWND m_unsupported1 = 0;
    Win::HWND m_unsupported2 = 0;
    std::string m_version;
    bool m_supported = true;
};

class DravoConnectingDialog : public DravoPairingDialogBase {
public:
    static constexpr std::uint32_t TEMPLATE_ID = 187;
    DravoConnectingDialog(SystringServiceRef systrings, HeadsetPairingController* controller);
    const Win::DialogTemplate& dialogTemplate() const override;
    const SystringMapEntry* systringMap() const override;

protected:
    bool onMessage(Win::UINT message, Win::WPARAM wParam, Win::LPARAM lParam, Win::LRESULT& result) override;
};

// Lists the headsets a search found, with their operators' names where the management server
// knows them. The found headsets and names are set from service threads under the lock; each
// list row carries the index of its record in the list it was built from.
class DravoSearchCompleteDialog : public DravoPairingDialogBase, public HeadsetIdToOperNameCallback {
public:
    static constexpr std::uint32_t TEMPLATE_ID = 186;
    DravoSearchCompleteDialog(SystringServiceRef systrings, HeadsetPairingController* controller);
    ~DravoSearchCompleteDialog() override;
    const Win::DialogTemplate& dialogTemplate() const override;
    const SystringMapEntry* systringMap() const override;

    // Any thread.
    void setFoundHeadsets(std::vector<BtDeviceRecord> headsets);
    std::vector<BtDeviceRecord> foundHeadsets() const;
    void onOperNamesChanged(std::map<std::wstring, std::wstring> names) override;
    const std::shared_ptr<HeadsetIdToOperNameTranslator>& translator() const { return m_translator; }

    // GUI thread.
    void updateHeadsetList();
    // The text a row shows for a headset.
    static std::wstring itemText(const BtDeviceRecord& headset,
                                 const std::map<std::wstring, std::wstring>& names);

protected:
    void onInitDialog() override;
    bool onMessage(Win::UINT message, Win::WPARAM wParam, Win::LPARAM lParam, Win::LRESULT& result) override;

private:
    void onHeadsetClicked(int item);

    Win::HWND m_listView = 0;
    Win::HIMAGELIST m_images = 0;
    mutable std::mutex m_mutex; // guards m_found and m_names
    std::vector<BtDeviceRecord> m_found;
    std::map<std::wstring, std::wstring> m_names;
    std::vector<BtDeviceRecord> m_shown; // GUI thread: the records the rows were built from
    std::shared_ptr<HeadsetIdToOperNameTranslator> m_translator;
    std::atomic<Win::HWND> m_window{0};
    friend class DravoDialogSet;
};

class DravoDialogSet : public Win::WindowImpl,
                       public WindowSet<DravoDialogSet>,
                       public OmbraSearchListenerV1,
                       public HeadsetPairingController {
public:
    static constexpr std::uint32_t WINDOW_STYLE =
        Win::WS_CHILD | Win::WS_VISIBLE | Win::WS_CLIPSIBLINGS | Win::WS_CLIPCHILDREN;

    explicit DravoDialogSet(SystringServiceRef systrings);
    ~DravoDialogSet() override;

    void setPairingService(std::weak_ptr<DidaruzuDovodoro::Audio::OmbraPairingServiceV1> service);
    void setServiceDirectory(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory);
    Win::HWND create(Win::HWND parent, const Win::Rect& rect);

    DravoSearchingDialog& searchingDialog() { return m_searching; }
    DravoConnectedDialog& connectedDialog() { return m_connected; }
    DravoConnectingDialog& connectingDialog() { return m_connecting; }
    DravoSearchCompleteDialog& searchCompleteDialog() { return m_searchComplete; }

    // The wait before the first search result after start-up is handled (1000 ms); tests give
    // their own sleeper and re-arm it.
    static void setFirstResultSleeper(std::function<void(std::chrono::milliseconds)> sleeper);
    static void rearmFirstResultDelay();

    // HeadsetPairingController.
    void changePairing() override;
    void pairWith(const std::wstring& address, const std::wstring& name) override;
    void dismiss() override;

    // OmbraSearchListenerV1 (the service's threads).
    void onSearchStarted() override;
    void onDeviceFound(const BtDeviceRecord& device) override;
    void onSearchCancelled(const std::vector<BtDeviceRecord>& devices) override;
    void onSearchComplete(const std::vector<BtDeviceRecord>& devices) override;
    void onSearchFailed(const std::vector<BtDeviceRecord>& devices) override;

    bool processWindowMessage(Win::HWND hwnd, Win::UINT message, Win::WPARAM wParam, Win::LPARAM lParam,
                              Win::LRESULT& result) override;

    // Posts to the set's window; the service holds shared pointers to these.
    class OmbraPairingListener : public DidaruzuDovodoro::Audio::OmbraPairingListenerV1 {
    public:
        explicit OmbraPairingListener(Win::HWND set) : m_set(set) {}
        virtual ~OmbraPairingListener() = default;
        void onStatusChange(int32_t status) override;
        void onFirmwareInfo() override;

    private:
        Win::HWND m_set;
    };
    class OmbraSearchListenerProxy : public OmbraSearchListenerV1 {
    public:
        explicit OmbraSearchListenerProxy(OmbraSearchListenerV1* set) : m_set(set) {}
        virtual ~OmbraSearchListenerProxy() = default;
        void onSearchStarted() override { m_set->onSearchStarted(); }
        void onDeviceFound(const BtDeviceRecord& device) override { m_set->onDeviceFound(device); }
        void onSearchCancelled(const std::vector<BtDeviceRecord>& d) override { m_set->onSearchCancelled(d); }
        void onSearchComplete(const std::vector<BtDeviceRecord>& d) override { m_set->onSearchComplete(d); }
        void onSearchFailed(const std::vector<BtDeviceRecord>& d) override { m_set->onSearchFailed(d); }

    private:
        OmbraSearchListenerV1* m_set;
    };

private:
    void onCreate();
    void onDestroy();
    void onSearchEnded(const std::vector<BtDeviceRecord>& devices);
    void onPairingStatus(int32_t status);
    void onRefreshPairing();
    void onFirmwareInfoMessage();

    std::weak_ptr<DidaruzuDovodoro::Audio::OmbraPairingServiceV1> m_service;
    SystringServiceRef m_systrings;
    std::shared_ptr<OmbraPairingListener> m_pairingListener;
    std::shared_ptr<OmbraSearchListenerProxy> m_searchProxy;
    DravoSearchingDialog m_searching;
    DravoConnectedDialog m_connected;
    DravoConnectingDialog m_connecting;
    DravoSearchCompleteDialog m_searchComplete;
    std::wstring m_lastFirmwareHeadset;
    std::atomic<Win::HWND> m_window{0};
};

} // namespace NuvoGui
