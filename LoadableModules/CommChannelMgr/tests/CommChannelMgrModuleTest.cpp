// The module library as the host loads it: getModule through dlopen, the phases with a real
// service directory, the published services, shutdown and freeModule.
#include "LoadableModules/CommChannelMgr/include/CommChannelMgmtCfgServiceV1.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelMgmtServiceV1.h"
#include "LoadableModules/CommChannelMgr/include/NetworkPrinterStatusServiceV1.h"
#include "LoadableModules/CommChannelMgr/tests/CommTestSupport.h"

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace DidaruzuDovodoro;

namespace {

template <typename T> std::shared_ptr<T> lookup(ServiceDirectoryV1& directory, const std::wstring& name) {
    return std::dynamic_pointer_cast<T>(directory.lookupService(name).lock());
}

TEST(CommChannelMgrModule, LoadedLibraryPublishesTheRegistryUntilShutdown) {
    void* library = ::dlopen(COMM_CHANNEL_MGR_MODULE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto getModule = reinterpret_cast<GetModuleFunctionPtr>(::dlsym(library, GET_MODULE_EXPORT_NAME));
    auto freeModule = reinterpret_cast<FreeModuleFunctionPtr>(::dlsym(library, FREE_MODULE_EXPORT_NAME));
    ASSERT_NE(getModule, nullptr);
    ASSERT_NE(freeModule, nullptr);

    auto logger = commtest::makeRecordingLogger(L"NUVOM_CommChannelMgr");
    auto directory = commtest::makeServiceDirectory();
    auto environment = std::make_shared<commtest::FakeEnvironment>();
    directory->registerService(L"DidaruzuDovodoro::EnvironmentServiceV1", environment);
    auto com1 = std::make_shared<commtest::RecordingChannel>(L"COM1:");
    {
        std::weak_ptr<InProcessModule> moduleRef = getModule();
        auto module = moduleRef.lock();
        ASSERT_TRUE(module);
        module->setLogger(logger);
        module->setServiceDirectory(directory);
        module->configure({{L"NetPrinter", L"NetworkPort"}});
        module->registerServices();

        auto registry = lookup<CommChannelMgmtServiceV1>(*directory, L"CommChannelMgmtServiceV1");
        auto config = lookup<CommChannelMgmtCfgServiceV1>(*directory, L"CommChannelMgmtCfgServiceV1");
        auto status = lookup<NetworkPrinterStatusServiceV1>(*directory, L"NetworkPrinterStatusServiceV1");
        ASSERT_TRUE(registry);
        ASSERT_TRUE(config);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->getPrinterType(), NETWORK_PRINTER_TYPE_NOT_CHECKED);

        commtest::LoopbackPrinter printer(commtest::LoopbackPrinter::Mode::AnswerFirst);
        registry->addCommChannel(L"COM1:", com1);
        config->addProxyPorts({L"Barcode", L"Printer"});
        config->mapVirtualToPhysical({{L"Barcode", L"COM1:"}, {L"Printer", L"NetPrinter"}});
        auto printerChannel = registry->getCommChannel(L"Printer").lock();
        ASSERT_TRUE(printerChannel);
        printerChannel->setConfig({{L"Tcp_Hostname", L"127.0.0.1"}, {L"Tcp_Port", printer.portText()}});
        EXPECT_EQ(status->getStatus(), NETWORK_PRINTER_STATUS_REACHABLE);
        EXPECT_EQ(status->checkPrinter(), NETWORK_PRINTER_TYPE_ZEBRA);

        auto barcode = registry->getCommChannel(L"Barcode").lock();
        ASSERT_TRUE(barcode);
        EXPECT_EQ(barcode->send(reinterpret_cast<const unsigned char*>("hi"), 2), 2);
        EXPECT_EQ(com1->sentBytes(), "hi");

        std::weak_ptr<CommChannelV1> barcodeRef = barcode;
        barcode.reset();
        printerChannel.reset();
        registry.reset();
        config.reset();
        status.reset();
        module->shutdown();
        EXPECT_TRUE(barcodeRef.expired());
        EXPECT_TRUE(directory->lookupService(L"CommChannelMgmtServiceV1").expired());
        EXPECT_TRUE(directory->lookupService(L"CommChannelMgmtCfgServiceV1").expired());
        EXPECT_TRUE(directory->lookupService(L"NetworkPrinterStatusServiceV1").expired());
    }
    freeModule();
    EXPECT_EQ(com1.use_count(), 1);
    EXPECT_EQ(::dlclose(library), 0);
}

} // namespace
