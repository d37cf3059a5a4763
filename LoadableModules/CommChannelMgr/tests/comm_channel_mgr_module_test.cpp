// The module library as the host loads it: getModule through the OS layer's loader, the phases with a real
// service directory, the published services, shutdown and freeModule.
#include "LoadableModules/CommChannelMgr/include/CommChannelMgmtCfgServiceV1.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelMgmtServiceV1.h"
#include "LoadableModules/CommChannelMgr/include/NetworkPrinterStatusServiceV1.h"
#include "LoadableModules/CommChannelMgr/tests/CommTestSupport.h"
#include "Main/Environment/EnvironmentServiceV1.h"

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <gtest/gtest.h>

using namespace DidaruzuDovodoro;

namespace {

// Takes the built module library through one whole life: open it, resolve its two exports,
// configure and register, use the three published services, shut down, free and close. The Barcode
// proxy is mapped to a recording channel and Printer to the network channel, so both routes run
// through the published services. The order at the end matters: service references are dropped
// before shutdown(), the module reference before freeModule(), and the library is closed last.
TEST(CommChannelMgrModule, LoadedLibraryPublishesTheRegistryUntilShutdown) {
    OSIL::DynamicLibrary library;
    ASSERT_TRUE(library.open(OSIL::widen(COMM_CHANNEL_MGR_MODULE_LIBRARY)))
        << OSIL::narrow(library.errorText());
    auto getModule = reinterpret_cast<GetModuleFunctionPtr>(library.findSymbol(GET_MODULE_EXPORT_NAME));
    auto freeModule = reinterpret_cast<FreeModuleFunctionPtr>(library.findSymbol(FREE_MODULE_EXPORT_NAME));
    ASSERT_NE(getModule, nullptr);
    ASSERT_NE(freeModule, nullptr);

    auto logger = commtest::makeRecordingLogger(L"NUVOM_CommChannelMgr");
    auto directory = commtest::makeServiceDirectory();
    auto environment = std::make_shared<commtest::FakeEnvironment>();
    directory->registerService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME, environment);
    // Created outside the inner block so that its reference count can still be read after the
    // module is freed.
    auto com1 = std::make_shared<commtest::RecordingChannel>(L"COM1:");
    {
        std::weak_ptr<InProcessModule> moduleRef = getModule();
        auto module = moduleRef.lock();
        ASSERT_TRUE(module);
        module->setLogger(logger);
        module->setServiceDirectory(directory);
        // Gives the network channel the physical name NetPrinter, which the mapping below uses as
        // the target of Printer.
        module->configure({{L"NetPrinter", L"NetworkPort"}});
        module->registerServices();

        auto registry =
            lookupService<CommChannelMgmtServiceV1>(*directory, CommChannelMgmtServiceV1::REGISTRATION_NAME);
        auto config = lookupService<CommChannelMgmtCfgServiceV1>(
            *directory, CommChannelMgmtCfgServiceV1::REGISTRATION_NAME);
        auto status = lookupService<NetworkPrinterStatusServiceV1>(
            *directory, DidaruzuDovodoro::NetworkPrinterStatusServiceV1::REGISTRATION_NAME);
        ASSERT_TRUE(registry);
        ASSERT_TRUE(config);
        ASSERT_TRUE(status);
        // No address has been set yet, so no check has run.
        EXPECT_EQ(status->getPrinterType(), NETWORK_PRINTER_TYPE_NOT_CHECKED);

        commtest::LoopbackPrinter printer(commtest::LoopbackPrinter::Mode::AnswerFirst);
        registry->addCommChannel(L"COM1:", com1);
        config->addProxyPorts({L"Barcode", L"Printer"});
        config->mapVirtualToPhysical({{L"Barcode", L"COM1:"}, {L"Printer", L"NetPrinter"}});
        auto printerChannel = registry->getCommChannel(L"Printer").lock();
        ASSERT_TRUE(printerChannel);
        // The mapped proxy passes the address on to the network channel, which checks the printer
        // within this call; the next line can therefore expect the status without waiting.
        printerChannel->setConfig({{L"Tcp_Hostname", L"127.0.0.1"}, {L"Tcp_Port", printer.portText()}});
        EXPECT_EQ(status->getStatus(), NETWORK_PRINTER_STATUS_REACHABLE);
        // The peer answers once the three bytes of the first probe are in, so detection ends with
        // the first type tried.
        EXPECT_EQ(status->checkPrinter(), NETWORK_PRINTER_TYPE_ZEBRA);

        auto barcode = registry->getCommChannel(L"Barcode").lock();
        ASSERT_TRUE(barcode);
        EXPECT_EQ(barcode->send(reinterpret_cast<const unsigned char*>("hi"), 2), 2);
        EXPECT_EQ(com1->sentBytes(), "hi");

        // A weak reference shows after shutdown() whether the proxy was really destroyed, without
        // keeping it alive.
        std::weak_ptr<CommChannelV1> barcodeRef = barcode;
        // A strong reference still held here would keep its object alive past shutdown(), and the
        // matching expired() check would fail.
        barcode.reset();
        printerChannel.reset();
        registry.reset();
        config.reset();
        status.reset();
        module->shutdown();
        EXPECT_TRUE(barcodeRef.expired());
        EXPECT_TRUE(directory->lookupService(CommChannelMgmtServiceV1::REGISTRATION_NAME).expired());
        EXPECT_TRUE(directory->lookupService(CommChannelMgmtCfgServiceV1::REGISTRATION_NAME).expired());
        EXPECT_TRUE(
            directory->lookupService(DidaruzuDovodoro::NetworkPrinterStatusServiceV1::REGISTRATION_NAME)
                .expired());
    }
    // The block has ended, so the test's own strong reference to the module is gone before the
    // module is freed and its code unloaded.
    freeModule();
    // Only the test's reference is left: neither the registry nor a proxy kept the physical
    // channel.
    EXPECT_EQ(com1.use_count(), 1);
    EXPECT_TRUE(library.close()) << OSIL::narrow(library.errorText());
}

} // namespace
