// Service "NfcReaderServiceV1": an NFC tag reader that hands each tag it reads to its listeners.
// No module of this system provides one; the voice client uses it when a platform registers it.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <any>
#include <cstdint>
#include <memory>
#include <string>

// The contents of a headset electronic-module tag (type 1), narrow texts as read.
struct DravoEModuleTagContents {
    std::string description;
    std::string serialNumber;
    // UTF-8.
    std::string btAddress;
};

// The contents of a headband ID tag (type 2).
struct OperatorIdTagContents {
    std::string text;
};

// One tag read: its type and its contents, whose type the tag type determines.
struct NfcTag {
    static constexpr uint32_t EMODULE_TAG = 1;
    static constexpr uint32_t HEADBAND_ID_TAG = 2;

    uint32_t type = 0;
    std::any contents;
    // Millisecond tick count taken when the record was made.
    uint32_t readTime = 0;
};

// Called on the reader's thread for every tag, never from within registerListener or
// unregisterListener. The reader must let a listener register or unregister itself (or another)
// from within the call, so it must not hold its own lock while calling. counter is the reader's:
// a listener adds one for each tag it handled.
class NfcReaderListener {
public:
    virtual ~NfcReaderListener() = default;
    // True when the listener wants further tags.
    virtual bool onTagRead(const NfcTag& tag, std::shared_ptr<int32_t> counter) = 0;
};

class NfcReaderServiceV1 : public virtual DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"NfcReaderServiceV1";

    // Forwards onTagRead to an object that must not be kept alive by the reader: the shim holds a
    // plain pointer and is unregistered before that object goes.
    template <class T> class NfcReaderListenerShim : public NfcReaderListener {
    public:
        explicit NfcReaderListenerShim(T* target) : m_target(target) {}
        bool onTagRead(const NfcTag& tag, std::shared_ptr<int32_t> counter) override {
            return m_target->onTagRead(tag, std::move(counter));
        }

    private:
        T* m_target;
    };

    ~NfcReaderServiceV1() override = default;

    // Whether the reader is reading tags now.
    virtual bool isReading() = 0;
    // Handles the tag as if the reader had just read it: every listener gets it before the return.
    virtual void simulateTagRead(const NfcTag& tag) = 0;

    // Adding a listener twice, or removing one that is not there, changes nothing.
    virtual void registerListener(std::shared_ptr<NfcReaderListener> listener) = 0;
    virtual void unregisterListener(std::shared_ptr<NfcReaderListener> listener) = 0;
};
