// Socket-send debug streams: buffers handed to the API go through the "SOCKSEND" queue to the
// "SockSend" thread, which sends them byte for byte on one TCP connection per channel to
// "GreyFalcon_Socksend_HostName", connecting on demand with a growing back-off. A listener on this
// machine whose socket is not this user's or root's is refused as one that is not there.
#pragma once

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <functional>
#include <string>

extern "C" {

// Channels (customers) 0 to 15.
enum SOCKSEND_CUSTOMER {
    SOCKSEND_CUSTOMER_FRONTEND_RAW = 0,
    SOCKSEND_CUSTOMER_FRONTEND_RAW_MARKERS = 1,
    SOCKSEND_CUSTOMER_SPEECH_DETECT = 2,
    SOCKSEND_CUSTOMER_AGC = 3,
    SOCKSEND_CUSTOMER_FRONTEND_POWER = 4,
    SOCKSEND_CUSTOMER_EPADDEDSPEECH = 5,
    SOCKSEND_CUSTOMER_MEL_SCALE = 6,
    SOCKSEND_CUSTOMER_FHT_POWER = 7,
    SOCKSEND_CUSTOMER_FRONTEND_DEBUG = 8,
    SOCKSEND_CUSTOMER_PROMPTS = 9,
    SOCKSEND_CUSTOMER_RECOGNITIONS = 10,
    SOCKSEND_CUSTOMER_CEPSTRA = 11,
    SOCKSEND_CUSTOMER_WRENLET = 12,
    SOCKSEND_CUSTOMER_EXTRA_3 = 13,
    SOCKSEND_CUSTOMER_EXTRA_2 = 14,
    SOCKSEND_CUSTOMER_EXTRA_1 = 15,
};
enum { SOCKSEND_NUM_CUSTOMERS = 16 };

// Messages to the "SOCKSEND" queue.
#define PMS_SOCKSEND_UPDATE_PARAMS 31001
#define PMS_SOCKSEND_SEND_BUFFER 31002
#define PMS_SOCKSEND_CLOSE_ALL 31003
#define PMS_SOCKSEND_SHUTDOWN 31004

// Results besides 0 and -100.
#define SOCKSEND_NOT_RUNNING 156

// Connects "SOCKSEND" and starts the "SockSend" thread when "GreyFalcon_Socksend_Enable" is set;
// 0, or -100 when the queue cannot be connected.
int32_t SOCKSEND_startup(void);
// Re-reads the master enable and has the thread re-read the channel parameters; 0 or -100.
int32_t SOCKSEND_updateConfiguration(void);
// Stops the thread; 0, or 156 when disabled, not started or the thread did not end.
int32_t SOCKSEND_shutdown(void);
// Has the thread close every channel's connection; 0, or 156 when the request could not be queued.
int32_t SOCKSEND_closeAllSockets(void);
// True when the master enable and the channel's enable are on.
bool SOCKSEND_isChannelEnabled(uint32_t customer);
// Queues a copy of the data for the channel; 0 also when dropped (channel off, back-off running),
// -100 when it cannot be queued.
int32_t SOCKSEND_sendBuffer(uint32_t customer, const char* name, const void* data, uint32_t length);

} // extern "C"

namespace Vextrel::SockSend {

// Longest formatted text of the printf forms: bytes (narrow) or characters (wide).
constexpr size_t MAX_PRINTF_LENGTH = 1024;

int32_t vprintfA(uint32_t customer, const char* name, fmt::string_view format, fmt::format_args args);
int32_t vprintfW(uint32_t customer, const wchar_t* name, fmt::wstring_view format, fmt::wformat_args args);

// Test hooks. The sleeps of the send loop (100 and 250 ms) go through this function; null restores
// the real sleep.
void setSleepForTesting(std::function<void(std::chrono::milliseconds)> sleep);
// The tick count the back-off uses; null restores GetTickCount.
void setTickSourceForTesting(std::function<uint32_t()> ticks);
// The back-off deadline (tick count; 0 none, 0xFFFFFFFF never again) and the next back-off in seconds.
uint32_t backoffDeadlineForTesting();
uint32_t nextBackoffForTesting();

} // namespace Vextrel::SockSend

// Formats (fmt syntax) at most 1024 bytes and sends them without the terminating zero; 0 when the
// channel is off.
template <class... A>
int32_t SOCKSEND_printfA(uint32_t customer, const char* name, fmt::format_string<A...> format, A&&... args) {
    if (!SOCKSEND_isChannelEnabled(customer))
        return 0;
    return Vextrel::SockSend::vprintfA(customer, name, format, fmt::make_format_args(args...));
}

// Formats at most 1024 wide characters, converts them to UTF-8 and sends them with the terminating
// zero; 0 when the channel is off.
template <class... A>
int32_t SOCKSEND_printf(uint32_t customer, const wchar_t* name, fmt::wformat_string<A...> format,
                        A&&... args) {
    if (!SOCKSEND_isChannelEnabled(customer))
        return 0;
    return Vextrel::SockSend::vprintfW(customer, name, format, fmt::make_wformat_args(args...));
}
