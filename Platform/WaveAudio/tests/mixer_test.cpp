// The mixer model: the default topology on the file backend, and list (MUX) topologies.
#include "Platform/WaveAudio/SoftwareMixer.h"
#include "Platform/WaveAudio/tests/WaveTestSupport.h"

#include <gtest/gtest.h>

using namespace wavetest;

// Tests the mixer in two ways. The first test reaches it through a driver on the file backend,
// where openMixer needs an open wave-in handle, and the second hands a hand-built topology
// straight to openSoftwareMixer. Both go from a destination line to its sources and from a line to
// its controls, and the IDs found on the way are the keys for values and lists. The first also
// shows that a stored value outlives the mixer handle, so its steps depend on the values set
// before them.
TEST(WaveMixerFile, WalksTheWaveInTopologyAndStoresVolumeValues) {
    auto driver = WaveDriver::create("file:pace=fast");
    ASSERT_EQ(1u, driver->mixerCount());
    WaveIn* in = nullptr;
    // No callback is passed because nothing is recorded; the handle serves to reach its mixer.
    ASSERT_EQ(WAVE_OK, driver->openIn(in, makePcm16Mono(11025), nullptr, 0));
    Mixer* mixer = nullptr;
    EXPECT_EQ(WAVE_INVALID_HANDLE, driver->openMixer(mixer, nullptr));
    ASSERT_EQ(WAVE_OK, driver->openMixer(mixer, in));

    MixerLineInfo destination;
    ASSERT_EQ(WAVE_OK, mixer->getLineInfoByComponentType(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, destination));
    EXPECT_EQ(1u, destination.connections);
    MixerLineInfo other;
    // A component type that no line of this topology has is a parameter error, not an empty
    // result.
    EXPECT_EQ(WAVE_INVALID_PARAM, mixer->getLineInfoByComponentType(4, other));

    MixerLineInfo source;
    // A source is addressed by its destination and an index below connections. With one
    // connection, index 0 is found and index 1 is refused further down.
    ASSERT_EQ(WAVE_OK, mixer->getSourceLineInfo(destination.destination, 0, source));
    EXPECT_EQ(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, source.componentType);
    EXPECT_EQ(2u, source.controls);
    EXPECT_EQ(WAVE_INVALID_PARAM, mixer->getSourceLineInfo(destination.destination, 1, other));

    std::vector<MixerControlInfo> controls;
    // The last argument caps how many controls come back. 50 is above the two that exist, so the
    // full list is returned.
    ASSERT_EQ(WAVE_OK, mixer->getLineControls(source.lineId, controls, 50));
    ASSERT_EQ(2u, controls.size());
    EXPECT_EQ(MIXERCONTROL_CONTROLTYPE_VOLUME, controls[0].controlType);
    EXPECT_EQ(0u, controls[0].minimum);
    EXPECT_EQ(65535u, controls[0].maximum);
    EXPECT_EQ(MIXERCONTROL_CONTROLTYPE_LOUDNESS, controls[1].controlType);
    // A smaller cap shortens the list and still reports success. The vector is replaced, not
    // appended to: it held two entries and now holds one, which the next step takes to be the
    // volume control.
    ASSERT_EQ(WAVE_OK, mixer->getLineControls(source.lineId, controls, 1));
    EXPECT_EQ(1u, controls.size());

    const std::uint32_t volume = controls[0].controlId;
    std::uint32_t value = 0;
    ASSERT_EQ(WAVE_OK, mixer->getValue(volume, value));
    EXPECT_EQ(48059u, value);
    struct Case {
        std::uint32_t set, read;
    };
    // Both ends of the range are stored as they are, while 70000 is above the maximum of 65535 and
    // is clamped to it with WAVE_OK, not refused.
    for (auto c : {Case{1234, 1234}, Case{0, 0}, Case{65535, 65535}, Case{70000, 65535}}) {
        ASSERT_EQ(WAVE_OK, mixer->setValue(volume, c.set));
        ASSERT_EQ(WAVE_OK, mixer->getValue(volume, value));
        EXPECT_EQ(c.read, value) << c.set;
    }
    // Neither 0 nor 99 is the ID of a control here, so reading and writing fail alike.
    EXPECT_EQ(WAVE_INVALID_PARAM, mixer->getValue(0, value));
    EXPECT_EQ(WAVE_INVALID_PARAM, mixer->setValue(99, 1));
    std::vector<MixerListItem> items;
    EXPECT_EQ(WAVE_INVALID_PARAM, mixer->getListTexts(volume, 1, items));
    // 4321 differs from the initial 48059 and from the 65535 the loop left behind, so reading it
    // after the reopen can't be mistaken for a default or a stale variable.
    ASSERT_EQ(WAVE_OK, mixer->setValue(volume, 4321));
    ASSERT_EQ(WAVE_OK, mixer->close());

    // The value belongs to the device, not to the handle.
    ASSERT_EQ(WAVE_OK, driver->openMixer(mixer, in));
    ASSERT_EQ(WAVE_OK, mixer->getValue(volume, value));
    EXPECT_EQ(4321u, value);
    ASSERT_EQ(WAVE_OK, mixer->close());
    ASSERT_EQ(WAVE_OK, in->close());
}

TEST(WaveMixerModel, ListControlReportsItemsPerChannelAndDerivedCounts) {
    MixerTopology topology;
    MixerModelLine destination;
    destination.info.lineId = 100;
    destination.info.componentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    // Two channels let the list be asked for per channel below: 2 channels of 2 items make 4
    // entries.
    destination.info.channels = 2;
    MixerModelControl mux;
    mux.info = {7, MIXERCONTROL_CONTROLTYPE_MUX, MIXERCONTROL_CONTROLF_MULTIPLE, 2, 0,
                1, L"Recording Source"};
    // Each item names the source line it stands for: 200 and 201 are the line IDs that the loop
    // below gives to the sources, with the same component types.
    mux.items = {{200, MIXERLINE_COMPONENTTYPE_SRC_LINE, L"Line"},
                 {201, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, L"Mic"}};
    mux.selected = {false, true};
    destination.controls = {mux};
    topology.lines.push_back(destination);
    for (std::uint32_t i = 0; i < 2; ++i) {
        MixerModelLine source;
        source.isSource = true;
        source.info.source = i;
        source.info.lineId = 200 + i;
        source.info.componentType =
            i ? MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE : MIXERLINE_COMPONENTTYPE_SRC_LINE;
        for (std::uint32_t c = 0; c < 60; ++c) // more controls than the input service reads
        {
            MixerModelControl control;
            // IDs run from 1000 to 1059 on the first source and from 1100 to 1159 on the second.
            // The step of 100 exceeds the 60 controls per line, so no two collide, nor do they
            // meet the list control's 7.
            control.info = {1000 + 100 * i + c, MIXERCONTROL_CONTROLTYPE_VOLUME, 0, 0, 0, 65535, L"v"};
            source.controls.push_back(control);
        }
        topology.lines.push_back(source);
    }
    auto model = std::make_shared<MixerModel>(topology);
    Mixer* mixer = openSoftwareMixer(model);

    MixerLineInfo line;
    ASSERT_EQ(WAVE_OK, mixer->getLineInfoByComponentType(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, line));
    // The topology above never fills in connections or controls. The model derives them: two
    // source lines, one control on the destination and 60 on each source.
    EXPECT_EQ(2u, line.connections);
    EXPECT_EQ(1u, line.controls);
    ASSERT_EQ(WAVE_OK, mixer->getLineInfoById(201, line));
    EXPECT_EQ(60u, line.controls);
    std::vector<MixerControlInfo> controls;
    ASSERT_EQ(WAVE_OK, mixer->getLineControls(201, controls, 50));
    EXPECT_EQ(50u, controls.size());
    EXPECT_EQ(WAVE_INVALID_PARAM, mixer->getLineControls(999, controls, 50));

    std::vector<MixerListItem> items;
    std::vector<bool> selected;
    ASSERT_EQ(WAVE_OK, mixer->getListTexts(7, 2, items));
    // Entry 3 is the last of four, the second item for the second channel, hence the microphone
    // line.
    ASSERT_EQ(4u, items.size());
    EXPECT_EQ(201u, items[3].param1);
    EXPECT_EQ(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, items[3].param2);
    // Asking for one channel of a two-channel line gives one flag per item, here the second one
    // set. Zero channels is refused.
    ASSERT_EQ(WAVE_OK, mixer->getListValues(7, 1, selected));
    EXPECT_EQ((std::vector<bool>{false, true}), selected);
    EXPECT_EQ(WAVE_INVALID_PARAM, mixer->getListValues(7, 0, selected));
    ASSERT_EQ(WAVE_OK, mixer->close());
}
