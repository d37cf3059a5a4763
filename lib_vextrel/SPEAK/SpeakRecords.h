// The speech messages' records between the API and the speech thread: UTF-16 text in the speak
// record, the file name of 5013 and the start record of the thread.
#pragma once

#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Vextrel::Speak {

// The text of a record (up to its terminating zero).
std::wstring recordText(const SPK_SPEAK_RECORD& record);
// A record with the flags and at most SPK_RECORD_TEXT_CHARS UTF-16 units of text.
SPK_SPEAK_RECORD makeRecord(uint32_t flags, const std::u16string& text, uint32_t offset = 0,
                            uint8_t format = 0, const SPK_TTS_VOICE_PARAMS* params = nullptr);
// Cuts text into pieces of at most SPK_RECORD_TEXT_CHARS UTF-16 units, never inside a pair.
std::vector<std::u16string> recordPieces(const std::wstring& text);
// The UTF-16 bytes of a file name with its terminating zero (5013).
std::vector<char16_t> fileNameMessage(const std::wstring& name);
std::wstring fileNameOf(const void* data, std::size_t length);

// What SPK_startup hands the speech thread.
struct SpeakStart {
    uint16_t starterId;
    SYSTEM_HANDLE readyEvent;
};

// The id of "V_SPEAK" while the speech thread is connected, else PMS_INVALID_ID_NUM.
uint16_t speechNodeId();

} // namespace Vextrel::Speak
