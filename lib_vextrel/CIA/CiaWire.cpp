// Reading the PC tool's messages: each read is a run of whole messages; lengths and counts are
// checked against the bytes received before anything is read.
#include "lib_vextrel/CIA/CiaWire.h"

#include <algorithm>

namespace Vextrel::Cia {

int32_t handlePcMessages(const uint8_t* bytes, size_t size, PcMessageActions& actions) {
    size_t at = 0;
    while (at < size) {
        const uint8_t kind = bytes[at++];
        const size_t left = size - at;
        const uint8_t* p = bytes + at;
        switch (kind) {
        case RX_ACK: {
            actions.note("CIA_COMM:  Received RX_ACK\n");
            if (left < 1)
                return 0;
            const uint8_t type = p[0];
            if (type == TX_VERSION) {
                if (left < 2)
                    return 0;
                actions.note("CIA_COMM:  Ack Type TX_VERSION\n");
                actions.versionAcknowledged(p[1] == 1);
                at += 2;
            } else if (type >= TX_DATA && type <= TX_DATA_FILE) {
                if (left < 2)
                    return 0;
                if (type == TX_DATA_AUDIO)
                    actions.note("CIA_COMM:  Ack Type TX_DATA_AUDIO\n");
                else
                    actions.note("CIA_COMM:  Ack Type TX_DATA\n");
                actions.dataAcknowledged(p[1]);
                at += 2;
            } else {
                // The type byte is taken as the next message.
                actions.note("CIA_COMM:  Unknown TX_ACK type\n");
            }
            break;
        }
        case RX_CONFIG_PARAMS: {
            actions.note("CIA_COMM:  Received RX_CONFIG_PARAMS\n");
            if (left < 10)
                return 0;
            const size_t extra = get16(p), count = get16(p + 2);
            if (left < 10 + extra + 3 * count)
                return 0;
            PcLevelEntry entries[64];
            const uint8_t* entry = p + 10 + extra;
            // Applied in runs, so any count fits without a buffer of its size.
            for (size_t done = 0; done < count || done == 0;) {
                const size_t n = std::min<size_t>(count - done, 64);
                for (size_t i = 0; i < n; ++i, entry += 3)
                    entries[i] = {get16(entry), entry[2]};
                actions.configure(entries, n, get16(p + 6), p[8], p[9]);
                done += n;
                if (count == 0)
                    break;
            }
            at += 10 + extra + 3 * count;
            if (const int32_t status = actions.reply(RX_CONFIG_PARAMS))
                return status;
            break;
        }
        case RX_REQ_ALL_BUFFERS:
            actions.note("CIA_COMM:  Received RX_REQ_ALL_BUFFERS\n");
            actions.transmitNow();
            if (const int32_t status = actions.reply(RX_REQ_ALL_BUFFERS))
                return status;
            break;
        case RX_QUERY: {
            actions.note("CIA_COMM:  Received RX_QUERY\n");
            if (left < 5)
                return 0;
            const uint16_t id = get16(p);
            const uint8_t tag = p[2];
            const size_t length = get16(p + 3);
            if (left < 5 + length)
                return 0;
            actions.query(id, tag, p + 5, length);
            at += 5 + length;
            if (const int32_t status = actions.reply(RX_QUERY))
                return status;
            break;
        }
        case RX_ABORT:
            actions.note("CIA_COMM:  Received RX_ABORT\n");
            if (left < 1)
                return 0;
            actions.abortBuffering();
            at += 1;
            if (const int32_t status = actions.reply(RX_ABORT))
                return status;
            break;
        default:
            actions.unknownMessage(kind);
            break;
        }
    }
    return 0;
}

} // namespace Vextrel::Cia
