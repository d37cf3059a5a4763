// DRVCOMM command objects and the queue element that carries them (and output audio) to the
// writer. The session's command operations are members of DRVCOMM (Drvcomm.h), defined in
// DrvcommCommands.cpp.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioPacket.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace DRVCOMM_Library {

// Base of every command: its sequence number and the tick it was built at (the answer time-out
// is measured from it).
class BaseNumberedItem {
public:
    BaseNumberedItem(uint8_t sequenceNumber, uint32_t creationTick)
        : sequenceNumber(sequenceNumber), creationTick(creationTick) {}
    virtual ~BaseNumberedItem() = default;

    uint8_t sequenceNumber;
    uint32_t creationTick;
};

// 8-byte commands carrying one u16 value (and payload-less commands, value unused).
class GenericCommand : public BaseNumberedItem {
public:
    using BaseNumberedItem::BaseNumberedItem;
    uint16_t value = 0;
};

class FeatureControlCommand : public BaseNumberedItem {
public:
    using BaseNumberedItem::BaseNumberedItem;
    uint16_t featureBits = 0;
    uint16_t featureMask = 0;
};

class SetPsKey16Command : public BaseNumberedItem {
public:
    using BaseNumberedItem::BaseNumberedItem;
    uint16_t key = 0;
    uint16_t value = 0;
};

class SetInputGainV2Command : public BaseNumberedItem {
public:
    using BaseNumberedItem::BaseNumberedItem;
    uint16_t firstWord = 0;
    uint16_t primaryGain = 0;
    uint16_t environmentGain = 0;
};

class SpeechDetectIndicationCommand : public BaseNumberedItem {
public:
    SpeechDetectIndicationCommand(uint8_t sequenceNumber, uint32_t creationTick, uint16_t indication,
                                  uint32_t value)
        : BaseNumberedItem(sequenceNumber, creationTick), indication(indication), value(value) {}
    uint16_t indication;
    uint32_t value;
};

class SetFirstUseDateCommand : public BaseNumberedItem {
public:
    SetFirstUseDateCommand(uint8_t sequenceNumber, uint32_t creationTick, uint32_t date)
        : BaseNumberedItem(sequenceNumber, creationTick), date(date) {}
    uint32_t date;
};

// Queries carry nothing beyond the header.
class Query : public BaseNumberedItem {
public:
    using BaseNumberedItem::BaseNumberedItem;
};

class SetISPPCommand : public BaseNumberedItem {
public:
    SetISPPCommand(uint8_t sequenceNumber, uint32_t creationTick, uint16_t inputSampleRate,
                   uint16_t windowSize, uint8_t isppByteParameter1, uint8_t isppByteParameter2,
                   uint16_t sampleSize, uint32_t preEmphasisFilter, std::vector<uint32_t> windowCoefficients)
        : BaseNumberedItem(sequenceNumber, creationTick), inputSampleRate(inputSampleRate),
          windowSize(windowSize), isppByteParameter1(isppByteParameter1),
          isppByteParameter2(isppByteParameter2), sampleSize(sampleSize),
          preEmphasisFilter(preEmphasisFilter), windowCoefficients(std::move(windowCoefficients)) {}
    uint16_t inputSampleRate;
    uint16_t windowSize;
    uint8_t isppByteParameter1;
    uint8_t isppByteParameter2;
    uint16_t sampleSize;
    uint32_t preEmphasisFilter;
    std::vector<uint32_t> windowCoefficients;
};

// Unit of the writer's two queues. Command queue: dataType is the command table row and item the
// command. Audio queue: dataType is the audio kind (AUDIO_ELEMENT_*) and token the output packet
// (empty for the prompt-status markers).
struct CommandQueueElement {
    uint32_t dataType = 0;
    std::shared_ptr<BaseNumberedItem> item;
    std::shared_ptr<AudioPacketToken> token;
};

// Audio kinds of the writer's audio queue.
enum AudioElementKind : uint32_t {
    AUDIO_ELEMENT_ADPCM = 0,
    AUDIO_ELEMENT_RAW = 1,
    AUDIO_ELEMENT_PROMPT_START = 2,
    AUDIO_ELEMENT_PROMPT_END = 3,
};

// Receives the headset's unsolicited TEST_MSG packets (set on the session, called by the reader
// on its thread). Not owned by the session.
class TestMessageHandler {
public:
    virtual ~TestMessageHandler() = default;
    virtual void onTestMessage(uint8_t firstValue, uint8_t secondValue, const uint8_t* data,
                               uint32_t length) = 0;
};

} // namespace DRVCOMM_Library
