// Decides whether the terminal's Bluetooth radio is discoverable and applies it; the dialogue's
// states ask it to re-evaluate.
//
// An interface: the voice-client engine provides the implementation (tests use a fake). It keeps
// a lock of its own, so any thread may call it.
#pragma once

#include <memory>

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

class BtDiscoverableMgr {
public:
    virtual ~BtDiscoverableMgr() = default;

    // The manager over the directory's services (BtDiscoverableMgrImpl): it registers with the
    // maintenance mode and configuration parameter services it finds, which already evaluates
    // discoverability once. Never empty; raises nothing. The logger may be empty.
    static std::shared_ptr<BtDiscoverableMgr>
    create(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
           std::shared_ptr<DidaruzuDovodoro::Logger> logger);

    // Decides and applies discoverability now.
    virtual void updateDiscoverable() = 0;
};
