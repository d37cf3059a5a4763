// The language change dialog: lists the installed voice modules, asks for confirmation, starts
// the language change program with the chosen one and asks the host to shut down.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/KernelObject.h"
#include "LoadableModules/NuvoGui/gui/Layout.h"
#include "Platform/Windowing/Windowing.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {
class LanguageSystringServiceV2;
class Logger;
} // namespace DidaruzuDovodoro

namespace NuvoGui {

namespace Win = DidaruzuDovodoro::Platform::Windowing;

class LinguaflipDialog : public Win::DialogImpl,
                         public LayoutDialog<LinguaflipDialog>,
                         public WhiteDialogMixin {
public:
    static constexpr std::uint32_t TEMPLATE_ID = 156;
    static constexpr std::int32_t ID_TITLE = 1022;
    static constexpr std::int32_t ID_LIST = 1023;
    static constexpr std::int32_t ID_SELECT = 1;
    static constexpr std::int32_t ID_CANCEL = 2;
    // The program started for a language change, in the install folder.
    static constexpr const wchar_t* PROGRAM_NAME = L"Linguaflip";

    LinguaflipDialog(std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systrings,
                     std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~LinguaflipDialog() override;

    static const Win::DialogTemplate& dialogTemplate();
    // Creates the window as a child of `parent` (hidden; the frame shows it).
    Win::HWND create(Win::HWND parent);

    // The folder holding the voice modules ("VoiceModule_<language>" folders). Returns true.
    bool VoiceModulePath(const std::wstring& path);
    const std::wstring& voiceModulePath() const { return m_voiceModulesFolder; }

    // Starts the language change program for the chosen voice module folder and, once started,
    // marks the next start as not the first boot. False when the program could not be started
    // (also when the host program's own path cannot be read).
    bool startLinguaflip(const std::wstring& voiceModulePath);

    // Names of the voice modules in a folder (folders named VoiceModule_[A-Za-z0-9_-]+ only).
    static std::vector<std::wstring> listVoiceModules(const std::wstring& folder);

    // Where the program is looked for (the install folder, ending with a separator); tests
    // point it elsewhere.
    void setProgramFolder(std::wstring folder) { m_programFolder = std::move(folder); }
    // What a successful start does to the host (default: set the host's own shutdown event).
    void setShutdownRequest(std::function<void()> request) { m_shutdownRequest = std::move(request); }
    // The running host program's full path (default: this process's program); it throws when
    // the path cannot be read.
    void setHostProgram(std::function<std::wstring()> hostProgram) { m_hostProgram = std::move(hostProgram); }

    // The program started last (not waited for; kept so that its end can be observed).
    const DidaruzuDovodoro::OSIL::OSHandle& startedProcess() const { return m_process; }

    bool processWindowMessage(Win::HWND hwnd, Win::UINT message, Win::WPARAM wParam, Win::LPARAM lParam,
                              Win::LRESULT& result) override;

    // Where a control goes for the current client size. Larger than at creation: its initial
    // rectangle moved by half the change. Smaller: each edge keeps its distance to the nearer
    // side, so the controls stay inside (the list narrows rather than leaving at the left).
    Win::Rect calculateRect(std::uint32_t id) override;

private:
    void setTexts();
    void fillList();
    void onInitDialog();
    void onCancel();
    void onSelect();
    void closeWindow();
    std::wstring text(int32_t id) const;
    std::wstring programPath() const;

    std::wstring m_voiceModulesFolder;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> m_systrings;
    std::wstring m_programFolder;
    std::function<void()> m_shutdownRequest;
    std::function<std::wstring()> m_hostProgram;
    DidaruzuDovodoro::OSIL::OSHandle m_process;
};

} // namespace NuvoGui
