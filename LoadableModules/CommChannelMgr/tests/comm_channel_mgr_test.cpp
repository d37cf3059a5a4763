// Tests of the channel registry and its proxies: physical registration, proxies, mapping and
// remapping (also while transfers run), and the network printer channel entries.
#include "LoadableModules/CommChannelMgr/CommChannelMgr.h"
#include "LoadableModules/CommChannelMgr/CommChannelProxy.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelErrors.h"
#include "LoadableModules/CommChannelMgr/include/NetworkPrinterStatusServiceV1.h"
#include "LoadableModules/CommChannelMgr/tests/CommTestSupport.h"
#include "Main/Environment/EnvironmentServiceV1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace DidaruzuDovodoro;
using commtest::RecordingChannel;

namespace {

// Exercises the registry through a fixture with three proxies and two recording channels, mapping
// names between them and then inspecting recorded calls, stored settings, sent bytes and log text.
// What is sent to a proxy must come out of the channel it is mapped to, and a refused mapping must
// leave the earlier state untouched. Network cases use a loopback printer as the peer, and one
// test remaps while three threads send. errorText() turns an expected exception into its message,
// so that type and text are compared in one check.
template <typename Error, typename F> std::string errorText(F&& operation) {
    try {
        operation();
    } catch (const Error& e) {
        // The text is copied into the returned string before the exception goes away. An exception
        // of another type passes through and fails the calling test.
        return e.what();
    }
    return "(nothing thrown)";
}

// Returns the channel's own byte count, so a proxy with nothing attached shows up as 0.
int sendText(CommChannelV1& channel, const std::string& text) {
    return channel.send(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

class RegistryTest : public ::testing::Test {
protected:
    RegistryTest() {
        // Registered before any mapping, because the network channel reads the media status from
        // this service and treats its absence as no network.
        directory->registerService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME, environment);
        registry.addProxyPorts({L"Barcode", L"Printer", L"Rfid"});
        registry.addCommChannel(L"COM1:", com1);
        registry.addCommChannel(L"COM2:", com2);
    }

    // Casts down to the concrete proxy so that physicalName() can be read. An unknown name gives
    // null, and the returned pointer keeps the proxy alive for as long as the test holds it.
    std::shared_ptr<CommChannelMgr::CommChannelProxy> proxy(const std::wstring& name) {
        return std::dynamic_pointer_cast<CommChannelMgr::CommChannelProxy>(
            registry.getCommChannel(name).lock());
    }

    std::shared_ptr<testsupport::CapturingLogger> logger = commtest::makeRecordingLogger();
    std::shared_ptr<ServiceDirectoryV1> directory = commtest::makeServiceDirectory();
    std::shared_ptr<commtest::FakeEnvironment> environment = std::make_shared<commtest::FakeEnvironment>();
    std::shared_ptr<RecordingChannel> com1 = std::make_shared<RecordingChannel>(L"COM1:");
    std::shared_ptr<RecordingChannel> com2 = std::make_shared<RecordingChannel>(L"COM2:");
    // Declared last, so the logger and directory exist when it is built and outlive it. Only PRN,
    // of type NetworkPort, becomes a physical channel name; Other does not. The timeouts bound the
    // connect, the send and the wait for a probe answer, in milliseconds.
    CommChannelMgr::CommChannelMgr registry{logger,
                                            directory,
                                            {{L"PRN", L"NetworkPort"}, {L"Other", L"Serial"}},
                                            CommChannelMgr::TcpChannelTimeouts{1000, 1000, 300}};
};

TEST_F(RegistryTest, UnknownVirtualNameGivesNothingAndUnmappedProxySendsNothing) {
    EXPECT_TRUE(registry.getCommChannel(L"COM1:").expired()) << "physical channels are never handed out";
    EXPECT_TRUE(logger->contains(L"Non-existant virtual channel requested: 'COM1:'"));

    auto barcode = registry.getCommChannel(L"Barcode").lock();
    ASSERT_TRUE(barcode);
    unsigned char buffer[4];
    // Without a mapping the proxy drops the data and reports 0 bytes instead of throwing.
    EXPECT_EQ(sendText(*barcode, "abc"), 0);
    EXPECT_EQ(barcode->receive(buffer, 4), 0);
    EXPECT_FALSE(barcode->purge());
    EXPECT_EQ(barcode->getName(), L"Barcode");
    EXPECT_EQ(proxy(L"Barcode")->physicalName(), L"");
}

TEST_F(RegistryTest, ProxiesAreCreatedOnceWithTheirOwnLoggers) {
    auto barcode = proxy(L"Barcode");
    barcode->setConfig({{L"Baud", L"9600"}});
    // Barcode exists already and must stay the same object with its settings; only Display is new.
    registry.addProxyPorts({L"Barcode", L"Display"});
    EXPECT_EQ(proxy(L"Barcode"), barcode);
    CommChannelConfig config;
    barcode->getConfig(config);
    EXPECT_EQ(config, (CommChannelConfig{{L"Baud", L"9600"}}));
    ASSERT_TRUE(proxy(L"Display"));

    // Other is not added as a proxy port in this test; its logger stems from the name and type
    // pairs given to the registry.
    const auto names = logger->loggerNames();
    for (const wchar_t* name : {L"CommChannelMgr.Barcode", L"CommChannelMgr.Other", L"CommChannelMgr.Display",
                                L"CommChannelMgr.TcpIpCommChannel"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
    EXPECT_TRUE(logger->contains(L"Added proxy port: 'Display'"));
    // Rfid came with the fixture's first addProxyPorts() call, which is expected to leave no such
    // line, while the later addition of Display does.
    EXPECT_FALSE(logger->contains(L"Added proxy port: 'Rfid'"));
}

TEST_F(RegistryTest, PhysicalChannelsAreRegisteredOnceAndRemovedByName) {
    // Another object under a name in use: the duplicate check goes by name, not by pointer.
    auto other = std::make_shared<RecordingChannel>(L"COM1:");
    EXPECT_EQ(errorText<PortAlreadyAdded>([&] { registry.addCommChannel(L"COM1:", other); }),
              "Port already added: COM1:");
    EXPECT_EQ(errorText<std::runtime_error>([&] { registry.addCommChannel(L"COM3:", {}); }),
              "addCommChannel got NULL port");

    // The stale entry must vanish, because listing replaces the contents of the vector instead of
    // appending.
    std::vector<std::wstring> names{L"stale"};
    registry.listPhysicalChannels(names);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"COM1:", L"COM2:"}));

    EXPECT_TRUE(registry.removeCommChannel(L"COM2:"));
    // Removing an absent name returns false and logs a line; it does not throw.
    EXPECT_FALSE(registry.removeCommChannel(L"COM2:"));
    EXPECT_TRUE(logger->contains(L"Could not find phys comm channel 'COM2:' for removal."));
    registry.listPhysicalChannels(names);
    EXPECT_EQ(names, std::vector<std::wstring>{L"COM1:"}) << "network names appear with the first mapping";
}

TEST_F(RegistryTest, MappingHandsTheProxyConfigurationToThePhysicalChannel) {
    auto barcode = proxy(L"Barcode");
    // Set while nothing is attached, so the proxy has to store the items and replay them when it
    // is mapped.
    barcode->setConfig({{L"Baud", L"9600"}, {L"Parity", L"NONE"}});
    registry.mapVirtualToPhysical({{L"Barcode", L"COM1:"}});

    // The reset comes first so that settings left by an earlier user of the channel do not mix
    // with the new set.
    EXPECT_EQ(com1->calls(), (std::vector<std::string>{"reset", "set"}));
    EXPECT_EQ(com1->lastConfig(), (CommChannelConfig{{L"Baud", L"9600"}, {L"Parity", L"NONE"}}));
    EXPECT_EQ(barcode->physicalName(), L"COM1:");
    EXPECT_EQ(sendText(*barcode, "scan"), 4);
    EXPECT_EQ(com1->sentBytes(), "scan");
    EXPECT_TRUE(logger->contains(L"CCMap virt: Barcode -> Phys: COM1:"));

    // Changed items reach the channel as the whole set; an unchanged set is not passed on.
    barcode->setConfig({{L"Baud", L"19200"}});
    // The first call changes Baud from 9600 to 19200 and adds one "set"; this one finds the stored
    // set equal and adds none, which gives reset, set, set.
    barcode->setConfig({{L"Baud", L"19200"}});
    EXPECT_EQ(com1->calls(), (std::vector<std::string>{"reset", "set", "set"}));
    EXPECT_EQ(com1->lastConfig().at(L"Parity"), L"NONE");

    // The same mapping again changes nothing.
    registry.mapVirtualToPhysical({{L"Barcode", L"COM1:"}});
    EXPECT_EQ(com1->calls().size(), 3u);

    // Moving it resets the old channel and configures the new one.
    registry.mapVirtualToPhysical({{L"Barcode", L"COM2:"}});
    EXPECT_EQ(com1->calls().back(), "reset");
    // A single "set" carries the whole stored configuration to the new channel, however many calls
    // built it up.
    EXPECT_EQ(com2->calls(), (std::vector<std::string>{"reset", "set"}));
    EXPECT_EQ(com2->lastConfig().at(L"Baud"), L"19200");

    // "none" detaches it.
    registry.mapVirtualToPhysical({{L"Barcode", L"NONE"}});
    EXPECT_EQ(com2->calls().back(), "reset");
    EXPECT_EQ(sendText(*barcode, "x"), 0);
    EXPECT_EQ(barcode->physicalName(), L"");
    CommChannelConfig config;
    barcode->getConfig(config);
    EXPECT_EQ(config.at(L"Baud"), L"19200") << "the proxy keeps its own set";
}

TEST_F(RegistryTest, OneBadEntryChangesNoMapping) {
    registry.mapVirtualToPhysical({{L"Barcode", L"COM1:"}});
    const auto before = com1->calls();
    EXPECT_EQ(errorText<std::runtime_error>([&] {
                  // The Barcode entry is valid by itself. It must still not take effect, so the
                  // whole request has to be checked before a single channel is touched.
                  registry.mapVirtualToPhysical({{L"Barcode", L"COM2:"}, {L"Printer", L"COM9:"}});
              }),
              "Attempt to map virtual port 'Printer' to non-existent physical port 'COM9:'");
    EXPECT_EQ(errorText<std::runtime_error>([&] {
                  registry.mapVirtualToPhysical({{L"Nope", L"COM2:"}});
              }),
              "Attempt to map non-existent virtual port 'Nope' to physical port 'COM2:'");
    // Had Barcode been moved, com1 would show one more "reset" and com2 a "reset" and a "set".
    EXPECT_EQ(com1->calls(), before);
    EXPECT_TRUE(com2->calls().empty());
    EXPECT_EQ(proxy(L"Barcode")->physicalName(), L"COM1:");
}

TEST_F(RegistryTest, DroppedPhysicalChannelAttachesNothing) {
    auto gone = std::make_shared<RecordingChannel>(L"bt_scan");
    registry.addCommChannel(L"bt_scan", gone);
    // Drops the only strong reference while the name stays registered. The mapping that follows is
    // accepted without an exception, but sends deliver 0 bytes.
    gone.reset();
    registry.mapVirtualToPhysical({{L"Barcode", L"bt_scan"}});
    EXPECT_EQ(sendText(*proxy(L"Barcode"), "x"), 0);

    // A mapped channel dropped by its owner: remapping away from it only logs.
    auto scanner = std::make_shared<RecordingChannel>(L"bt_print");
    registry.addCommChannel(L"bt_print", scanner);
    registry.mapVirtualToPhysical({{L"Printer", L"bt_print"}});
    ASSERT_EQ(proxy(L"Printer")->physicalName(), L"bt_print");
    // Takes the name out of the registry while scanner itself lives on. The later remap can no
    // longer find it by name, so no closing "reset" reaches it and its calls stay at reset, set.
    registry.removeCommChannel(L"bt_print");
    registry.mapVirtualToPhysical({{L"Printer", L"COM1:"}});
    EXPECT_TRUE(logger->contains(L"Warning! physical port 'bt_print' doesn't exist"));
    EXPECT_EQ(scanner->calls(), (std::vector<std::string>{"reset", "set"}));
}

TEST_F(RegistryTest, FirstMappingRegistersTheNetworkChannelUnderItsConfiguredNames) {
    commtest::LoopbackPrinter printer(commtest::LoopbackPrinter::Mode::Sink);
    auto printerProxy = proxy(L"Printer");
    // Stored in the proxy for now; the mapping below hands it to the network channel and so
    // triggers the address check.
    printerProxy->setConfig({{L"Tcp_Hostname", L"127.0.0.1"}, {L"Tcp_Port", printer.portText()}});

    registry.mapVirtualToPhysical({{L"Printer", L"PRN"}});
    std::vector<std::wstring> names;
    registry.listPhysicalChannels(names);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"COM1:", L"COM2:", L"PRN"}));

    ASSERT_TRUE(printer.waitForConnections(1)) << "the new address is checked";
    EXPECT_EQ(registry.tcpChannel()->getStatus(), NETWORK_PRINTER_STATUS_REACHABLE);
    EXPECT_EQ(sendText(*printerProxy, "label"), 5);
    // The address check was the first connection and sent nothing, so the print is the second one,
    // at index 1.
    ASSERT_TRUE(printer.waitForConnections(2));
    EXPECT_EQ(printer.received()[1], "label");

    CommChannelConfig config{{L"Keep", L"1"}};
    printerProxy->getConfig(config);
    EXPECT_EQ(config.at(L"Tcp_Port"), printer.portText());
    EXPECT_EQ(config.at(L"Keep"), L"1") << "the network channel only sets its two keys";
}

TEST_F(RegistryTest, FailedNetworkRegistrationIsTriedAgain) {
    auto squatter = std::make_shared<RecordingChannel>(L"PRN");
    registry.addCommChannel(L"PRN", squatter);
    // Even an empty mapping triggers the network registration, which collides here with the
    // channel already holding PRN.
    EXPECT_EQ(errorText<std::runtime_error>([&] { registry.mapVirtualToPhysical({}); }),
              "Error creating physical port");
    registry.removeCommChannel(L"PRN");
    // The earlier failure must not count as done: with the name free again, this call registers
    // the network channel.
    registry.mapVirtualToPhysical({{L"Printer", L"PRN"}});
    EXPECT_EQ(proxy(L"Printer")->physicalName(), L"") << "the network channel's own name is empty";
    EXPECT_TRUE(squatter->calls().empty());
}

TEST_F(RegistryTest, RemappingWhileTransfersRun) {
    auto barcode = proxy(L"Barcode");
    std::atomic<bool> stop{false};
    std::atomic<long> delivered{0}, dropped{0}, wrong{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 3; ++i) {
        senders.emplace_back([&] {
            while (!stop) {
                // A send has to be whole or nothing: 2 bytes with a channel attached, 0 with none.
                // Another count would mean that a remap cut into a transfer.
                const int sent = sendText(*barcode, "ab");
                if (sent == 2)
                    ++delivered;
                else if (sent == 0)
                    ++dropped;
                else
                    ++wrong;
                // Configuration changes run in the same loop, so they compete with both the
                // transfers and the remapping.
                barcode->setConfig({{L"ReadTimeout", L"250"}});
            }
        });
    }
    // Remap until the senders have done plenty of transfers across the remaps (bounded).
    const wchar_t* targets[] = {L"COM1:", L"COM2:", L"none"};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Runs at least 300 rounds and until 3000 transfers are counted, but stops after five seconds,
    // so a slow machine fails the count check below instead of hanging. Rounds 0, 1 and 2 attach
    // COM1:, attach COM2: and detach, and so on in turn.
    for (int round = 0;
         (round < 300 || delivered + dropped < 3000) && std::chrono::steady_clock::now() < deadline; ++round)
        registry.mapVirtualToPhysical({{L"Barcode", targets[round % 3]}});
    // Ends on a known channel, so that the final configuration can be checked there.
    registry.mapVirtualToPhysical({{L"Barcode", L"COM1:"}});
    stop = true;
    // The totals are compared only after the joins, when no sender can still change them.
    for (auto& sender : senders)
        sender.join();

    EXPECT_GE(delivered + dropped, 3000);
    EXPECT_EQ(wrong.load(), 0);
    // Each delivered send must have reached exactly one of the two channels. At two bytes a send,
    // the recorded bytes must come to twice the count.
    EXPECT_EQ(delivered.load(), com1->sendCount() + com2->sendCount());
    EXPECT_EQ(static_cast<long>(com1->sentBytes().size() + com2->sentBytes().size()), 2 * delivered.load());
    EXPECT_EQ(com1->lastConfig().at(L"ReadTimeout"), L"250");
}

TEST_F(RegistryTest, ShutdownReleasesProxiesAndTheNetworkChannel) {
    // Weak references, so that the test does not itself keep alive what shutdown() should release.
    std::weak_ptr<CommChannelV1> barcode = registry.getCommChannel(L"Barcode");
    std::weak_ptr<CommChannelMgr::CommChannelTcp> tcp = registry.tcpChannel();
    // The status service is published by this separate call; the lookup before shutdown() proves
    // that its later absence is the result of the withdrawal.
    registry.registerPrinterStatusService();
    EXPECT_FALSE(directory->lookupService(DidaruzuDovodoro::NetworkPrinterStatusServiceV1::REGISTRATION_NAME)
                     .expired());

    registry.shutdown();
    EXPECT_TRUE(barcode.expired());
    EXPECT_TRUE(tcp.expired());
    EXPECT_TRUE(directory->lookupService(DidaruzuDovodoro::NetworkPrinterStatusServiceV1::REGISTRATION_NAME)
                    .expired());
    EXPECT_EQ(com1.use_count(), 1) << "the registry never owned the physical channels";
}

TEST(RegistryConstruction, NeedsALogger) {
    // The directory is null as well, yet the message must be the one about the logger.
    EXPECT_EQ(
        errorText<std::runtime_error>([] { CommChannelMgr::CommChannelMgr registry(nullptr, nullptr, {}); }),
        "Invalid logger provided to CommChannelMgr");
}

} // namespace
