// Where the GTK backend comes from: a plugin loaded only when a display is named. A headless
// process never maps GTK; a missing or foreign plugin leaves the layer headless and says why.
// Each case runs in a forked copy of the test: the plugin is tried once per process.
#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Platform/Windowing/Backend.h"
#include "Platform/Windowing/Desktop.h"
#include "Platform/Windowing/GtkPlugin.h"
#include "Platform/Windowing/Internal.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

using namespace DidaruzuDovodoro::Platform::Windowing;
namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

// Runs `body` in a forked copy; its answer is empty when every check held, else what failed.
std::string inChild(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    auto child = testsupport::ChildProcess::fork([&] {
        ::close(fds[0]);
        std::string failure;
        try {
            failure = body();
        } catch (const std::exception& e) {
            failure = std::string("threw: ") + e.what();
        }
        const char* p = failure.data();
        std::size_t left = failure.size();
        while (left > 0) {
            const ssize_t n = ::write(fds[1], p, left);
            if (n <= 0)
                break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        return failure.empty() ? 0 : 1;
    });
    ::close(fds[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    const int code = child.exitCode();
    if (code != 0 && answer.empty())
        answer = "the child ended with " + std::to_string(code);
    return answer;
}

bool gtkMapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libgtk-3") != std::string::npos ||
            line.find(detail::GTK_PLUGIN_FILE) != std::string::npos)
            return true;
    return false;
}

void useDisplay(const char* display, const char* plugin) {
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("BRONTHEIM_DISPLAY_BACKEND");
    if (display)
        ::setenv("DISPLAY", display, 1);
    else
        ::unsetenv("DISPLAY");
    if (plugin)
        ::setenv("BRONTHEIM_WINDOWING_GTK_PLUGIN", plugin, 1);
    else
        ::unsetenv("BRONTHEIM_WINDOWING_GTK_PLUGIN");
}

TEST(BackendChoice, WithoutADisplayTheChoiceIsHeadlessAndGtkIsNeverMapped) {
    EXPECT_EQ(inChild([]() -> std::string {
                  useDisplay(nullptr, nullptr);
                  if (gtkBackendAvailable())
                      return "GTK available without a display";
                  if (chooseBackend("") != BackendKind::HEADLESS)
                      return "not headless";
                  try {
                      makeGtkBackend();
                      return "a GTK backend without a display";
                  } catch (const std::runtime_error&) {
                  }
                  auto logger = std::make_shared<testsupport::CapturingLogger>(L"display");
                  auto desktop = Desktop::open({.backend = BackendKind::HEADLESS, .logger = logger});
                  desktop->close();
                  if (!logger->records().empty())
                      return "logged " + OSIL::narrow(logger->lines().front());
                  return gtkMapped() ? "GTK mapped by a headless process" : "";
              }),
              "");
}

// A plugin that cannot serve, with a display named: never the choice, refused when asked for by
// name, and the headless desktop's log says why.
TEST(BackendChoice, AMissingOrForeignPluginLeavesTheLayerHeadlessAndSaysWhy) {
    testsupport::TempDir dir;
    const std::string garbage = (dir.path() / "garbage.so").string();
    std::ofstream(garbage) << "not a library";
    struct Case {
        std::string plugin;
        std::string reason; // in the refusal and the log line
    };
    const Case cases[] = {
        {(dir.path() / "absent.so").string(), "absent.so"},
        {garbage, "cannot load " + garbage},
        {NOT_A_PLUGIN, "has no entry point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        EXPECT_EQ(inChild([&]() -> std::string {
                      useDisplay(":97", c.plugin.c_str());
                      if (gtkBackendAvailable())
                          return "available";
                      if (chooseBackend("") != BackendKind::HEADLESS)
                          return "not headless";
                      try {
                          makeGtkBackend();
                          return "a GTK backend";
                      } catch (const std::runtime_error& e) {
                          if (std::string(e.what()).find(c.reason) == std::string::npos)
                              return std::string("refused with: ") + e.what();
                      }
                      auto logger = std::make_shared<testsupport::CapturingLogger>(L"display");
                      auto desktop = Desktop::open({.backend = BackendKind::HEADLESS, .logger = logger});
                      desktop->close();
                      if (logger->count(OSIL::widen(c.reason)) != 1)
                          return "the log does not say why";
                      return gtkMapped() ? "GTK mapped" : "";
                  }),
                  "");
    }
}

#ifdef GTK_PLUGIN
// The entry point refuses a core table of another version and binds one of its own.
TEST(BackendChoice, ThePluginRefusesACoreOfAnotherVersion) {
    EXPECT_EQ(inChild([]() -> std::string {
                  useDisplay(nullptr, nullptr);
                  OSIL::DynamicLibrary plugin;
                  if (!plugin.open(OSIL::widen(GTK_PLUGIN)))
                      return "cannot load: " + OSIL::narrow(plugin.errorText());
                  auto* entry = plugin.findSymbolAs<detail::GtkPluginEntryFunction>(detail::GTK_PLUGIN_ENTRY);
                  if (!entry)
                      return "no entry point";
                  detail::GtkPluginCore table{
                      .gdiBitmap = &detail::gdiBitmap,
                      .gdiBrush = &detail::gdiBrush,
                      .gdiImageList = &detail::gdiImageList,
                      .getClientRect = &getClientRect,
                      .getLogFont = &getLogFont,
                      .getMenuItems = &getMenuItems,
                      .getParent = &getParent,
                      .getStockObject = &getStockObject,
                      .getWindowStyle = &getWindowStyle,
                  };
                  if (entry(nullptr))
                      return "took no table";
                  table.version = detail::GTK_PLUGIN_VERSION + 1;
                  if (entry(&table))
                      return "took another version";
                  table.version = detail::GTK_PLUGIN_VERSION;
                  table.size = sizeof table - 1;
                  if (entry(&table))
                      return "took a table of another size";
                  table.size = sizeof table;
                  const detail::GtkPluginEntry* functions = entry(&table);
                  if (!functions || !functions->available || !functions->makeBackend)
                      return "refused its own version";
                  plugin.release();
                  return functions->available() ? "a display without one named" : "";
              }),
              "");
}
#endif

} // namespace
