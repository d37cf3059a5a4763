// The diagnostics link's reading of the PC tool's messages: whatever the bytes, every query's data
// and every configuration entry lies inside the bytes received, and each reply answers a message
// that was read whole.
#include "lib_vextrel/CIA/CiaWire.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class CheckingActions : public Vextrel::Cia::PcMessageActions {
public:
    CheckingActions(const uint8_t* data, size_t size) : m_begin(data), m_end(data + size) {}
    void versionAcknowledged(bool) override {}
    void dataAcknowledged(uint8_t) override {}
    void transmitNow() override {}
    void abortBuffering() override {}
    void configure(const Vextrel::Cia::PcLevelEntry*, size_t count, uint16_t, uint8_t, uint8_t) override {
        // Three bytes an entry, all of them received.
        m_entries += count;
        if (m_entries * 3 > size_t(m_end - m_begin))
            std::abort();
    }
    void query(uint16_t, uint8_t, const uint8_t* data, size_t length) override {
        if (data < m_begin || data > m_end || length > size_t(m_end - data))
            std::abort();
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < length; ++i)
            sum = uint8_t(sum + data[i]);
    }
    int32_t reply(uint8_t type) override {
        if (type < 0xD1 || type > 0xD4)
            std::abort();
        return 0;
    }

private:
    const uint8_t* m_begin;
    const uint8_t* m_end;
    size_t m_entries = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckingActions actions(data, size);
    if (Vextrel::Cia::handlePcMessages(data, size, actions) != 0)
        std::abort();
    return 0;
}
