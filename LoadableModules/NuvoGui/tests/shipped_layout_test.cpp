// The standard frame's layout in the real host on the shipped data root, on the headless window
// backend, driven through the UI driver socket as bvgui drives it: the language change dialog
// (offered once the configuration file sets "enableVoiceSwitchMenu") lies inside the frame at the
// frame's first size, at 320 x 240 and at 245 x 245, resized while open included, with the voice
// modules' names whole; it paints its own area and nothing of the frame under it shows there;
// Escape leaves it open, its Cancel closes it and the frame's lines under it show again; and at
// either size no two of the frame's controls and text lines overlap.
#include "LoadableModules/NuvoGui/tests/ShippedScreenHost.h"
#include "LoadableModules/NuvoGui/tests/UiDriverClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nuvoguitest::findInDump;
using nuvoguitest::UiDriverClient;

constexpr int ID_LANGUAGE_CHANGE = 40013;
constexpr int TEMPLATE_LANGUAGE_CHANGE = 156;
constexpr int ID_LIST = 1023;
constexpr int ID_CANCEL = 2;
constexpr int VK_ESCAPE = 0x1B;
// The headless backend: the menu bar takes this much of the window, and text has fixed metrics
// of (|height| * 6 + 5) / 11 by |height| + 2 pixels a character.
constexpr int MENU_BAR_HEIGHT = 20;

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    std::string what;
    bool overlaps(const Box& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    bool inside(const Box& o) const {
        return left >= o.left && top >= o.top && right <= o.right && bottom <= o.bottom;
    }
    std::string str() const {
        std::ostringstream s;
        s << what << " (" << left << ", " << top << ", " << right << ", " << bottom << ")";
        return s.str();
    }
};

Box boxOf(const Json::Value& window, const std::string& what) {
    const Json::Value& r = window["rect"];
    return {r["left"].asInt(), r["top"].asInt(), r["right"].asInt(), r["bottom"].asInt(), what};
}

Box sizeOf(const Box& box) {
    return {0, 0, box.right - box.left, box.bottom - box.top, box.what};
}

Box rectBox(const Json::Value& r, const std::string& what) {
    return {r["left"].asInt(), r["top"].asInt(), r["right"].asInt(), r["bottom"].asInt(), what};
}

// Where a painted text operation's characters lie (one line), in the painting window's client
// coordinates.
Box textBox(const Json::Value& op) {
    const int height = std::abs(op["height"].asInt());
    const int width = (height * 6 + 5) / 11 * static_cast<int>(op["text"].asString().size());
    return {op["x"].asInt(), op["y"].asInt(), op["x"].asInt() + width, op["y"].asInt() + height + 2,
            "text \"" + op["text"].asString() + "\""};
}

// What a painted operation shows, in the painting window's client coordinates moved by (dx, dy):
// the parts the window's clip left ("visible"), else the whole drawing.
std::vector<Box> shownParts(const Json::Value& op, int dx, int dy) {
    const std::string kind = op["op"].asString();
    std::vector<Box> parts;
    if (op.isMember("visible")) {
        for (const Json::Value& part : op["visible"])
            parts.push_back(rectBox(part, kind));
    } else if (kind == "text") {
        parts.push_back(textBox(op));
    } else if (kind == "fill" || kind == "edge") {
        parts.push_back(rectBox(op["rect"], kind));
    } else if (kind == "bitmap" || kind == "image") {
        const int x = op["x"].asInt(), y = op["y"].asInt();
        parts.push_back({x, y, x + op["cx"].asInt(), y + op["cy"].asInt(), kind});
    }
    for (Box& part : parts)
        part = {part.left + dx, part.top + dy, part.right + dx, part.bottom + dy, part.what};
    return parts;
}

std::vector<Box> paintedTexts(const Json::Value& window) {
    std::vector<Box> boxes;
    for (const Json::Value& op : window["paint"])
        if (op["op"].asString() == "text")
            boxes.push_back(textBox(op));
    return boxes;
}

const Json::Value* frameOf(const Json::Value& tree) {
    return findInDump(tree, [](const Json::Value& w) { return w.isMember("menu"); });
}

const Json::Value* languageDialogOf(const Json::Value& tree) {
    return findInDump(tree, [](const Json::Value& w) {
        return w["class"].asString() == "#32770" && w["id"].asInt() == TEMPLATE_LANGUAGE_CHANGE &&
               w["visible"].asBool();
    });
}

const Json::Value* listOf(const Json::Value& dialog) {
    return findInDump(dialog, [](const Json::Value& w) { return w["id"].asInt() == ID_LIST; });
}

// The frame's client area: the window less the menu bar.
Box clientOf(const Json::Value& frame) {
    Box client = sizeOf(boxOf(frame, "frame client area"));
    client.bottom -= MENU_BAR_HEIGHT;
    return client;
}

class ShippedLayoutTest : public nuvoguitest::ShippedScreenHost<> {
protected:
    ShippedLayoutTest() { m_backend = "headless"; }

    void SetUp() override {
        ShippedScreenHost::SetUp();
        ASSERT_NO_FATAL_FAILURE(makeShippedRoot(""));
        // The language change as a site turns it on: in the configuration file.
        const std::string config = root() + "Common/config.vrg";
        testsupport::writeFile(config, testsupport::readFile(config) + "\"enableVoiceSwitchMenu\"=\"1\"\n");
        ASSERT_NO_FATAL_FAILURE(startHost());
        ASSERT_TRUE(host->waitWhileRunning([&] { return driver.connect(socketPath()); })) << log();
        Json::Value tree;
        ASSERT_TRUE(host->waitWhileRunning([&] {
            tree = dump();
            const Json::Value* frame = frameOf(tree);
            return frame && findInDump(*frame, [](const Json::Value& w) {
                       return w["class"].asString() == "Button" && w["text"].asString() == "DRAVO Pairing";
                   });
        })) << "no frame with its headset button: "
            << dump().toStyledString() << log();
    }
    void TearDown() override {
        if (host && host->process().running())
            host->shutDown();
        ShippedScreenHost::TearDown();
    }

    Json::Value dump() { return driver.command("dump")["tree"]; }

    void resize(int width, int height) {
        Json::Value request;
        request["w"] = width;
        request["h"] = height;
        const Json::Value answer = driver.command("resize", request);
        ASSERT_TRUE(answer["ok"].asBool()) << answer.toStyledString();
    }

    // The tree once the language change dialog is shown, its list painted.
    Json::Value openLanguageChange() {
        Json::Value menu;
        menu["id"] = ID_LANGUAGE_CHANGE;
        EXPECT_TRUE(driver.command("menu", menu)["ok"].asBool()) << dump().toStyledString();
        return languageChangeShown();
    }
    // The list painted at its present size: the paint that follows the dialog's last placing,
    // which the windows it moved over or away from took part in.
    Json::Value languageChangeShown() {
        Json::Value tree;
        EXPECT_TRUE(host->waitWhileRunning([&] {
            tree = dump();
            const Json::Value* dialog = languageDialogOf(tree);
            const Json::Value* list = dialog ? listOf(*dialog) : nullptr;
            if (!list || (*list)["items"].empty() || paintedTexts(*list).size() != (*list)["items"].size())
                return false;
            const Json::Value& background = (*list)["paint"][0];
            const Box size = sizeOf(boxOf(*list, "list"));
            return background["op"].asString() == "fill" &&
                   rectBox(background["rect"], "").str() == Box{0, 0, size.right, size.bottom}.str();
        })) << tree.toStyledString();
        return tree;
    }

    // The tree once the frame has painted its text for its present width (the text block is
    // centred in it).
    Json::Value paintedAtPresentSize() {
        Json::Value tree;
        const bool painted = host->waitWhileRunning([&] {
            tree = dump();
            const Json::Value* frame = frameOf(tree);
            if (!frame)
                return false;
            const std::vector<Box> texts = paintedTexts(*frame);
            const int centre = clientOf(*frame).right / 2;
            return !texts.empty() && std::abs((texts[0].left + texts[0].right) / 2 - centre) <= 6;
        });
        EXPECT_TRUE(painted) << tree.toStyledString();
        return tree;
    }

    UiDriverClient driver;
};

// The dialog, its controls and its list's names inside what shows them.
void expectLanguageChangeInside(const Json::Value& tree) {
    const Json::Value* frame = frameOf(tree);
    const Json::Value* dialog = languageDialogOf(tree);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(dialog, nullptr) << tree.toStyledString();
    const Box client = clientOf(*frame);
    const Box placed = boxOf(*dialog, "language change dialog");
    EXPECT_TRUE(placed.inside(client)) << placed.str() << " outside " << client.str();
    const Box dialogClient = sizeOf(placed);
    for (const Json::Value& control : (*dialog)["children"]) {
        const Box box = boxOf(control, control["class"].asString() + " " + control["id"].asString());
        EXPECT_TRUE(box.inside(dialogClient)) << box.str() << " outside " << dialogClient.str();
    }
    const Json::Value* list =
        findInDump(*dialog, [](const Json::Value& w) { return w["id"].asInt() == ID_LIST; });
    ASSERT_NE(list, nullptr);
    const Box listClient = sizeOf(boxOf(*list, "list"));
    std::vector<std::string> painted;
    for (const Box& text : paintedTexts(*list)) {
        painted.push_back(text.what);
        EXPECT_TRUE(text.inside(listClient)) << text.str() << " outside " << listClient.str();
    }
    std::vector<std::string> items;
    for (const Json::Value& item : (*list)["items"])
        items.push_back("text \"" + item["text"].asString() + "\"");
    EXPECT_EQ(painted, items);
    EXPECT_EQ(items,
              (std::vector<std::string>{"text \"VoiceModule_en_US_6\"", "text \"VoiceModule_null_1\""}));
}

// The open dialog paints its own area (white, as its colour answer says), and nothing the frame
// or its other windows painted shows inside it.
void expectNothingOfTheFrameInside(const Json::Value& tree) {
    const Json::Value* frame = frameOf(tree);
    const Json::Value* dialog = languageDialogOf(tree);
    ASSERT_TRUE(frame && dialog);
    const Box placed = boxOf(*dialog, "language change dialog");
    const Box own = sizeOf(placed);
    bool erased = false;
    for (const Json::Value& op : (*dialog)["paint"])
        erased = erased || (op["op"].asString() == "fill" && op["colour"].asUInt() == 0xFFFFFF &&
                            !op.isMember("visible") &&
                            rectBox(op["rect"], "").str() == Box{0, 0, own.right, own.bottom}.str());
    EXPECT_TRUE(erased) << "the dialog does not paint its area: " << (*dialog)["paint"].toStyledString();
    const std::function<void(const Json::Value&, int, int)> expectOutside = [&](const Json::Value& window,
                                                                                int dx, int dy) {
        const std::string who = window["class"].asString() + " \"" + window["text"].asString() + "\"";
        for (const Json::Value& op : window["paint"])
            for (const Box& part : shownParts(op, dx, dy))
                EXPECT_FALSE(part.overlaps(placed))
                    << who << " shows " << part.str() << " over " << placed.str();
        for (const Json::Value& child : window["children"])
            if (child["visible"].asBool() && child["handle"] != (*dialog)["handle"])
                expectOutside(child, dx + child["rect"]["left"].asInt(), dy + child["rect"]["top"].asInt());
    };
    expectOutside(*frame, 0, 0);
}

// The frame's own controls (the dialogs, which lie over them, left out) and text lines: inside
// the client area, no two overlapping.
void expectFrameApart(const Json::Value& tree) {
    const Json::Value* frame = frameOf(tree);
    ASSERT_NE(frame, nullptr);
    const Box client = clientOf(*frame);
    std::vector<Box> boxes = paintedTexts(*frame);
    ASSERT_FALSE(boxes.empty());
    for (const Json::Value& child : (*frame)["children"])
        if (child["visible"].asBool() && child["class"].asString() != "#32770")
            boxes.push_back(
                boxOf(child, child["class"].asString() + " \"" + child["text"].asString() + "\""));
    // The headset button keeps its place under the indicator, wherever the indicator goes.
    const auto child = [&](const std::string& text) {
        return findInDump(*frame, [&](const Json::Value& w) { return w["text"].asString() == text; });
    };
    const Json::Value* indicator = child("Indicator");
    const Json::Value* headset = child("DRAVO Pairing");
    ASSERT_TRUE(indicator && headset);
    EXPECT_EQ((*headset)["rect"]["left"], (*indicator)["rect"]["left"]);
    EXPECT_EQ((*headset)["rect"]["top"].asInt(), (*indicator)["rect"]["bottom"].asInt() + 5);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_TRUE(boxes[i].inside(client)) << boxes[i].str() << " outside " << client.str();
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(boxes[i].overlaps(boxes[j])) << boxes[i].str() << " overlaps " << boxes[j].str();
    }
}

TEST_F(ShippedLayoutTest, TheLanguageChangeDialogLiesInsideTheFrameAndOnlyCancelClosesIt) {
    struct Case {
        const char* name;
        std::optional<std::pair<int, int>> before; // the frame's client size before the dialog opens
        std::optional<std::pair<int, int>> after;  // ... and while it is open
    };
    const std::vector<Case> cases = {
        {"first size", std::nullopt, std::nullopt},
        {"320 x 240", std::pair{320, 240}, std::nullopt},
        {"245 x 245", std::pair{245, 245}, std::nullopt},
        {"resized to 320 x 240 while open", std::pair{245, 280}, std::pair{320, 240}},
        {"back to its first size while open", std::pair{320, 240}, std::pair{245, 280}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before) {
            ASSERT_NO_FATAL_FAILURE(resize(c.before->first, c.before->second));
        }
        // The frame's last line (the printer port's), which the dialog covers.
        const std::vector<Box> lines = paintedTexts(*frameOf(paintedAtPresentSize()));
        ASSERT_FALSE(lines.empty());
        Json::Value tree = openLanguageChange();
        if (c.after) {
            ASSERT_NO_FATAL_FAILURE(resize(c.after->first, c.after->second));
            tree = languageChangeShown();
        }
        ASSERT_NO_FATAL_FAILURE(expectLanguageChangeInside(tree));
        ASSERT_NO_FATAL_FAILURE(expectNothingOfTheFrameInside(tree));

        // Escape, with the focus in the dialog's list, does nothing: the dump after it is handled
        // after all that the key caused, and still finds the dialog open.
        const Json::Value* list =
            findInDump(tree, [](const Json::Value& w) { return w["id"].asInt() == ID_LIST; });
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(tree["focus"], (*list)["handle"]);
        const Json::Value listHandle = (*list)["handle"];
        Json::Value escape;
        escape["vk"] = VK_ESCAPE;
        ASSERT_TRUE(driver.command("key", escape)["ok"].asBool());
        tree = dump();
        const Json::Value* dialog = languageDialogOf(tree);
        ASSERT_NE(dialog, nullptr) << "closed by Escape: " << tree.toStyledString();
        EXPECT_EQ(tree["focus"], listHandle);

        // Its Cancel closes it and gives the frame the focus.
        Json::Value cancel;
        cancel["id"] = ID_CANCEL;
        cancel["parent"] = (*dialog)["handle"];
        ASSERT_TRUE(driver.command("click", cancel)["ok"].asBool());
        EXPECT_TRUE(host->waitWhileRunning([&] {
            tree = dump();
            return languageDialogOf(tree) == nullptr;
        })) << "still open after Cancel: "
            << tree.toStyledString();
        EXPECT_EQ(tree["focus"], (*frameOf(tree))["handle"]);
        // What the dialog covered, the frame paints again.
        EXPECT_TRUE(host->waitWhileRunning([&] {
            tree = dump();
            const std::vector<Box> shown = paintedTexts(*frameOf(tree));
            return std::any_of(shown.begin(), shown.end(),
                               [&](const Box& line) { return line.what == lines.back().what; });
        })) << lines.back().what
            << " not painted again: " << tree.toStyledString();
    }
}

TEST_F(ShippedLayoutTest, TheFramesControlsStayApartWhenResized) {
    ASSERT_NO_FATAL_FAILURE(expectFrameApart(paintedAtPresentSize()));
    for (const auto& [width, height] : {std::pair{320, 240}, std::pair{245, 280}, std::pair{320, 240}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        ASSERT_NO_FATAL_FAILURE(resize(width, height));
        ASSERT_NO_FATAL_FAILURE(expectFrameApart(paintedAtPresentSize()));
    }
}

} // namespace
