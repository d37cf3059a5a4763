// The language-string part of the dialog bases and the white background.
#include "LoadableModules/NuvoGui/gui/Layout.h"

#include <exception>

namespace NuvoGui {

namespace win = Platform::Windowing;

void SystringDialogBase::SystringListener::systringsChanged() {
    // The service's thread: only a post; the texts change when the dialog handles it.
    const win::HWND dialog = m_window.load();
    if (dialog != 0 && win::isWindow(dialog))
        win::postMessage(dialog, WM_SYSTRINGS_CHANGED, 0, 0);
}

SystringDialogBase::SystringDialogBase(std::weak_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> service)
    : m_service(std::move(service)) {}

SystringDialogBase::~SystringDialogBase() {
    if (m_listener) {
        m_listener->bind(0);
        if (auto service = m_service.lock())
            service->unregisterListener(m_listener);
        m_listener.reset();
    }
    m_service.reset();
}

void SystringDialogBase::registerSystringListener() {
    if (m_listener)
        return;
    auto service = m_service.lock();
    if (!service)
        return;
    m_listener = std::make_shared<SystringListener>();
    m_listener->bind(m_boundWindow);
    service->registerListener(m_listener);
}

void SystringDialogBase::applySystrings(win::HWND dialog) {
    if (dialog != 0) {
        m_boundWindow = dialog;
        if (m_listener)
            m_listener->bind(dialog);
    }
    const SystringMapEntry* entry = systringMap();
    if (!entry)
        return;
    for (; entry->systringId != SYSTRING_MAP_END; ++entry) {
        auto service = m_service.lock();
        if (!service)
            continue;
        const win::HWND control = win::getDlgItem(dialog, entry->controlId);
        if (control == 0 || !win::isWindow(control))
            continue;
        try {
            const wchar_t* text = service->getSystring(entry->systringId);
            if (text)
                win::setWindowText(control, text);
        } catch (const std::exception&) {
            // An id the loaded strings lack keeps the control's text.
        }
    }
}

bool WhiteDialogMixin::whiteColourMessage(win::UINT message, win::LRESULT& result) {
    if (message != win::WM_CTLCOLORDLG && message != win::WM_CTLCOLORSTATIC)
        return false;
    result = static_cast<win::LRESULT>(win::getStockObject(win::WHITE_BRUSH));
    return true;
}

} // namespace NuvoGui
