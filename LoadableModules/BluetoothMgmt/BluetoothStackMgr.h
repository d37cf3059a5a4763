// The stack manager the service hands to every channel: the desktop stack needs none of its
// operations, so each answers true without doing anything.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"

#include <memory>

namespace BluetoothMgmt {

class BluetoothStackMgr {
public:
    virtual ~BluetoothStackMgr() = default;
    virtual bool initialize() = 0;
    virtual bool uninitialize() = 0;
    virtual bool powerOn() = 0;
    virtual bool powerOff() = 0;
    virtual bool isPoweredOn() = 0;
    virtual bool setDiscoverable(bool on) = 0;
    virtual bool setConnectable(bool on) = 0;
    virtual bool setLocalName() = 0;
    virtual bool startServices() = 0;
    virtual bool stopServices() = 0;
    virtual bool suspend() = 0;
    virtual bool resume() = 0;
};

class MsDesktopStackMgr : public BluetoothStackMgr {
public:
    // The logger is not kept.
    explicit MsDesktopStackMgr(std::shared_ptr<DidaruzuDovodoro::Logger> logger) { logger.reset(); }
    bool initialize() override { return true; }
    bool uninitialize() override { return true; }
    bool powerOn() override { return true; }
    bool powerOff() override { return true; }
    bool isPoweredOn() override { return true; }
    bool setDiscoverable(bool) override { return true; }
    bool setConnectable(bool) override { return true; }
    bool setLocalName() override { return true; }
    bool startServices() override { return true; }
    bool stopServices() override { return true; }
    bool suspend() override { return true; }
    bool resume() override { return true; }
};

} // namespace BluetoothMgmt
