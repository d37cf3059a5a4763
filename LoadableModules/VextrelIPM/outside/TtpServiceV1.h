// Service "DidaruzuDovodoro::TtpServiceV1": text to phonemes, and the data of the phoneme models
// the recognizer builds word models from. Phoneme ids are the service's; -1 is a missing neighbour.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <cstdint>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {

class TtpServiceV1 : public virtual Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::TtpServiceV1";

    // At most maxTranscriptions transcriptions of the text, each a list of phoneme ids.
    virtual bool getPhonemeTranscriptions(const std::wstring& text, uint32_t maxTranscriptions,
                                          std::vector<std::vector<int32_t>>& transcriptions) = 0;
    // Bytes of the model data of phoneme in the context (left, right).
    virtual uint32_t getContextPhonemeDataSize(const int32_t& left, const int32_t& phoneme,
                                               const int32_t& right) = 0;
    virtual uint32_t getMonophoneDataSize(const int32_t& phoneme) = 0;
    // destination holds at least the size asked for before.
    virtual void getContextPhonemeData(const int32_t& left, const int32_t& phoneme, const int32_t& right,
                                       void* destination) = 0;
    virtual void getMonophoneData(const int32_t& phoneme, void* destination) = 0;
    virtual bool isBoundaryPhoneme(const int32_t& phoneme) = 0;
    virtual std::wstring getContextPhonemeModelName(int32_t left, int32_t phoneme, int32_t right) = 0;
};

} // namespace DidaruzuDovodoro
