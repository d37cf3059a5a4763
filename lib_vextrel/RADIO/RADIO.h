// The radio API: the facts of the wireless network adapter (name, IP and hardware addresses,
// media connection, association), the status report for the debug log and the hook for a
// radio-driver statistics interface. The facts come from the device environment through the
// bridge; text is handed to callers in UTF-8.
#pragma once

#include <stdint.h>
#include <wchar.h>

extern "C" {

// The radio-driver statistics interface: each operation returns 1 on success; a missing operation
// is null. Signal strength gives a percentage and a second figure.
typedef struct RADIO_DRIVER_STATS_INTERFACE {
    int32_t (*open)(void);
    int32_t (*close)(void);
    int32_t (*getAccessPoint)(char* buffer, int32_t size);
    int32_t (*getSignalStrength)(int32_t* percent, int32_t* value);
    int32_t (*getSignalQuality)(int32_t* quality);
    int32_t (*getNoiseLevel)(int32_t* noise);
    int32_t (*getSignalToNoise)(int32_t* ratio);
} RADIO_DRIVER_STATS_INTERFACE;

enum {
    RADIO_DEVICE_NAME_CHARS = 514, // wide characters of RADIO_openDevice's buffer
    RADIO_LAST_IP_SIZE = 32,
};

// Each 1 on success, 0 otherwise; buffers get zero-terminated UTF-8.
int32_t RADIO_getAdapterName(char* buffer, int32_t bufferSize);
// 0 also for "0.0.0.0".
int32_t RADIO_getIpAddress(char* buffer, int32_t bufferSize);
int32_t RADIO_getMacAddress(char* buffer, int32_t bufferSize);
// *connected = 1 when the radio reports a media connection, else 0; returns 1.
int32_t RADIO_getMediaConnectStatus(int32_t* connected);
// *unassociated = 1 when the BSSID is empty or "0.0.0.0", else 0; returns 1.
int32_t RADIO_isUnassociated(int32_t* unassociated);
// The statistics interface when its open check exists and returns 1; null on this platform.
const RADIO_DRIVER_STATS_INTERFACE* RADIO_getDriverStatsInterface(void);
// The adapter name in wide text (RADIO_DEVICE_NAME_CHARS) and the radio device opened: 1 when
// both were had. *alreadyOpen is set to 0 when this call opened (or tried to open) the device.
int32_t RADIO_openDevice(wchar_t* deviceName, int32_t* alreadyOpen);

// MAC address, IP address (a change since the last report is logged), media connection and the
// number of established TCP connections, to the debug log and socket-send channel 12.
void RADIO_reportStatus(void);
// Notes that complete statistics are not available here and makes the status report.
void RADIO_reportStatistics(void);

// Adapter operations of other platforms: each logs "<name>():  Not Supported on this platform".
void RADIO_BindAdapter(void);
void RADIO_Disassociate(void);
void RADIO_RebindAdapter(void);
void RADIO_ReportIPStatus(void);
void RADIO_ResetSSID(void);
void RADIO_SetInfrastructureMode(void);
void RADIO_UnbindAdapter(void);

} // extern "C"
