// The headset's keypad device: press and release pairs, enabling, the receiver's lifetime and the
// headset's button codes.
#include "LoadableModules/OmbraAudio/headset/OmbraKeypadDevice.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "Main/Keypad/R7KeypadServiceImpl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using OmbraAudio::OmbraKeypadDevice;

namespace {

// Records every key event by name.
class RecordingReceiver : public DidaruzuDovodoro::R7KeypadEventReceiver {
public:
    void playPressed() override { calls.push_back("playPressed"); }
    void playReleased() override { calls.push_back("playReleased"); }
    void plusPressed() override { calls.push_back("plusPressed"); }
    void plusReleased() override { calls.push_back("plusReleased"); }
    void minusPressed() override { calls.push_back("minusPressed"); }
    void minusReleased() override { calls.push_back("minusReleased"); }
    void operatorPressed() override { calls.push_back("operatorPressed"); }
    void operatorReleased() override { calls.push_back("operatorReleased"); }
    void shutdownPressed() override { calls.push_back("shutdownPressed"); }
    void shutdownReleased() override { calls.push_back("shutdownReleased"); }
    std::vector<std::string> calls;
};

// Collects the assertion lines written while it lives.
class AssertionLines {
public:
    AssertionLines() {
        DidaruzuDovodoro::OSIL::setDebugOutputSink(
            [this](const std::wstring& line) { lines.push_back(line); });
    }
    ~AssertionLines() { DidaruzuDovodoro::OSIL::setDebugOutputSink({}); }
    std::vector<std::wstring> lines;
};

using Calls = std::vector<std::string>;

TEST(OmbraKeypadDevice, EachButtonIsOnePressAndRelease) {
    auto device = std::make_shared<OmbraKeypadDevice>();
    auto receiver = std::make_shared<RecordingReceiver>();
    EXPECT_TRUE(device->isEnabled());
    device->setReceiver(receiver);

    device->onPlusButton();
    EXPECT_EQ((Calls{"plusPressed", "plusReleased"}), receiver->calls);
    receiver->calls.clear();
    device->onMinusButton();
    EXPECT_EQ((Calls{"minusPressed", "minusReleased"}), receiver->calls);
}

TEST(OmbraKeypadDevice, HeadsetButtonCodes) {
    auto device = std::make_shared<OmbraKeypadDevice>();
    auto receiver = std::make_shared<RecordingReceiver>();
    device->setReceiver(receiver);
    AssertionLines assertions;

    device->onHeadsetButton(0);
    device->onHeadsetButton(1);
    EXPECT_EQ((Calls{"minusPressed", "minusReleased", "plusPressed", "plusReleased"}), receiver->calls);
    EXPECT_TRUE(assertions.lines.empty());

    receiver->calls.clear();
    for (const uint32_t code : {2u, 255u, 0xFFFFFFFFu})
        device->onHeadsetButton(code);
    EXPECT_TRUE(receiver->calls.empty());
    ASSERT_EQ(3u, assertions.lines.size());
    EXPECT_NE(std::wstring::npos,
              assertions.lines[0].find(L"OSIL_Assert(buttonCode == 0 || buttonCode == 1)"));
}

TEST(OmbraKeypadDevice, DisabledDeviceReportsNothingUntilEnabled) {
    auto device = std::make_shared<OmbraKeypadDevice>();
    auto receiver = std::make_shared<RecordingReceiver>();
    device->setReceiver(receiver);

    device->onDisable();
    EXPECT_FALSE(device->areKeysEnabled());
    device->onPlusButton();
    device->onHeadsetButton(0);
    EXPECT_TRUE(receiver->calls.empty());

    device->enableKeys();
    EXPECT_TRUE(device->isEnabled());
    device->onHeadsetButton(1);
    EXPECT_EQ((Calls{"plusPressed", "plusReleased"}), receiver->calls);
}

TEST(OmbraKeypadDevice, NoReceiverOrAGoneOneDropsButtons) {
    auto device = std::make_shared<OmbraKeypadDevice>();
    device->onPlusButton(); // before setReceiver
    device->onMinusButton();

    auto first = std::make_shared<RecordingReceiver>();
    std::weak_ptr<RecordingReceiver> firstSeen = first;
    device->setReceiver(first);
    first.reset();
    EXPECT_TRUE(firstSeen.expired()) << "the device holds its receiver weakly";
    device->onPlusButton();

    auto second = std::make_shared<RecordingReceiver>();
    device->setReceiver(second);
    device->onMinusButton();
    EXPECT_EQ((Calls{"minusPressed", "minusReleased"}), second->calls);
}

// As the module uses it: registered with the host's keypad service, which switches it with its
// own key state and passes its events on to the service's receivers.
TEST(OmbraKeypadDevice, ThroughTheHostKeypadService) {
    auto service = std::make_shared<DidaruzuDovodoro::R7KeypadServiceImpl>(nullptr);
    auto listener = std::make_shared<RecordingReceiver>();
    service->registerReceiver(listener);
    auto device = std::make_shared<OmbraKeypadDevice>();
    device->setReceiver(service->registerDevice(device));

    EXPECT_FALSE(device->isEnabled()) << "the service starts with its keys off";
    device->onHeadsetButton(1);
    EXPECT_TRUE(listener->calls.empty());

    service->enableKeys();
    device->onHeadsetButton(1);
    device->onHeadsetButton(0);
    EXPECT_EQ((Calls{"plusPressed", "plusReleased", "minusPressed", "minusReleased"}), listener->calls);
    EXPECT_FALSE(service->isPlusPressed());
    EXPECT_FALSE(service->isMinusPressed());

    service->unregisterDevice(device);
    service.reset();
    device->onHeadsetButton(1); // the service's receiver is gone with it
    EXPECT_EQ(4u, listener->calls.size());
}

} // namespace
