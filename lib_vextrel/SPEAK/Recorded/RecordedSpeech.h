// Recorded speech: the "task.vaf" prompt index, playback of one prompt (PCM or Ogg Vorbis), the
// playing of wave and Ogg Vorbis sound files and the Ogg Vorbis decoder's memory source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

extern "C" {

// Audio formats of a prompt.
enum {
    SPK_RECORDED_FORMAT_PCM8 = 0,
    SPK_RECORDED_FORMAT_PCM16 = 1,
    SPK_RECORDED_FORMAT_OGG = 2,
};

// One entry of the index.
typedef struct SPK_RECORDED_PROMPT {
    wchar_t* text; // owned by the index
    uint32_t offset;
    uint8_t format;
} SPK_RECORDED_PROMPT;

// Callback of SPK_playFile: samples, byte count, bits per sample, sample rate; 0 goes on.
typedef int (*SPK_PLAY_FILE_CALLBACK)(const void* samples, uint32_t bytes, uint32_t bitsPerSample,
                                      uint32_t sampleRate);

// Reads the index from an open "task.vaf" positioned at its start; replaces any loaded index. On
// any failure (logged) nothing is loaded and the result is false.
bool SPK_loadRecordedSpeech(FILE* file);
void SPK_unloadRecordedSpeech(void);
bool SPK_isRecordedSpeechLoaded(void);
// Looks the text up without regard to case; on success writes offset and format and sends
// "##<text>##\r\n" on socket-send channel 9.
bool SPK_speakRecordedPrompt(const wchar_t* text, unsigned* offset, unsigned char* format);
// Plays one prompt of "task.vaf" (flash root) through the speech-out path.
void SPK_playRecordedPrompt(const wchar_t* text, unsigned offset, unsigned char format);
// An index built elsewhere: entries kept by the caller, looked up in entry order.
void SPK_setRecordedSpeechIndex(SPK_RECORDED_PROMPT* entries, uint32_t count);
// Frees only the pointer array of an index set with SPK_setRecordedSpeechIndex.
void SPK_freeRecordedSpeechIndex(void);

// Plays a sound file by its extension ("wav" or "ogg", any case); 0 when played, -100 otherwise.
int SPK_playFile(const wchar_t* fileName, SPK_PLAY_FILE_CALLBACK callback);
int PlayOggFile(const wchar_t* fileName, SPK_PLAY_FILE_CALLBACK callback);
int PlayWaveFile(const wchar_t* fileName, SPK_PLAY_FILE_CALLBACK callback);
// The speech thread's play-file callback: 8 and 16 bits to the speech-out path.
int PlayFileCallback(const void* samples, uint32_t bytes, uint32_t bitsPerSample, uint32_t sampleRate);

// Memory source of the Ogg Vorbis decoder (Tremor's ov_callbacks).
typedef struct OGG_MEMORY_STREAM {
    const uint8_t* base;
    uint32_t size;
    uint32_t position;
} OGG_MEMORY_STREAM;
size_t DIALOG_oggMemoryRead(void* destination, size_t size, size_t count, void* stream);
int DIALOG_oggMemorySeek(void* stream, int64_t offset, int whence); // -1: not seekable
int DIALOG_oggMemoryClose(void* stream);                            // 0

} // extern "C"

namespace Vextrel::Recorded {

inline constexpr uint32_t VAF_VERSION_FIRST = 0x80000001u;
inline constexpr uint32_t VAF_VERSION_LAST = 0x80000002u;
inline constexpr uint32_t OGG_HEADER_LENGTH = 2617;
inline constexpr uint32_t MAX_PROMPTS = 32767;
inline constexpr uint32_t MAX_PROMPT_TEXT = 1000;
inline constexpr uint32_t MAX_OFFSET = 15000000;
inline constexpr uint32_t MAX_SAMPLE_LENGTH = 5000000;
inline constexpr uint32_t OGG_UNIQUE_BYTES = 16;
inline constexpr uint32_t PROMPT_SAMPLE_RATE = 11025;

// Where a prompt's samples go; the speech-out path in the product, a recorder in tests.
struct SpeechOut {
    std::function<void()> reset;                                 // sample-rate converters
    std::function<int(const int16_t*, int32_t, uint32_t)> out16; // bytes; -1 ends; 0 or -1 (abort)
    std::function<int(const uint8_t*, int32_t, uint32_t)> out8;  // bytes; negative ends
    std::function<void()> firstAudio;                            // first audio buffer mark
    std::function<void(uint16_t)> reportEvent;                   // diagnostics-link event
};

// The speech-out path of speak's family.
SpeechOut speechOutPath();

// Plays one prompt of the loaded index from an open "task.vaf" (null: the open failed) to out and
// closes the file; false when the prompt was skipped (logged).
bool playRecordedPrompt(FILE* vaf, const std::wstring& text, uint32_t offset, uint8_t format,
                        const SpeechOut& out);

// Index facts for tests and the speech service.
uint32_t loadedVersion();
uint32_t loadedPromptCount();
// The buffer size the loaded index allocated for the largest prompt.
size_t audioBufferSize();

} // namespace Vextrel::Recorded
