// DRVCOMM wire format: header and class constants, the command and response tables, the packet
// records, the feature bits, the ISPP parameter block layout, little-endian helpers and the IMA
// ADPCM block decoder. Every multi-byte number on the wire is little-endian.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

static_assert(std::endian::native == std::endian::little,
              "the DRVCOMM records are copied byte for byte from little-endian wire data");

namespace DRVCOMM_Library {

// ---- limits and header ---------------------------------------------------------------------

inline constexpr uint32_t MAX_PACKET_SIZE_FROM_HEADSET = 24576; // 0x6000
inline constexpr uint32_t COMMAND_HEADER_SIZE = 6;              // classes 0 and 1
inline constexpr uint32_t AUDIO_HEADER_SIZE = 4;                // classes 2 to 5 (IASD: by sub-class)

inline constexpr uint8_t SRCID_SOLICITED = 99;
inline constexpr uint8_t SRCID_UNSOLICITED = 0;

inline constexpr size_t OFFSET_LENGTH = 0;
inline constexpr size_t OFFSET_SRCID = 2; // classes 2 and 3: the audio sub-class
inline constexpr size_t OFFSET_SUBCLASS = 2;
inline constexpr size_t OFFSET_CLASS = 3;
inline constexpr size_t OFFSET_SEQUENCE = 4;
inline constexpr size_t OFFSET_CODE = 5;

enum PacketClass : uint8_t {
    PACKET_CLASS_COMMAND = 0,
    PACKET_CLASS_RESPONSE = 1,
    PACKET_CLASS_RAW_AUDIO = 2,     // IASD in, raw output audio out
    PACKET_CLASS_ENCODED_AUDIO = 3, // ISENC in, ADPCM output audio out
    PACKET_CLASS_ISPP_V1 = 4,
    PACKET_CLASS_ISPP_V2 = 5,
};

// Raw input audio (class 2) sub-classes and their header lengths.
inline constexpr uint8_t IASD_SUBCLASS_V1 = 1;
inline constexpr uint8_t IASD_SUBCLASS_V2 = 2;
inline constexpr uint8_t IASD_SUBCLASS_V3 = 3;
inline constexpr uint32_t IASD_V1_HEADER_SIZE = 4;
inline constexpr uint32_t IASD_V2_HEADER_SIZE = 6;
inline constexpr uint32_t IASD_V3_HEADER_SIZE = 10;
// Header length of an IASD sub-class; 0 for an unknown one.
constexpr uint32_t iasdHeaderSize(uint8_t subClass) {
    switch (subClass) {
    case IASD_SUBCLASS_V1:
        return IASD_V1_HEADER_SIZE;
    case IASD_SUBCLASS_V2:
        return IASD_V2_HEADER_SIZE;
    case IASD_SUBCLASS_V3:
        return IASD_V3_HEADER_SIZE;
    default:
        return 0;
    }
}

struct ChannelLayout {
    uint32_t channelCount;
    uint32_t layoutIndex;
};
// Channel layout from the IASD channel-set value: 3, 5, 6 -> two channels; 255 -> three.
constexpr ChannelLayout channelLayoutFromChannelSet(uint32_t channelSet) {
    if (channelSet == 3 || channelSet == 5 || channelSet == 6)
        return {2, 1};
    if (channelSet == 255)
        return {3, 2};
    return {1, 0};
}

inline constexpr uint8_t ISENC_SUBCLASS = 1;
inline constexpr uint8_t OUTPUT_AUDIO_SUBCLASS = 1;

// Feature frames.
inline constexpr uint32_t FEATURE_COEFFICIENT_COUNT = 17;
inline constexpr uint32_t ISPP_V1_PACKET_SIZE = 44;
inline constexpr uint32_t ISPP_V2_MIN_PACKET_SIZE = 104;
inline constexpr uint32_t ISPP_V2_FRAME_SIZE = 50;
inline constexpr uint32_t ISPP_V2_FIRST_FRAME_OFFSET = 4;
inline constexpr uint32_t ISPP_V2_SECOND_FRAME_OFFSET = 54;

// ---- little-endian helpers -----------------------------------------------------------------

inline uint16_t getU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline int16_t getS16(const uint8_t* p) {
    return static_cast<int16_t>(getU16(p));
}
inline uint32_t getU24(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16);
}
inline uint32_t getU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void putU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// The low 24 bits of v, little-endian (the ISPP parameter block's coefficients).
inline void putU24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}
inline void putU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// ---- tables --------------------------------------------------------------------------------

struct PacketDetails {
    const char* name;
    uint16_t code;
    uint16_t iSizeInBytes; // total length; 999 variable, 0 never sent / not fixed
};

inline constexpr uint16_t VARIABLE_PACKET_SIZE = 999;

// Row numbers of CommandQueryPacketDetails (the queue element's dataType).
enum CommandQueryPacketType : uint32_t {
    COMMAND_QUERY_PACKET_GETCONFIGQUERY = 0,
    COMMAND_QUERY_PACKET_SETSIDETONELEVEL = 1,
    COMMAND_QUERY_PACKET_SETFEATURECONTROL = 2,
    COMMAND_QUERY_PACKET_SETINPUTGAIN_V1 = 3,
    COMMAND_QUERY_PACKET_SETOUTPUTVOLUME = 4,
    COMMAND_QUERY_PACKET_SETPOWEROFFDELAYDURATION = 5,
    COMMAND_QUERY_PACKET_SETOUTPUTSAMPLERATE = 6,
    COMMAND_QUERY_PACKET_GETSTATUSQUERY = 7,
    COMMAND_QUERY_PACKET_SETISPPPARAMS = 8,
    COMMAND_QUERY_PACKET_PING = 9,
    COMMAND_QUERY_PACKET_GETBUFFERSTATUS = 10,
    COMMAND_QUERY_PACKET_PURGE = 11,
    COMMAND_QUERY_PACKET_GETPSKEY16 = 12,
    COMMAND_QUERY_PACKET_SETPSKEY16 = 13,
    COMMAND_QUERY_PACKET_DRVCOMM_VERSION = 14,
    COMMAND_QUERY_PACKET_SETINPUTGAIN_V2 = 15,
    COMMAND_QUERY_PACKET_SHUTDOWN = 16,
    COMMAND_QUERY_PACKET_REBOOT = 17,
    COMMAND_QUERY_PACKET_SPEECH_DETECT_CONTROL = 18,
    COMMAND_QUERY_PACKET_SPEECH_DETECT_INDICATION = 19,
    COMMAND_QUERY_TEST_MSG = 20,
    COMMAND_QUERY_PACKET_LINK_STATUS = 21,
    COMMAND_QUERY_STATIC_HEADSET_INFO = 22,
    COMMAND_QUERY_RUNTIME_HEADSET_INFO = 23,
    COMMAND_QUERY_SET_FIRST_USE_DATE = 24,
    COMMAND_QUERY_SET_BATTERY_STATUS = 25,
    COMMAND_QUERY_PROMPT_STATUS_MSG = 26,
    COMMAND_QUERY_PACKET_COUNT = 27,
};

inline constexpr PacketDetails CommandQueryPacketDetails[COMMAND_QUERY_PACKET_COUNT] = {
    {"GETCFG", 0x00, 6},
    {"SETSTONELVL", 0x01, 8},
    {"FEATURECTL", 0x02, 10},
    {"SETIGAIN_V1", 0x03, 8},
    {"SETOGAIN", 0x04, 8},
    {"SETPWROFFDLYDUR", 0x05, 8},
    {"SETOSRATE", 0x07, 8},
    {"GETSTAT", 0x08, 6},
    {"SETISPPPARAMS", 0x0C, VARIABLE_PACKET_SIZE},
    {"PING", 0x0D, 6},
    {"BUFSTATUS", 0x0E, 6},
    {"PURGE", 0x0F, 6},
    {"GET_PSKEY_16BIT", 0x10, 8},
    {"SET_PSKEY_16BIT", 0x11, 10},
    {"DRVCOMM_VERSION", 0x20, 8},
    {"SETIGAIN_V2", 0x21, 12},
    {"SHUTDOWN", 0x23, 6},
    {"REBOOT", 0x24, 6},
    {"SPCH_DET_CTRL", 0x25, 8},
    {"SPCH_DET_INDICATION", 0x26, 12},
    {"TEST_MSG", 0x27, 0},
    {"LINK_STATUS", 0x28, 6},
    {"STATIC_INFO", 0x29, 6},
    {"RUNTIME_INFO", 0x2A, 6},
    {"SET_FIRST_USE", 0x2B, 10},
    {"SET_BATT_STATUS", 0x2C, 8},
    {"PROMPT_STATUS_MSG", 0x2F, 12},
};

// The enumerator's name of a command row ("COMMAND_QUERY_PACKET_PING"); "UNKNOWN" past the table.
const char* commandQueryEnumeratorName(uint32_t row);
// SRCID of a command row on the wire: 0 for TEST_MSG and PROMPT_STATUS_MSG, 99 otherwise.
constexpr uint8_t commandSrcId(uint32_t row) {
    return (row == COMMAND_QUERY_TEST_MSG || row == COMMAND_QUERY_PROMPT_STATUS_MSG) ? SRCID_UNSOLICITED
                                                                                     : SRCID_SOLICITED;
}

enum ResponsePacketType : uint32_t {
    RESPONSE_PACKET_GETCONFIGQUERY = 0,
    RESPONSE_PACKET_SETOUTPUTVOLUME = 1,
    RESPONSE_PACKET_GETSTATUSQUERY = 2,
    RESPONSE_PACKET_SETISPPPARAMS = 3,
    RESPONSE_PACKET_PING = 4,
    RESPONSE_PACKET_BUFFERSTATUS = 5,
    RESPONSE_PACKET_GETPSKEY16 = 6,
    RESPONSE_PACKET_SETINPUTGAIN_V2 = 7,
    RESPONSE_PACKET_UNPAIR = 8,
    RESPONSE_PACKET_TEST_MSG = 9,
    RESPONSE_PACKET_LINK_STATUS = 10,
    RESPONSE_PACKET_STATIC_INFO = 11,
    RESPONSE_PACKET_RUNTIME_INFO = 12,
    RESPONSE_PACKET_UNSOLICITED_DEBUG_MSG = 13,
    RESPONSE_PACKET_COUNT = 14,
};

inline constexpr PacketDetails ResponsePackets[RESPONSE_PACKET_COUNT] = {
    {"GETCFG_RESPONSE", 0x00, 60},
    {"SETOGAIN_RESPONSE", 0x04, 8},
    {"GETSTAT_RESPONSE", 0x08, 26},
    {"SETISPPPARAMS", 0x0C, 6},
    {"PING", 0x0D, 14},
    {"BUFSTATUS", 0x0E, 10},
    {"GET_PSKEY_16BIT", 0x10, 12},
    {"SETIGAIN_V2", 0x21, 12},
    {"UNPAIR", 0x22, 6},
    {"TEST_MSG", 0x27, 0},
    {"LINK_STATUS", 0x28, 12},
    {"STATIC_INFO", 0x29, 8},
    {"RUNTIME_INFO", 0x2A, 64},
    {"UNSOLICITED_DEBUG_MSG", 0x2E, 0},
};

// Response codes (byte 5 of a class 1 packet).
inline constexpr uint8_t RESPONSE_CODE_GETCFG = 0x00;
inline constexpr uint8_t RESPONSE_CODE_VOLUME_CHANGE = 0x04;
inline constexpr uint8_t RESPONSE_CODE_GETSTAT = 0x08;
inline constexpr uint8_t RESPONSE_CODE_SETISPPPARAMS = 0x0C;
inline constexpr uint8_t RESPONSE_CODE_PING = 0x0D;
inline constexpr uint8_t RESPONSE_CODE_BUFSTATUS = 0x0E;
inline constexpr uint8_t RESPONSE_CODE_GET_PSKEY_16BIT = 0x10;
inline constexpr uint8_t RESPONSE_CODE_SETIGAIN_V2 = 0x21;
inline constexpr uint8_t RESPONSE_CODE_UNPAIR = 0x22;
inline constexpr uint8_t RESPONSE_CODE_TEST_MSG = 0x27;
inline constexpr uint8_t RESPONSE_CODE_LINK_STATUS = 0x28;
inline constexpr uint8_t RESPONSE_CODE_STATIC_INFO = 0x29;
inline constexpr uint8_t RESPONSE_CODE_RUNTIME_INFO = 0x2A;
inline constexpr uint8_t RESPONSE_CODE_DEBUG_MSG = 0x2E;

// Response row whose code is `code`, or nullptr.
const PacketDetails* findResponsePacket(uint8_t code);
// Codes a solicited (SRCID 99) response may carry.
bool isSolicitedResponseCode(uint8_t code);
// Codes an unsolicited (SRCID 0) response may carry.
bool isUnsolicitedResponseCode(uint8_t code);
// Solicited-only codes that, arriving unsolicited, are logged and dropped (0x00, 0x08, 0x0C, 0x0D).
bool isDroppedUnsolicitedCode(uint8_t code);

// ---- feature bits --------------------------------------------------------------------------

enum FeatureBit : uint16_t {
    FEATURE_IASD_V1 = 1u << 0,
    FEATURE_ISPP = 1u << 1,
    FEATURE_ISENC = 1u << 2,
    FEATURE_IASD_V2_MIC1 = 1u << 3,
    FEATURE_IASD_V2_MIC2 = 1u << 4,
    FEATURE_IASD_V2_11K = 1u << 5,
    FEATURE_IASD_V3 = 1u << 6,
    FEATURE_AUDIO_LOOPBACK = 1u << 8,
    FEATURE_PLAVO_ENABLE = 1u << 9,
    FEATURE_PLAVO_XTC_ENABLE = 1u << 10,
};

struct FeatureBitName {
    uint16_t bit;
    const char* name;
};
inline constexpr FeatureBitName FeatureBitNames[] = {
    {FEATURE_IASD_V1, "IASD V1"},
    {FEATURE_ISPP, "ISPP"},
    {FEATURE_ISENC, "ISENC"},
    {FEATURE_IASD_V2_MIC1, "IASD V2_Mic1"},
    {FEATURE_IASD_V2_MIC2, "IASD V2_Mic2"},
    {FEATURE_IASD_V2_11K, "IASD V2 11k"},
    {FEATURE_IASD_V3, "IASD V3"},
    {FEATURE_AUDIO_LOOPBACK, "audioLoopback"},
    {FEATURE_PLAVO_ENABLE, "plavoEnable"},
    {FEATURE_PLAVO_XTC_ENABLE, "plavoXtcEnable"},
};
// The names of the bits set in `bits`, joined by ", " (unnamed bits are left out).
std::string featureBitsText(uint16_t bits);

// ---- records (wire layout) -----------------------------------------------------------------

#pragma pack(push, 1)

struct PacketHeader {
    uint16_t length;
    uint8_t srcId; // classes 2 and 3: the sub-class
    uint8_t packetClass;
    uint8_t sequenceNumber;
    uint8_t code;
};

// Commands (class 0).
struct QueryPacket {
    PacketHeader header;
};
using PingPacket = QueryPacket;
using PurgePacket = QueryPacket;
struct GenericCommandPacket {
    PacketHeader header;
    uint16_t value;
};
struct FeatureControlPacket {
    PacketHeader header;
    uint16_t featureBits;
    uint16_t featureMask;
};
struct SetPsKey16Packet {
    PacketHeader header;
    uint16_t firstValue;
    uint16_t secondValue;
};
struct SetInputGainV2Packet { // also the SETIGAIN_V2 answer
    PacketHeader header;
    uint16_t gain1;
    uint16_t gain2;
    uint16_t gain3;
};
struct SpeechDetectIndicationPacket {
    PacketHeader header;
    uint16_t value;
    uint32_t value2;
};
struct SetFirstUseDatePacket {
    PacketHeader header;
    uint32_t value;
};
struct PromptStatusMsgPacket {
    PacketHeader header;
    uint16_t value;
    uint32_t timeStamp;
};
struct TestMsgPacketHeader { // followed by n bytes of test data
    PacketHeader header;
    uint8_t firstValue;
    uint8_t secondValue;
};

// Responses (class 1).
struct GenericCommandResponsePacket {
    PacketHeader header;
    uint16_t value; // volume change: 0 minus button, 1 plus button
};

// Bytes 6 to 25 of the status answer.
struct GetStatusResponseFields {
    uint16_t sidetoneLevel; // wire: 0..65535; session record: percentage 0..100
    uint16_t featureBits;
    uint16_t inputGain;
    uint16_t outputVolume;
    uint16_t value14;
    uint16_t inputSampleRate;
    uint16_t outputSampleRate;
    uint16_t value20;
    uint16_t batteryStatus;
    uint16_t value24;
};
struct GetStatusResponsePacket {
    PacketHeader header;
    GetStatusResponseFields status;
};

// Bytes 6 to 59 of the configuration answer.
struct GetConfigResponseFields {
    uint16_t protocolVersion; // high byte major, low byte minor
    uint32_t value8;
    uint32_t value12;
    uint16_t value16;
    uint16_t audioCardHardwareVersion;
    uint32_t value20;
    uint16_t audioCardFirmwareVersion; // high byte major, low byte minor
    uint8_t value26;
    uint8_t value27;
    float values28[4];
    uint16_t values44[6];
    float value56;
};
struct GetConfigResponsePacket {
    PacketHeader header;
    GetConfigResponseFields config;
};

struct SetISPPResponsePacket {
    PacketHeader header;
};
struct BufferStatusResponsePacket {
    PacketHeader header;
    uint16_t firstValue;
    uint16_t secondValue;
};
struct GetPsKey16ResponsePacket {
    PacketHeader header;
    uint16_t keyId;
    uint16_t keyValue;
    uint16_t flag; // non-zero = true
};

inline constexpr uint8_t LINK_STATUS_DEFAULT = 99;
struct LinkStatusResponsePacket {
    PacketHeader header{};
    uint8_t linkQualityLow = LINK_STATUS_DEFAULT;
    uint8_t linkQualityHigh = LINK_STATUS_DEFAULT;
    uint8_t linkQualityAverage = LINK_STATUS_DEFAULT;
    int8_t rssiLow = LINK_STATUS_DEFAULT;
    int8_t rssiHigh = LINK_STATUS_DEFAULT;
    int8_t rssiAverage = LINK_STATUS_DEFAULT;
};

struct HeadsetStaticInfoQueryResponsePacket {
    PacketHeader header;
    char headsetSerialNumber[16]; // zero-padded; a full field has no terminator
    char batterySerialNumber[16];
    char batteryPartNumber[8];
    uint32_t batteryFirstUseTime; // seconds, UTC
    uint16_t batteryHealthCode;
    uint16_t timesBatteryPlacedInCharger;
    uint16_t timesBatteryReachedFullChargeInCharger;
    uint16_t battHoursInCharger;
    uint16_t battHoursInUse;
    uint16_t averageWarningTimeInMins;
    uint8_t ncVadVersionMajor;
    uint8_t ncVadVersionMinor;
    uint16_t battLowThreshold;
    uint16_t battCriticalThreshold;
    uint16_t battColdLowThreshold;
    uint16_t battColdCriticalThreshold;
    int16_t battTempColdThreshold;
};

struct HeadsetRuntimeInfoQueryResponsePacket {
    PacketHeader header;
    uint16_t mvCapacityRemaining;
    int8_t temperatureC;
    uint8_t runtimeHoursSinceLastCharge;
};

// One feature frame as it lies in an ISPP packet (V1 at offset 4; V2 frames at 4 and 54, with the
// two extra values and 2 unused bytes after the coefficients).
struct IsppFrameWire {
    uint32_t frameNumber;
    uint8_t firstAttribute;
    int8_t secondAttribute;
    int16_t coefficients[FEATURE_COEFFICIENT_COUNT];
};
struct IsppV2FrameWire {
    IsppFrameWire frame;
    uint32_t firstExtraValue;
    uint32_t secondExtraValue;
    uint8_t unused[2];
};

#pragma pack(pop)

static_assert(sizeof(PacketHeader) == 6);
static_assert(sizeof(GetStatusResponsePacket) == 26);
static_assert(sizeof(GetConfigResponsePacket) == 60);
static_assert(sizeof(GetConfigResponseFields) == 54);
static_assert(sizeof(LinkStatusResponsePacket) == 12);
static_assert(sizeof(HeadsetStaticInfoQueryResponsePacket) == 74);
static_assert(sizeof(HeadsetRuntimeInfoQueryResponsePacket) == 10);
static_assert(sizeof(IsppFrameWire) == 40);
static_assert(sizeof(IsppV2FrameWire) == ISPP_V2_FRAME_SIZE);
static_assert(4 + sizeof(IsppFrameWire) == ISPP_V1_PACKET_SIZE);

// Copies min(length, sizeof(R)) bytes of `packet` over `record` (prepared with its defaults) and
// returns the count copied: the "up to N" rule.
template <class R> size_t copyUpTo(R& record, const uint8_t* packet, size_t length) {
    const size_t n = length < sizeof(R) ? length : sizeof(R);
    std::memcpy(&record, packet, n);
    return n;
}

// A fixed-width zero-padded text field as a string (stops at the first zero or the field's end).
std::string fieldText(const char* field, size_t width);

// Sidetone level 0..65535 as a percentage: ceil(level * 100 / 65535).
constexpr uint16_t sidetonePercent(uint16_t level) {
    return static_cast<uint16_t>((static_cast<uint32_t>(level) * 100u + 65534u) / 65535u);
}

// Headset debug text from `data`: up to the first zero byte or `length`, control characters
// replaced by blanks, at most DEBUG_TEXT_MAX_BYTES bytes kept.
inline constexpr size_t DEBUG_TEXT_MAX_BYTES = 512;
std::string headsetDebugText(const uint8_t* data, size_t length);

// ---- ISPP parameter block (SETISPPPARAMS command) ------------------------------------------

inline constexpr size_t ISPP_OFFSET_SAMPLE_RATE = 6;
inline constexpr size_t ISPP_OFFSET_WINDOW_SIZE = 8;
inline constexpr size_t ISPP_OFFSET_FIRST_BYTE_PARAM = 10;
inline constexpr size_t ISPP_OFFSET_SECOND_BYTE_PARAM = 11;
inline constexpr size_t ISPP_OFFSET_SAMPLE_SIZE = 12;
inline constexpr size_t ISPP_OFFSET_PRE_EMPHASIS = 14;  // 24-bit
inline constexpr size_t ISPP_OFFSET_WINDOW_COEFFS = 17; // 24-bit each
// Total packet length for n window coefficients: 17 + 3n, plus a pad byte when that is odd.
constexpr size_t isppParamsPacketLength(size_t coefficientCount) {
    const size_t body = ISPP_OFFSET_WINDOW_COEFFS + 3 * coefficientCount;
    return body + (body & 1u);
}

// ---- IMA ADPCM block -----------------------------------------------------------------------

inline constexpr int ADPCM_MAX_STEP_INDEX = 88;
extern const int16_t ImaStepTable[89];
extern const int8_t ImaIndexTable[16];

// Samples a block of `byteCount` bytes decodes to: 4 * (words - 2), 0 when shorter than a header.
constexpr size_t adpcmDecodedSampleCount(size_t byteCount) {
    const size_t words = byteCount / 2;
    return words < 2 ? 0 : 4 * (words - 2);
}
// Bytes of a block holding n samples: 2 + ceil(n / 4) words.
constexpr size_t adpcmBlockBytes(size_t sampleCount) {
    return 2 * (2 + (sampleCount + 3) / 4);
}

// Decodes one block (little-endian words: predictor, step index, then four 4-bit codes a word,
// earliest in bits 15..12) into `out`, which holds adpcmDecodedSampleCount(byteCount) samples.
// The header's step index is clamped to 0..88; an odd trailing byte is ignored. Returns the count.
size_t decodeAdpcmBlock(const uint8_t* block, size_t byteCount, int16_t* out);
std::vector<int16_t> decodeAdpcmBlock(const uint8_t* block, size_t byteCount);

} // namespace DRVCOMM_Library
