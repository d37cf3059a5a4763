// The language change dialog and the start of the language change program.
#include "LoadableModules/NuvoGui/gui/LinguaflipDialog.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Registry.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/NuvoGui/gui/SystringText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <system_error>

namespace NuvoGui {

using namespace DidaruzuDovodoro::Platform::Windowing;
namespace OSIL = DidaruzuDovodoro::OSIL;
using DidaruzuDovodoro::isLoggingOn;

namespace {

bool endsWithSeparator(const std::wstring& path) {
    return !path.empty() && (path.back() == L'/' || path.back() == L'\\');
}

std::wstring joinPath(const std::wstring& folder, const std::wstring& name) {
    return endsWithSeparator(folder) || folder.empty() ? folder + name : folder + L"/" + name;
}

std::wstring withSeparator(std::wstring folder) {
    if (!endsWithSeparator(folder))
        folder += L'/';
    return folder;
}

// The running program's full path (the host's, in the real system).
std::wstring defaultHostProgram() {
    std::wstring name;
    std::wstring folder;
    try {
        folder = OSIL::getExeDirectory();
        name = OSIL::getExeName();
    } catch (const std::exception&) {
        name.clear();
    }
    if (name.empty())
        throw std::runtime_error("Cannot perform GetModuleFileName");
    return folder + name;
}

void requestHostShutdown() {
    if (const auto event = OSIL::createNamedShutdownEvent(0))
        event->set();
}

} // namespace

LinguaflipDialog::LinguaflipDialog(std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systrings,
                                   std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)), m_systrings(std::move(systrings)), m_shutdownRequest(requestHostShutdown),
      m_hostProgram(defaultHostProgram) {}

LinguaflipDialog::~LinguaflipDialog() {
    // While this object's handlers still exist.
    if (isWindow())
        destroyWindow();
}

const DialogTemplate& LinguaflipDialog::dialogTemplate() {
    static const DialogTemplate dialog = [] {
        DialogTemplate t;
        t.resourceId = TEMPLATE_ID;
        t.style = WS_CHILD;
        t.cx = 192;
        t.cy = 111;
        t.items = {
            {ID_TITLE, CLASS_STATIC, L"*Change Language*", SS_CENTER | WS_VISIBLE, 4, 5, 174, 8},
            {ID_LIST, CLASS_LISTBOX, L"",
             LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 4, 16, 181, 70},
            {ID_SELECT, CLASS_BUTTON, L"*Select*", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 135, 89, 50, 14},
            {ID_CANCEL, CLASS_BUTTON, L"*Cancel*", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 4, 89, 50, 14},
        };
        return t;
    }();
    return dialog;
}

HWND LinguaflipDialog::create(HWND parent) {
    return DialogImpl::create(parent, dialogTemplate());
}

bool LinguaflipDialog::VoiceModulePath(const std::wstring& path) {
    m_voiceModulesFolder = path;
    BRONTHEIM_LOG(m_logger, info, L"LinguaflipDialog::VoiceModulePath " + path);
    return true;
}

std::wstring LinguaflipDialog::text(int32_t id) const {
    return systringText(m_systrings, id);
}

std::vector<std::wstring> LinguaflipDialog::listVoiceModules(const std::wstring& folder) {
    static const std::wregex pattern(L"VoiceModule_[A-Za-z0-9_-]+");
    std::vector<std::wstring> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(OSIL::nativePath(folder), error), end; !error && it != end;
         it.increment(error)) {
        const std::wstring name = OSIL::widen(it->path().filename().string());
        if (std::regex_match(name, pattern) && it->is_directory(error))
            names.push_back(name);
    }
    return names;
}

void LinguaflipDialog::setTexts() {
    setDlgItemText(m_hWnd, ID_TITLE, text(1067));
    setDlgItemText(m_hWnd, ID_CANCEL, text(1052));
    setDlgItemText(m_hWnd, ID_SELECT, text(1053));
    fillList();
}

void LinguaflipDialog::fillList() {
    if (!isWindow())
        return;
    const HWND list = getDlgItem(ID_LIST);
    Win::sendMessage(list, LB_RESETCONTENT);
    for (const auto& name : listVoiceModules(m_voiceModulesFolder))
        Win::sendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    const bool any = Win::sendMessage(list, LB_GETCOUNT) > 0;
    Win::enableWindow(getDlgItem(ID_SELECT), any);
    if (any) {
        Win::sendMessage(list, LB_SETCURSEL, 0);
        Win::setFocus(list);
    }
}

void LinguaflipDialog::onInitDialog() {
    setTexts();
    if (isLoggingOn(m_logger)) {
        char handle[32];
        std::snprintf(handle, sizeof handle, "%p",
                      reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_hWnd)));
        m_logger->info(L"ILinguaflipDialog::onInitDialog" + OSIL::widen(handle));
    }
    Win::enableWindow(getDlgItem(ID_CANCEL), true);
    initLayout();
}

Rect LinguaflipDialog::calculateRect(std::uint32_t id) {
    Rect rect = offsetByHalfChange(id);
    const Rect initial = initialRect(id);
    const Rect& was = initialClientRect();
    Rect client;
    getClientRect(m_hWnd, client);
    // One axis of a smaller dialog: an edge in the far half moves with that side.
    const auto keptInside = [](std::int32_t& low, std::int32_t& high, std::int32_t initialLow,
                               std::int32_t initialHigh, std::int32_t wasSize, std::int32_t change) {
        low = initialLow + (2 * initialLow > wasSize ? change : 0);
        high = std::max(low, initialHigh + (2 * initialHigh > wasSize ? change : 0));
    };
    if (const std::int32_t dx = client.width() - was.width(); dx < 0)
        keptInside(rect.left, rect.right, initial.left, initial.right, was.width(), dx);
    if (const std::int32_t dy = client.height() - was.height(); dy < 0)
        keptInside(rect.top, rect.bottom, initial.top, initial.bottom, was.height(), dy);
    return rect;
}

void LinguaflipDialog::closeWindow() {
    destroyWindow();
}

void LinguaflipDialog::onCancel() {
    const HWND parent = getParent(m_hWnd);
    closeWindow();
    if (parent)
        Win::setFocus(parent);
}

void LinguaflipDialog::onSelect() {
    const HWND list = getDlgItem(ID_LIST);
    const LRESULT index = Win::sendMessage(list, LB_GETCURSEL);
    if (index == LB_ERR)
        return;
    std::wstring name;
    Win::sendMessage(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&name));
    BRONTHEIM_LOG(m_logger, info, L"LinguaflipDialog::onSelect " + name);
    const std::wstring chosen = joinPath(m_voiceModulesFolder, name);
    BRONTHEIM_LOG(m_logger, info, L"LinguaflipDialog::onSelect::wVoiceModulesPath::" + chosen);
    if (messageBox(m_hWnd, text(1015), text(1067), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
        setFocus();
        return;
    }
    bool started = false;
    try {
        started = startLinguaflip(chosen);
    } catch (const std::exception& error) {
        BRONTHEIM_LOG(m_logger, error, L"Unable to start Linguaflip: " + OSIL::widen(error.what()));
    }
    if (started) {
        if (m_shutdownRequest)
            m_shutdownRequest();
    } else {
        messageBox(m_hWnd, text(1068), text(1067), MB_OK | MB_ICONEXCLAMATION);
    }
    closeWindow();
}

std::wstring LinguaflipDialog::programPath() const {
    const std::wstring folder =
        m_programFolder.empty() ? OSIL::getExeDirectory() : withSeparator(m_programFolder);
    return folder + PROGRAM_NAME;
}

bool LinguaflipDialog::startLinguaflip(const std::wstring& voiceModulePath) {
    const std::wstring program = programPath();
    const std::wstring host = m_hostProgram ? m_hostProgram() : std::wstring();
    if (host.empty())
        throw std::runtime_error("Cannot perform GetModuleFileName");
    BRONTHEIM_LOG(m_logger, info, L" tempExeDir" + host);
    const std::wstring flashRoot = withSeparator(OSIL::getCommonDirectory() + OSIL::getApplicationName());
    std::wstring module = voiceModulePath;
    while (module.size() > 1 && endsWithSeparator(module))
        module.pop_back();
    const std::string nativeProgram = OSIL::nativePath(program);
    const std::vector<std::string> arguments = {
        nativeProgram,           "-ApplicationPath",          OSIL::nativePath(host),
        "-deviceFlashRoot",      OSIL::nativePath(flashRoot), "-NewLanguage",
        OSIL::nativePath(module)};
    errno = 0;
    m_process = OSIL::spawnProcess(nativeProgram, arguments);
    if (!m_process) {
        BRONTHEIM_LOG(m_logger, error,
                      L"Unable to create process to start Linguaflip.exe" + std::to_wstring(errno));
        BRONTHEIM_LOG(m_logger, error, L" Linguaflip directory" + program);
        return false;
    }
    if (OSIL::writeRegistryString(OSIL::HKEY_LOCAL_MACHINE, L"Brontheim\\CONFIG_PARAMS\\DIAG_FILE",
                                  L"firstBoot", L"0") != 0)
        BRONTHEIM_LOG(m_logger, error, L" Unable to update the firstBoot key value ");
    return true;
}

bool LinguaflipDialog::processWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
    switch (message) {
    case WM_INITDIALOG:
        onInitDialog();
        result = 0;
        return true;
    case WM_KEYDOWN:
        // Keys addressed to the dialog itself do nothing; only its buttons close it.
        result = 0;
        return true;
    case WM_SIZE:
        return layoutOnSize(wParam, result);
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
        return whiteColourMessage(message, result);
    case WM_COMMAND:
        if (loWord(wParam) == ID_SELECT) {
            onSelect();
            result = 0;
            return true;
        }
        if (loWord(wParam) == ID_CANCEL) {
            onCancel();
            result = 0;
            return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace NuvoGui
