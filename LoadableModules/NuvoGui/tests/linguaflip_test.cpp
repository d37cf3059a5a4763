// The language change dialog: the voice modules it lists, the confirmation, and the start of
// the language change program (a stand-in that records its arguments) with the registry mark
// and the host's shutdown request.
#include "LoadableModules/NuvoGui/gui/LinguaflipDialog.h"
#include "LoadableModules/NuvoGui/tests/GuiTestSupport.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Registry.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace nuvoguitest;
using NuvoGui::LinguaflipDialog;
namespace OSIL = DidaruzuDovodoro::OSIL;

const auto& g_dataRoot = testsupport::processDataRoot();

const wchar_t* const DIAG_KEY = L"Brontheim\\CONFIG_PARAMS\\DIAG_FILE";

std::wstring firstBoot() {
    std::wstring value = L"<none>";
    OSIL::readRegistryString(OSIL::HKEY_LOCAL_MACHINE, DIAG_KEY, L"firstBoot", value);
    return value;
}

std::vector<std::wstring> listEntries(win::HWND list) {
    std::vector<std::wstring> entries;
    const auto count = win::sendMessage(list, win::LB_GETCOUNT);
    for (win::LRESULT i = 0; i < count; ++i) {
        std::wstring text;
        win::sendMessage(list, win::LB_GETTEXT, static_cast<win::WPARAM>(i),
                         reinterpret_cast<win::LPARAM>(&text));
        entries.push_back(text);
    }
    return entries;
}

class LinguaflipTest : public HeadlessDesktopTest {
protected:
    void SetUp() override {
        HeadlessDesktopTest::SetUp();
        OSIL::deleteRegistryValue(OSIL::HKEY_LOCAL_MACHINE, DIAG_KEY, L"firstBoot");
        for (const char* name : {"VoiceModule_en_US", "VoiceModule_de", "VoiceModule_\"q", "VoiceModule_a b",
                                 "VoiceModule_", "Other"})
            std::filesystem::create_directory(modules / name);
        testsupport::writeFile(modules / "VoiceModule_x.txt", "not a folder");
        record = work / "argv.json";
        ::setenv("LINGUAFLIP_RECORD", record.c_str(), 1);
        parent.create(0, win::Rect{0, 0, 400, 300}, L"Frame", win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE);
        shutdownEvent = OSIL::createNamedShutdownEvent(0);
        ASSERT_TRUE(shutdownEvent);
        shutdownEvent->reset();
        dialog.setProgramFolder(OSIL::widen(LINGUAFLIP_STUB_DIR));
        dialog.VoiceModulePath(OSIL::widen(modules.str()));
    }
    void open() {
        ASSERT_NE(dialog.create(parent.handle()), 0u);
        dialog.showWindow(win::SW_SHOW);
        pump();
    }
    win::HWND item(int id) { return dialog.getDlgItem(id); }
    void select(int answer) {
        win::driver::queueMessageBoxAnswer(answer);
        ASSERT_TRUE(win::driver::click(item(LinguaflipDialog::ID_SELECT)));
        pump();
    }

    testsupport::TempDir modules{"linguaflip-modules"};
    testsupport::TempDir work{"linguaflip-work"};
    std::string record;
    std::shared_ptr<FakeSystrings> systrings =
        std::make_shared<FakeSystrings>(std::map<int32_t, std::wstring>{{1067, L"Change Language"},
                                                                        {1052, L"Cancel"},
                                                                        {1053, L"Select"},
                                                                        {1015, L"Restart?"},
                                                                        {1068, L"Failed"}});
    class Parent : public win::WindowImpl {
        bool processWindowMessage(win::HWND, win::UINT, win::WPARAM, win::LPARAM, win::LRESULT&) override {
            return false;
        }
    } parent;
    OSIL::EventHandle shutdownEvent;
    LinguaflipDialog dialog{systrings, nullptr};
};

TEST_F(LinguaflipTest, ListsOnlyVoiceModuleFoldersSortedWithTheFirstSelected) {
    open();
    const win::HWND list = item(LinguaflipDialog::ID_LIST);
    EXPECT_EQ(listEntries(list), (std::vector<std::wstring>{L"VoiceModule_de", L"VoiceModule_en_US"}));
    EXPECT_EQ(win::sendMessage(list, win::LB_GETCURSEL), 0);
    EXPECT_TRUE(win::isWindowEnabled(item(LinguaflipDialog::ID_SELECT)));
    EXPECT_EQ(win::getFocus(), list);
    EXPECT_EQ(win::getWindowText(item(LinguaflipDialog::ID_TITLE)), L"Change Language");
    EXPECT_EQ(win::getWindowText(item(LinguaflipDialog::ID_SELECT)), L"Select");
    EXPECT_EQ(win::getWindowText(item(LinguaflipDialog::ID_CANCEL)), L"Cancel");
}

TEST_F(LinguaflipTest, WithoutVoiceModulesOnlyCancelRemainsAndTextsAreMissing) {
    LinguaflipDialog bare(nullptr, nullptr);
    bare.VoiceModulePath(OSIL::widen(work.str()));
    ASSERT_NE(bare.create(parent.handle()), 0u);
    EXPECT_EQ(win::sendMessage(bare.getDlgItem(LinguaflipDialog::ID_LIST), win::LB_GETCOUNT), 0);
    EXPECT_FALSE(win::isWindowEnabled(bare.getDlgItem(LinguaflipDialog::ID_SELECT)));
    EXPECT_TRUE(win::isWindowEnabled(bare.getDlgItem(LinguaflipDialog::ID_CANCEL)));
    EXPECT_EQ(win::getWindowText(bare.getDlgItem(LinguaflipDialog::ID_TITLE)), L"****");
}

TEST_F(LinguaflipTest, ConfirmedSelectionStartsTheProgramMarksTheBootAndShutsTheHostDown) {
    open();
    select(win::IDOK);

    const auto boxes = win::driver::messageBoxHistory();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, L"Restart?");
    EXPECT_EQ(boxes.back().caption, L"Change Language");
    EXPECT_EQ(boxes.back().type, win::MB_OKCANCEL | win::MB_ICONEXCLAMATION);

    ASSERT_TRUE(dialog.startedProcess());
    ASSERT_TRUE(dialog.startedProcess()->waitFor(20000));
    Json::Value argv;
    std::ifstream in(record);
    ASSERT_TRUE(in >> argv);
    const std::string flashRoot = OSIL::nativePath(OSIL::getCommonDirectory()) + "BrontheimVoice/";
    const std::string host = OSIL::nativePath(OSIL::getExeDirectory() + OSIL::getExeName());
    Json::Value expected(Json::arrayValue);
    for (const std::string& value : {std::string("-ApplicationPath"), host, std::string("-deviceFlashRoot"),
                                     flashRoot, std::string("-NewLanguage"), modules / "VoiceModule_de"})
        expected.append(value);
    EXPECT_EQ(argv, expected) << argv.toStyledString();

    EXPECT_EQ(firstBoot(), L"0");
    EXPECT_TRUE(shutdownEvent->waitFor(0));
    EXPECT_FALSE(dialog.isWindow());
}

TEST_F(LinguaflipTest, CancelInTheConfirmationKeepsTheDialogOpen) {
    open();
    ASSERT_TRUE(win::driver::clickListItem(item(LinguaflipDialog::ID_LIST), 1));
    select(win::IDCANCEL);
    EXPECT_TRUE(dialog.isWindow());
    EXPECT_EQ(win::sendMessage(item(LinguaflipDialog::ID_LIST), win::LB_GETCURSEL), 1);
    EXPECT_FALSE(dialog.startedProcess());
    EXPECT_EQ(firstBoot(), L"<none>");
    EXPECT_FALSE(shutdownEvent->waitFor(0));
}

TEST_F(LinguaflipTest, AStartFailureShowsTheFailureAndKeepsTheHostRunning) {
    struct Case {
        const char* what;
        std::function<void(LinguaflipDialog&)> arrange;
    };
    const std::vector<Case> cases = {
        {"no program", [&](LinguaflipDialog& d) { d.setProgramFolder(OSIL::widen(work / "missing")); }},
        {"host path unreadable", [](LinguaflipDialog& d) {
             d.setHostProgram(
                 []() -> std::wstring { throw std::runtime_error("Cannot perform GetModuleFileName"); });
         }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinguaflipDialog failing(systrings, nullptr);
        failing.setProgramFolder(OSIL::widen(LINGUAFLIP_STUB_DIR));
        failing.VoiceModulePath(OSIL::widen(modules.str()));
        c.arrange(failing);
        ASSERT_NE(failing.create(parent.handle()), 0u);
        failing.showWindow(win::SW_SHOW);
        win::driver::queueMessageBoxAnswer(win::IDOK);
        win::driver::queueMessageBoxAnswer(win::IDOK);
        ASSERT_TRUE(win::driver::click(failing.getDlgItem(LinguaflipDialog::ID_SELECT)));
        pump();
        const auto boxes = win::driver::messageBoxHistory();
        ASSERT_GE(boxes.size(), 2u);
        EXPECT_EQ(boxes.back().text, L"Failed");
        EXPECT_EQ(boxes.back().type, win::MB_OK | win::MB_ICONEXCLAMATION);
        EXPECT_FALSE(failing.isWindow());
        EXPECT_EQ(firstBoot(), L"<none>");
        EXPECT_FALSE(shutdownEvent->waitFor(0));
    }
}

TEST_F(LinguaflipTest, CancelClosesTheDialogAndFocusesTheFrame) {
    open();
    ASSERT_TRUE(win::driver::click(item(LinguaflipDialog::ID_CANCEL)));
    pump();
    EXPECT_FALSE(dialog.isWindow());
    EXPECT_EQ(win::getFocus(), parent.handle());
    // The frame shows it again later.
    open();
    EXPECT_TRUE(dialog.isWindow());
}

// Escape and Enter, sent to the dialog itself or to its focused list, neither close it nor
// choose: no dialog keys are translated, only the buttons act.
TEST_F(LinguaflipTest, KeysAddressedToTheDialogHaveNoEffect) {
    open();
    const win::HWND list = item(LinguaflipDialog::ID_LIST);
    const std::size_t boxesBefore = win::driver::messageBoxHistory().size();
    for (const win::HWND target : {dialog.handle(), list}) {
        for (const win::WPARAM key : {win::VK_ESCAPE, win::VK_RETURN}) {
            SCOPED_TRACE((target == list ? "list, key " : "dialog, key ") + std::to_string(key));
            ASSERT_TRUE(win::driver::key(key, false, false, target));
            pump();
            EXPECT_TRUE(dialog.isWindow());
            EXPECT_TRUE(win::isWindowVisible(dialog.handle()));
        }
    }
    EXPECT_EQ(win::sendMessage(list, win::LB_GETCURSEL), 0);
    EXPECT_EQ(win::driver::messageBoxHistory().size(), boxesBefore);
    EXPECT_FALSE(dialog.startedProcess());
    EXPECT_FALSE(shutdownEvent->waitFor(0));
    // Cancel still closes it.
    ASSERT_TRUE(win::driver::click(item(LinguaflipDialog::ID_CANCEL)));
    pump();
    EXPECT_FALSE(dialog.isWindow());
}

TEST_F(LinguaflipTest, ResizingKeepsTheControlsCentred) {
    open();
    const win::HWND list = item(LinguaflipDialog::ID_LIST);
    const win::Rect before = dialog.calculateRect(LinguaflipDialog::ID_LIST);
    const win::Rect client = dialog.clientRect();
    ASSERT_TRUE(win::driver::resize(dialog.handle(), client.width() + 100, client.height() + 40));
    pump();
    win::Rect now;
    win::getWindowRect(list, now);
    win::Point corner{now.left, now.top};
    win::screenToClient(dialog.handle(), corner);
    EXPECT_EQ(corner, (win::Point{before.left + 50, before.top + 20}));
    EXPECT_EQ(now.width(), before.width());
}

} // namespace
