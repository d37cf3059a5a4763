// An utterance builder stored as three pieces: a header, the frame records and a trailer.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/recognit/frontend/utterances/UtteranceBuilder.h"

#include <string.h>

#include <vector>

namespace RECOG {

template <typename Header, typename Frame, typename Trailer>
class FramedUtteranceBuilder : public UtteranceBuilder {
public:
    ~FramedUtteranceBuilder() override = default;

    uint32_t getPieceCount() const override { return 3; }
    uint32_t getPieceSize(uint32_t i) const override {
        switch (i) {
        case 0:
            return sizeof(Header);
        case 1:
            return static_cast<uint32_t>(m_frames.size() * sizeof(Frame));
        case 2:
            return sizeof(Trailer);
        default:
            return 0;
        }
    }
    const void* getPiece(uint32_t i) const override {
        if (!isComplete())
            DidaruzuDovodoro::OSIL::OSIL_Assert("isComplete()", "utterances", __LINE__);
        switch (i) {
        case 0:
            return &m_header;
        case 1:
            return m_frames.data();
        case 2:
            return &m_trailer;
        default:
            return nullptr;
        }
    }
    void clear() override {
        m_frames.clear();
        m_trailer = Trailer{};
    }
    // At least one frame, and a whole number of them between header and trailer.
    bool parse(const std::vector<uint8_t>& buffer) override {
        const size_t length = buffer.size();
        if (length < sizeof(Header) + sizeof(Trailer) + sizeof(Frame) ||
            (length - sizeof(Header) - sizeof(Trailer)) % sizeof(Frame) != 0)
            return false;
        const size_t count = (length - sizeof(Header) - sizeof(Trailer)) / sizeof(Frame);
        memcpy(&m_header, buffer.data(), sizeof(Header));
        m_frames.resize(count);
        memcpy(static_cast<void*>(m_frames.data()), buffer.data() + sizeof(Header), count * sizeof(Frame));
        memcpy(&m_trailer, buffer.data() + length - sizeof(Trailer), sizeof(Trailer));
        return true;
    }

    const Header& header() const { return m_header; }
    const std::vector<Frame>& frames() const { return m_frames; }
    const Trailer& trailer() const { return m_trailer; }

protected:
    FramedUtteranceBuilder() : m_header{}, m_trailer{} {}

    Header m_header;
    std::vector<Frame> m_frames;
    Trailer m_trailer;
};

} // namespace RECOG
