// SDP service searches over libbluetooth's client (one L2CAP session per query).
#include "Platform/Bluetooth/BluezSdp.h"

#include "Platform/Bluetooth/BluezAddress.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>

#include <cerrno>
#include <cstring>

namespace DidaruzuDovodoro::Platform::Bluetooth {

namespace {

// The records of the class (each carrying its protocol descriptor list), or an errno value.
class SdpSearch {
public:
    SdpSearch(BtAddr address, const Uuid128& serviceClass) {
        const bdaddr_t any{};
        const bdaddr_t remote = toBdaddr(address);
        errno = 0;
        m_session = sdp_connect(&any, &remote, SDP_RETRY_IF_BUSY);
        if (!m_session) {
            const int code = errno ? mapBluezErrno(errno) : ENETUNREACH;
            // A device that does not answer is unreachable whatever the socket said.
            m_error = (code == EACCES || code == ENETDOWN || code == ENOBUFS) ? code : ENETUNREACH;
            return;
        }
        uuid_t uuid;
        uint128_t value;
        std::memcpy(&value, serviceClass.data(), sizeof value);
        sdp_uuid128_create(&uuid, &value);
        sdp_list_t* search = sdp_list_append(nullptr, &uuid);
        uint32_t range = 0x0000ffff;
        sdp_list_t* attributes = sdp_list_append(nullptr, &range);
        errno = 0;
        if (sdp_service_search_attr_req(m_session, search, SDP_ATTR_REQ_RANGE, attributes, &m_records) < 0) {
            m_error = errno ? mapBluezErrno(errno) : ECONNREFUSED;
            m_records = nullptr;
        }
        sdp_list_free(search, nullptr);
        sdp_list_free(attributes, nullptr);
    }

    ~SdpSearch() {
        if (m_records)
            sdp_list_free(m_records, reinterpret_cast<sdp_free_func_t>(sdp_record_free));
        if (m_session)
            sdp_close(m_session);
    }

    SdpSearch(const SdpSearch&) = delete;
    SdpSearch& operator=(const SdpSearch&) = delete;

    int error() const { return m_error; }
    sdp_list_t* records() const { return m_records; }

private:
    sdp_session_t* m_session = nullptr;
    sdp_list_t* m_records = nullptr;
    int m_error = 0;
};

int rfcommChannelOf(sdp_record_t* record) {
    sdp_list_t* protocols = nullptr;
    if (sdp_get_access_protos(record, &protocols) != 0)
        return 0;
    const int channel = sdp_get_proto_port(protocols, RFCOMM_UUID);
    for (sdp_list_t* p = protocols; p; p = p->next)
        sdp_list_free(static_cast<sdp_list_t*>(p->data), nullptr);
    sdp_list_free(protocols, nullptr);
    return channel > 0 && channel <= 30 ? channel : 0;
}

} // namespace

int findRfcommChannel(BtAddr address, const Uuid128& serviceClass, int& channel) {
    channel = 0;
    SdpSearch search(address, serviceClass);
    if (search.error())
        return search.error();
    for (sdp_list_t* r = search.records(); r; r = r->next) {
        channel = rfcommChannelOf(static_cast<sdp_record_t*>(r->data));
        if (channel)
            return 0;
    }
    return ECONNREFUSED;
}

bool deviceHasServiceClass(BtAddr address, const Uuid128& serviceClass) {
    SdpSearch search(address, serviceClass);
    return search.error() == 0 && search.records() != nullptr;
}

} // namespace DidaruzuDovodoro::Platform::Bluetooth
