// The display in the real host on a screen (the GTK backend, run under xvfb-run), on a data root
// made from the shipped one: the standard frame and the large display's frame show the texts of
// the shipped language strings, none of them "****", and the large display's pairing set lists
// the shipped demo headset that its search finds. What the screen shows is read from the window
// tree and the paint records of the screenshot's own paint (no text recognition); the
// screenshots are kept in <build>/screenshots/Shipped-<variant>.png. The language change dialog
// over the standard frame shows its own white area, nothing of the frame under it (the
// screenshot's pixels, Shipped-LanguageChange-<size>.png).
#include "LoadableModules/NuvoGui/tests/PngImage.h"
#include "LoadableModules/NuvoGui/tests/ShippedScreenHost.h"
#include "LoadableModules/NuvoGui/tests/UiDriverClient.h"

#include "DidaruzuDovodoro/Language/SystringFileReader.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nuvoguitest::UiDriverClient;

// Every string of a dump (window and menu texts, the texts each paint drew, list entries...).
void collectStrings(const Json::Value& value, std::vector<std::string>& into) {
    if (value.isString())
        into.push_back(value.asString());
    else if (value.isArray() || value.isObject())
        for (const Json::Value& member : value)
            collectStrings(member, into);
}

// The texts a window's last paint drew.
std::vector<std::string> paintedTexts(const Json::Value& window) {
    std::vector<std::string> texts;
    for (const Json::Value& op : window["paint"])
        if (op["op"].asString() == "text")
            texts.push_back(op["text"].asString());
    return texts;
}

bool anyStartsWith(const std::vector<std::string>& texts, const std::string& prefix) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
}

struct Variant {
    const char* name;
    const char* deviceType; // empty: the shipped root as it is (no device type named)
    // The large display's pairing set lies over the frame's text lines: they do not show.
    bool frameLinesShow;
};

class ShippedScreenTest : public nuvoguitest::ShippedScreenHost<::testing::TestWithParam<Variant>> {
protected:
    void TearDown() override {
        if (host && host->process().running())
            host->shutDown(); // the rig kills a host that does not end within its bound
        ShippedScreenHost::TearDown();
    }

    // The display's tree, asked for until the condition holds or the host's bound passes.
    std::optional<Json::Value> dumpWhen(UiDriverClient& driver,
                                        const std::function<bool(const Json::Value&)>& holds) {
        Json::Value tree;
        const bool held = host->waitWhileRunning([&] {
            const Json::Value answer = driver.command("dump");
            tree = answer["tree"];
            return answer["ok"].asBool() && holds(tree);
        });
        return held ? std::optional<Json::Value>(tree) : std::nullopt;
    }
};

TEST_P(ShippedScreenTest, TheFrameShowsTheShippedTexts) {
    const Variant variant = GetParam();
    ASSERT_NO_FATAL_FAILURE(makeShippedRoot(variant.deviceType));
    ASSERT_NO_FATAL_FAILURE(startHost());
    UiDriverClient driver;
    ASSERT_TRUE(host->waitWhileRunning([&] { return driver.connect(socketPath()); })) << log();

    // The frame is the top-level window with a menu bar; its maintenance item follows the tools
    // item once the frame's maintenance timer has run.
    const auto frameOf = [](const Json::Value& tree) {
        return nuvoguitest::findInDump(tree, [](const Json::Value& w) { return w.isMember("menu"); });
    };
    const auto ready = dumpWhen(driver, [&](const Json::Value& tree) {
        const Json::Value* frame = frameOf(tree);
        return frame && (*frame)["menu"].size() == 2;
    });
    ASSERT_TRUE(ready) << log();

    // The texts the host's language-string service loaded: each load copies the voice module's
    // file over the default file of the data root.
    DidaruzuDovodoro::SystringFileReader shipped(
        DidaruzuDovodoro::OSIL::widen(root() + "Common/BrontheimVoice/Systring/systring.vtx"));
    const auto text = [&](int32_t id) { return DidaruzuDovodoro::OSIL::narrow(shipped.getSystring(id)); };

    // The large display's pairing set ends its start-up search listing the demo headset.
    if (std::string(variant.deviceType) == "KLEP") {
        const std::string headset = "DRAVO-2 Demo Headset";
        const auto listed = dumpWhen(driver, [&](const Json::Value& tree) {
            std::vector<std::string> strings;
            collectStrings(tree, strings);
            return std::find(strings.begin(), strings.end(), headset) != strings.end();
        });
        std::vector<std::string> shown;
        collectStrings(driver.command("dump")["tree"], shown);
        EXPECT_TRUE(listed) << "the pairing set does not list " << headset
                            << "; shown: " << testing::PrintToString(shown);
    }

    // The screenshot first: its paint is what the paint records then hold.
    const fs::path kept =
        fs::path(NUVOGUI_SCREENSHOT_DIR) / (std::string("Shipped-") + variant.name + ".png");
    fs::create_directories(kept.parent_path());
    fs::remove(kept);
    Json::Value shot;
    shot["file"] = kept.string();
    shot["window"] = (*frameOf(*ready))["handle"];
    const Json::Value taken = driver.command("screenshot", shot);
    ASSERT_TRUE(taken["ok"].asBool()) << taken.toStyledString();
    ASSERT_GT(fs::file_size(kept), 0u);
    std::cout << "screenshot of " << variant.name << " on the shipped data root: " << kept.string()
              << std::endl;

    const Json::Value dump = driver.command("dump");
    ASSERT_TRUE(dump["ok"].asBool()) << dump.toStyledString();
    const Json::Value* frame = frameOf(dump["tree"]);
    ASSERT_NE(frame, nullptr);
    std::vector<std::string> strings;
    collectStrings(dump["tree"], strings);
    std::vector<std::string> starred;
    std::copy_if(strings.begin(), strings.end(), std::back_inserter(starred),
                 [](const std::string& s) { return s.find("****") != std::string::npos; });
    EXPECT_TRUE(starred.empty()) << "texts that could not be had: " << testing::PrintToString(starred);

    EXPECT_EQ((*frame)["text"].asString(), text(1020));
    EXPECT_EQ((*frame)["menu"][0]["text"].asString(), text(1059));
    EXPECT_EQ((*frame)["menu"][1]["text"].asString(), text(1056));
    // The frame's own lines as the screenshot drew them, broken between words where the frame is
    // narrow: the version and device id (the templates' words before their insert) and the
    // printer port's label; none of them where a window lies over them.
    const std::vector<std::string> painted = paintedTexts(*frame);
    for (const int32_t id : {1027, 1028}) {
        std::string head = text(id).substr(0, text(id).find("%1"));
        head.erase(head.find_last_not_of(' ') + 1);
        EXPECT_EQ(anyStartsWith(painted, head), variant.frameLinesShow)
            << id << " (" << head << ") in " << testing::PrintToString(painted);
    }
    EXPECT_EQ(anyStartsWith(painted, text(1062) + " "), variant.frameLinesShow)
        << testing::PrintToString(painted);
}

class ShippedLanguageChangeScreenTest : public nuvoguitest::ShippedScreenHost<> {
protected:
    void SetUp() override {
        ShippedScreenHost::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(makeShippedRoot(""));
        const std::string config = root() + "Common/config.vrg";
        testsupport::writeFile(config, testsupport::readFile(config) + "\"enableVoiceSwitchMenu\"=\"1\"\n");
        ASSERT_NO_FATAL_FAILURE(startHost());
        ASSERT_TRUE(host->waitWhileRunning([&] { return driver.connect(socketPath()); })) << log();
    }
    void TearDown() override {
        if (host && host->process().running())
            host->shutDown();
        ShippedScreenHost::TearDown();
    }

    UiDriverClient driver;
};

// The dialog's area on the screen, outside its controls, is the dialog's own white: no frame text,
// logo, lamp or headset button under it shows through, at the frame's first size (where the lamp
// and the headset button lie beside the dialog's list), at 245 x 245 and at 320 x 240.
TEST_F(ShippedLanguageChangeScreenTest, TheDialogsAreaShowsNothingOfTheFrameUnderIt) {
    constexpr int ID_LANGUAGE_CHANGE = 40013;
    constexpr int MENU_BAR_HEIGHT = 20; // the layer's geometry: a top-level's client area lies below
    const auto frameOf = [](const Json::Value& tree) {
        return nuvoguitest::findInDump(tree, [](const Json::Value& w) { return w.isMember("menu"); });
    };
    const auto dialogOf = [](const Json::Value& tree) {
        return nuvoguitest::findInDump(tree, [](const Json::Value& w) {
            return w["class"].asString() == "#32770" && w["id"].asInt() == 156 && w["visible"].asBool();
        });
    };
    ASSERT_TRUE(host->waitWhileRunning([&] {
        const Json::Value tree = driver.command("dump")["tree"];
        const Json::Value* frame = frameOf(tree);
        return frame && (*frame)["menu"].size() == 2;
    })) << log();
    struct Case {
        const char* name;
        std::optional<std::pair<int, int>> size; // the frame's client size; none: its first
    };
    const Case cases[] = {
        {"first", std::nullopt}, {"245x245", std::pair{245, 245}}, {"320x240", std::pair{320, 240}}};
    int menuBarHeight = -1; // on the screen, seen at the first size
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.size) {
            Json::Value request;
            request["w"] = c.size->first;
            request["h"] = c.size->second;
            ASSERT_TRUE(driver.command("resize", request)["ok"].asBool());
        }
        Json::Value menu;
        menu["id"] = ID_LANGUAGE_CHANGE;
        ASSERT_TRUE(driver.command("menu", menu)["ok"].asBool());

        // Screenshots until one is of the window at its present size with the dialog open (the
        // screenshot paints the whole window) and its title's white shows; the tree is read
        // after it.
        const fs::path kept =
            fs::path(NUVOGUI_SCREENSHOT_DIR) / (std::string("Shipped-LanguageChange-") + c.name + ".png");
        fs::create_directories(kept.parent_path());
        std::optional<nuvoguitest::Image> image;
        Json::Value tree;
        int clientWidth = 0, clientHeight = 0;
        const bool shown = host->waitWhileRunning([&] {
            Json::Value shot;
            shot["file"] = kept.string();
            fs::remove(kept);
            if (!driver.command("screenshot", shot)["ok"].asBool())
                return false;
            image = nuvoguitest::readPng(kept);
            tree = driver.command("dump")["tree"];
            const Json::Value* frame = frameOf(tree);
            if (!image || !frame || !dialogOf(tree))
                return false;
            const Json::Value& r = (*frame)["rect"];
            clientWidth = r["right"].asInt() - r["left"].asInt();
            clientHeight = r["bottom"].asInt() - r["top"].asInt() - MENU_BAR_HEIGHT;
            if (c.size ? clientWidth != c.size->first || clientHeight != c.size->second
                       : (menuBarHeight = image->height - clientHeight) <= 0)
                return false;
            const Json::Value* title = nuvoguitest::findInDump(
                *dialogOf(tree), [](const Json::Value& w) { return w["id"].asInt() == 1022; });
            const Json::Value& d = (*dialogOf(tree))["rect"];
            const nuvoguitest::Colour corner =
                title ? image->at(d["left"].asInt() + (*title)["rect"]["left"].asInt(),
                                  menuBarHeight + d["top"].asInt() + (*title)["rect"]["top"].asInt())
                      : nuvoguitest::Colour{};
            return image->width == clientWidth && image->height == clientHeight + menuBarHeight &&
                   corner.r == 255 && corner.g == 255 && corner.b == 255;
        });
        ASSERT_TRUE(shown) << tree.toStyledString();
        const Json::Value& dialog = *dialogOf(tree);
        // The client area is the screenshot's bottom part (the menu bar above it).
        const int dx = dialog["rect"]["left"].asInt(),
                  dy = dialog["rect"]["top"].asInt() + image->height - clientHeight;
        const int width = dialog["rect"]["right"].asInt() - dialog["rect"]["left"].asInt();
        const int height = dialog["rect"]["bottom"].asInt() - dialog["rect"]["top"].asInt();
        const auto onAControl = [&](int x, int y) {
            for (const Json::Value& control : dialog["children"]) {
                const Json::Value& r = control["rect"];
                if (control["visible"].asBool() && x >= r["left"].asInt() && x < r["right"].asInt() &&
                    y >= r["top"].asInt() && y < r["bottom"].asInt())
                    return true;
            }
            return false;
        };
        int notWhite = 0;
        std::ostringstream first;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const nuvoguitest::Colour at = image->at(dx + x, dy + y);
                if (onAControl(x, y) || (at.r == 255 && at.g == 255 && at.b == 255))
                    continue;
                if (notWhite++ < 5)
                    first << " (" << x << ", " << y << ") " << at;
            }
        EXPECT_EQ(notWhite, 0) << "pixels of the dialog's own area that are not its white, in "
                               << kept.string() << ":" << first.str();

        Json::Value cancel;
        cancel["id"] = 2;
        cancel["parent"] = dialog["handle"];
        ASSERT_TRUE(driver.command("click", cancel)["ok"].asBool());
        ASSERT_TRUE(
            host->waitWhileRunning([&] { return dialogOf(driver.command("dump")["tree"]) == nullptr; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, ShippedScreenTest,
                         ::testing::Values(Variant{"StandardNuvoGui", "", true},
                                           Variant{"DisplayGui", "KLEP", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
