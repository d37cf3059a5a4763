// Follows the headset the operator wears: keeps the current headset's record, stores its address
// and headband id when the dialogue finalizes the operator's association with the headset, and
// answers whether the headset (or its headband) changed since then.
//
// An interface: the voice-client engine provides the implementation (tests use a fake). The audio
// path service's thread updates the record; the dialogue's thread asks.
#pragma once

#include <memory>
#include <string>

class VoiceClientUtilities;

class HekkHeadsetConnectMonitor {
public:
    virtual ~HekkHeadsetConnectMonitor() = default;

    // Creates and starts the process's monitor over the engine's utilities.
    static void create(const std::shared_ptr<VoiceClientUtilities>& utilities);

    virtual void bind() = 0;
    virtual void unbind() = 0;
    virtual void refreshHeadsetInfo() = 0;
    // The held headset address (UTF-8); empty when none counts.
    virtual std::string getHeadsetAddress() = 0;
    virtual bool hasStoredHeadsetInfo() = 0;
    // Writes the current headset address and headband id to the configuration.
    virtual void storeHeadsetInfo() = 0;
    virtual bool hasHeadsetChanged() = 0;
};
