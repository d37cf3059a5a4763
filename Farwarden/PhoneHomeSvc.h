// Phone-home service of the console tool: announces the computer's address and host name once,
// as a log-style line sent over TCP to the authoring tool's log viewer.
#pragma once
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "Farwarden/Quib.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

class PhoneHomeSvc : public QUIB::IQuibService {
public:
    ~PhoneHomeSvc() override;
    bool configure(const QUIB::ParamMap& params) override;
    bool setQuibTransport(QUIB::IConfigurable* transport) override;
    bool start() override;
    bool signalStop() override;
    bool waitStop() override;

    // The report line; empty (message on standard error) when it cannot be built.
    static std::string buildReportLine();
    // The value found by the registry search, or the default.
    static std::wstring readSetting(const std::wstring& name, const std::wstring& fallback, bool& found);

private:
    uint32_t serverThread();
    bool sleepUnlessStopped(uint32_t milliseconds);

    std::string m_address;
    int32_t m_port = 0;
    using ServiceThread = DidaruzuDovodoro::OSIL::ThreadedMethod<PhoneHomeSvc>;
    std::unique_ptr<ServiceThread> m_thread;
    std::mutex m_mutex;
    std::condition_variable m_stopChanged;
    bool m_stop = false;
};
