// Decides whether the terminal's Bluetooth radio is discoverable and applies it; the dialogue's
// states ask it to re-evaluate.
//
// An interface: the voice-client engine provides the implementation (tests use a fake). It keeps
// a lock of its own, so any thread may call it.
#pragma once

class BtDiscoverableMgr {
public:
    virtual ~BtDiscoverableMgr() = default;

    // Decides and applies discoverability now.
    virtual void updateDiscoverable() = 0;
};
