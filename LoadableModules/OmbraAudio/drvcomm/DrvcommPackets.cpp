#include "LoadableModules/OmbraAudio/drvcomm/DrvcommPackets.h"

#include <algorithm>

namespace DRVCOMM_Library {

namespace {

constexpr const char* COMMAND_ENUMERATOR_NAMES[COMMAND_QUERY_PACKET_COUNT] = {
    "COMMAND_QUERY_PACKET_GETCONFIGQUERY",
    "COMMAND_QUERY_PACKET_SETSIDETONELEVEL",
    "COMMAND_QUERY_PACKET_SETFEATURECONTROL",
    "COMMAND_QUERY_PACKET_SETINPUTGAIN_V1",
    "COMMAND_QUERY_PACKET_SETOUTPUTVOLUME",
    "COMMAND_QUERY_PACKET_SETPOWEROFFDELAYDURATION",
    "COMMAND_QUERY_PACKET_SETOUTPUTSAMPLERATE",
    "COMMAND_QUERY_PACKET_GETSTATUSQUERY",
    "COMMAND_QUERY_PACKET_SETISPPPARAMS",
    "COMMAND_QUERY_PACKET_PING",
    "COMMAND_QUERY_PACKET_GETBUFFERSTATUS",
    "COMMAND_QUERY_PACKET_PURGE",
    "COMMAND_QUERY_PACKET_GETPSKEY16",
    "COMMAND_QUERY_PACKET_SETPSKEY16",
    "COMMAND_QUERY_PACKET_DRVCOMM_VERSION",
    "COMMAND_QUERY_PACKET_SETINPUTGAIN_V2",
    "COMMAND_QUERY_PACKET_SHUTDOWN",
    "COMMAND_QUERY_PACKET_REBOOT",
    "COMMAND_QUERY_PACKET_SPEECH_DETECT_CONTROL",
    "COMMAND_QUERY_PACKET_SPEECH_DETECT_INDICATION",
    "COMMAND_QUERY_TEST_MSG",
    "COMMAND_QUERY_PACKET_LINK_STATUS",
    "COMMAND_QUERY_STATIC_HEADSET_INFO",
    "COMMAND_QUERY_RUNTIME_HEADSET_INFO",
    "COMMAND_QUERY_SET_FIRST_USE_DATE",
    "COMMAND_QUERY_SET_BATTERY_STATUS",
    "COMMAND_QUERY_PROMPT_STATUS_MSG",
};

} // namespace

const int16_t ImaStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

const int8_t ImaIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

const char* commandQueryEnumeratorName(uint32_t row) {
    return row < COMMAND_QUERY_PACKET_COUNT ? COMMAND_ENUMERATOR_NAMES[row] : "UNKNOWN";
}

const PacketDetails* findResponsePacket(uint8_t code) {
    for (const PacketDetails& row : ResponsePackets) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

bool isSolicitedResponseCode(uint8_t code) {
    switch (code) {
    case RESPONSE_CODE_GETCFG:
    case RESPONSE_CODE_GETSTAT:
    case RESPONSE_CODE_SETISPPPARAMS:
    case RESPONSE_CODE_PING:
    case RESPONSE_CODE_BUFSTATUS:
    case RESPONSE_CODE_SETIGAIN_V2:
    case RESPONSE_CODE_LINK_STATUS:
    case RESPONSE_CODE_STATIC_INFO:
    case RESPONSE_CODE_RUNTIME_INFO:
        return true;
    default:
        return false;
    }
}

bool isUnsolicitedResponseCode(uint8_t code) {
    switch (code) {
    case RESPONSE_CODE_VOLUME_CHANGE:
    case RESPONSE_CODE_BUFSTATUS:
    case RESPONSE_CODE_GET_PSKEY_16BIT:
    case RESPONSE_CODE_UNPAIR:
    case RESPONSE_CODE_TEST_MSG:
    case RESPONSE_CODE_DEBUG_MSG:
        return true;
    default:
        return false;
    }
}

bool isDroppedUnsolicitedCode(uint8_t code) {
    return code == RESPONSE_CODE_GETCFG || code == RESPONSE_CODE_GETSTAT ||
           code == RESPONSE_CODE_SETISPPPARAMS || code == RESPONSE_CODE_PING;
}

std::string featureBitsText(uint16_t bits) {
    std::string text;
    for (const FeatureBitName& entry : FeatureBitNames) {
        if ((bits & entry.bit) == 0)
            continue;
        if (!text.empty())
            text += ", ";
        text += entry.name;
    }
    return text;
}

std::string fieldText(const char* field, size_t width) {
    const char* end = std::find(field, field + width, '\0');
    return std::string(field, end);
}

std::string headsetDebugText(const uint8_t* data, size_t length) {
    const uint8_t* end = std::find(data, data + length, uint8_t{0});
    const size_t n = std::min(static_cast<size_t>(end - data), DEBUG_TEXT_MAX_BYTES);
    std::string text;
    text.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = data[i];
        text.push_back((c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c));
    }
    return text;
}

size_t decodeAdpcmBlock(const uint8_t* block, size_t byteCount, int16_t* out) {
    const size_t sampleCount = adpcmDecodedSampleCount(byteCount);
    if (sampleCount == 0)
        return 0;
    int predictor = getS16(block);
    int index = std::clamp<int>(getU16(block + 2), 0, ADPCM_MAX_STEP_INDEX);
    int step = ImaStepTable[index];
    size_t produced = 0;
    for (size_t w = 2; w < byteCount / 2; ++w) {
        const uint16_t word = getU16(block + 2 * w);
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int code = (word >> shift) & 0x0F;
            index = std::clamp(index + ImaIndexTable[code], 0, ADPCM_MAX_STEP_INDEX);
            int diff = step >> 3;
            if (code & 4)
                diff += step;
            if (code & 2)
                diff += step >> 1;
            if (code & 1)
                diff += step >> 2;
            predictor = (code & 8) ? predictor - diff : predictor + diff;
            predictor = std::clamp(predictor, -32768, 32767);
            out[produced++] = static_cast<int16_t>(predictor);
            step = ImaStepTable[index];
        }
    }
    return produced;
}

std::vector<int16_t> decodeAdpcmBlock(const uint8_t* block, size_t byteCount) {
    std::vector<int16_t> samples(adpcmDecodedSampleCount(byteCount));
    decodeAdpcmBlock(block, byteCount, samples.data());
    return samples;
}

} // namespace DRVCOMM_Library
