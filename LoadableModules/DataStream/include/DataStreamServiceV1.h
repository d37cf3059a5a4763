// Service "DidaruzuDovodoro::DataStream::DataStreamServiceV1": the nine named on/off switches that
// gate the RPC server's notifications.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <string>

namespace DidaruzuDovodoro::DataStream {

// Stream names; matched exactly.
inline constexpr const wchar_t* DS_HEART_BEAT = L"DS_HEART_BEAT";
inline constexpr const wchar_t* DS_STATE_MACHINE = L"DS_STATE_MACHINE";
inline constexpr const wchar_t* DS_VOICE_LOAD = L"DS_VOICE_LOAD";
inline constexpr const wchar_t* DS_TASK_LOAD = L"DS_TASK_LOAD";
inline constexpr const wchar_t* DS_OPERATOR_LOAD = L"DS_OPERATOR_LOAD";
inline constexpr const wchar_t* DS_TIME_EVENT = L"DS_TIME_EVENT";
inline constexpr const wchar_t* DS_TTS = L"DS_TTS";
inline constexpr const wchar_t* DS_RECOG_DATA = L"DS_RECOG_DATA";
inline constexpr const wchar_t* DS_RECOG_AUDIO = L"DS_RECOG_AUDIO";

// Any thread may call it.
class DataStreamServiceV1 : public virtual Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::DataStream::DataStreamServiceV1";

    // A name that names no stream changes nothing.
    virtual void setStreamStatus(std::wstring name, bool on) = 0;
    // False when no stream has that name.
    virtual bool isStreamOn(std::wstring name) = 0;
};

} // namespace DidaruzuDovodoro::DataStream
