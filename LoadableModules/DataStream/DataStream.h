// One named on/off switch of the data-stream service.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"

#include <memory>
#include <string>

namespace DidaruzuDovodoro {
class Logger;
}

namespace DataStream {

// Starts on. Name and status are read and written under the stream's own mutex.
class DataStream {
public:
    DataStream(std::shared_ptr<DidaruzuDovodoro::Logger> logger, const std::wstring& name);
    virtual ~DataStream() = default;

    std::wstring getName() const;
    bool isOn() const;
    void setOn(bool on);

private:
    mutable DidaruzuDovodoro::OSIL::Mutex m_mutex;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::wstring m_name;
    bool m_on;
};

} // namespace DataStream
