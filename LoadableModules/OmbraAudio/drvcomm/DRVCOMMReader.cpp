/*
 * Pulls bytes from the session's comm channel on a thread of its own, cuts them into
 * length-prefixed packets and passes their contents to the session and its receivers. run()
 * alternates readFromChannel() and processBuffer(), which share m_buffer and its fill count
 * m_fill; feed() enters the same path with bytes supplied by its caller. processOnePacket()
 * chooses a handler by packet class, and the handlers work directly on the buffer, so whatever
 * outlives the call has to be copied. Protocol violations and channel loss travel as exceptions up
 * to run(), which reports an error to the session and ends the thread.
 */
#include "LoadableModules/OmbraAudio/drvcomm/DRVCOMMReader.h"

#include "LoadableModules/OmbraAudio/drvcomm/Drvcomm.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelErrors.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace DRVCOMM_Library {

namespace OSIL = DidaruzuDovodoro::OSIL;

std::atomic<bool> DRVCOMMReader::s_fullBufferWarned{false};

namespace {

const char* const READER_SOURCE = "DRVCOMMReader";

// Takes the line number as an argument so that the assertion names the table check that failed and
// not this helper.
void checkTable(bool ok, const char* text, int line) {
    if (!ok)
        OSIL::OSIL_Assert(text, READER_SOURCE, line);
}

// Builds two upper-case digits from the high and the low four bits: 0x5A gives digits[5] and
// digits[10], hence "0x5A". Small values keep their leading zero, so 7 becomes "0x07".
std::wstring hexByte(uint8_t value) {
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text = L"0x";
    text += digits[value >> 4];
    text += digits[value & 0x0F];
    return text;
}

// Single exit for protocol violations. Being noreturn, it lets callers go on as if the tested
// condition held, without a return after the call. Callers log the offending values first, because
// the exception carries only fixed text.
[[noreturn]] void corrupted(const char* text) {
    throw DRVCOMMCorruptedProtocol(text);
}

} // namespace

// Reads the session's logger and clock while initialising, so both must be ready before the reader
// is built. m_lastReadTick starts at the current tick, which makes the first measured receive gap
// count from construction and not from tick 0.
DRVCOMMReader::DRVCOMMReader(DRVCOMM* session, std::shared_ptr<OSIL::Event> isppAnswerEvent)
    : OSIL::Thread(session->m_logger, "DRVCOMM Reader", OSIL::Thread::NORMAL), m_session(session),
      m_isppAnswerEvent(std::move(isppAnswerEvent)), m_buffer(new uint8_t[BUFFER_SIZE]),
      m_lastReadTick(session->m_clock.tickMs()), m_logger(session->m_logger) {
    if (m_logger)
        m_headsetLogger = m_logger->getSubLogger(L"DravoLogger");
    if (!m_headsetLogger)
        m_headsetLogger = m_logger; // a logger without sub-loggers still gets the headset's texts

// A macro because #expr and __LINE__ must be expanded at each check. The checks compare the packet
// structs with the protocol tables; the handlers below memcpy whole packets into such structs, so
// a struct whose size drifted from its table entry would be filled wrongly or refuse valid
// packets.
#define DRVCOMM_CHECK_TABLE(expr) checkTable((expr), #expr, __LINE__)
    DRVCOMM_CHECK_TABLE(sizeof(QueryPacket) ==
                        CommandQueryPacketDetails[COMMAND_QUERY_PACKET_GETCONFIGQUERY].iSizeInBytes);
    DRVCOMM_CHECK_TABLE(sizeof(QueryPacket) ==
                        CommandQueryPacketDetails[COMMAND_QUERY_PACKET_GETSTATUSQUERY].iSizeInBytes);
    DRVCOMM_CHECK_TABLE(sizeof(FeatureControlPacket) ==
                        CommandQueryPacketDetails[COMMAND_QUERY_PACKET_SETFEATURECONTROL].iSizeInBytes);
    DRVCOMM_CHECK_TABLE(sizeof(GenericCommandPacket) ==
                        CommandQueryPacketDetails[COMMAND_QUERY_PACKET_SETSIDETONELEVEL].iSizeInBytes);
    DRVCOMM_CHECK_TABLE(sizeof(GenericCommandPacket) ==
                        CommandQueryPacketDetails[COMMAND_QUERY_PACKET_SETINPUTGAIN_V1].iSizeInBytes);
    DRVCOMM_CHECK_TABLE(sizeof(GenericCommandPacket) ==
                        CommandQueryPacketDetails[COMMAND_QUERY_PACKET_SETOUTPUTVOLUME].iSizeInBytes);
    DRVCOMM_CHECK_TABLE(
        sizeof(GenericCommandPacket) ==
        CommandQueryPacketDetails[COMMAND_QUERY_PACKET_SETPOWEROFFDELAYDURATION].iSizeInBytes);
    DRVCOMM_CHECK_TABLE(sizeof(GenericCommandPacket) ==
                        CommandQueryPacketDetails[COMMAND_QUERY_PACKET_SETOUTPUTSAMPLERATE].iSizeInBytes);
    DRVCOMM_CHECK_TABLE(sizeof(PingPacket) ==
                        CommandQueryPacketDetails[COMMAND_QUERY_PACKET_PING].iSizeInBytes);
    DRVCOMM_CHECK_TABLE(sizeof(PurgePacket) ==
                        CommandQueryPacketDetails[COMMAND_QUERY_PACKET_PURGE].iSizeInBytes);
    DRVCOMM_CHECK_TABLE(sizeof(SetInputGainV2Packet) ==
                        CommandQueryPacketDetails[COMMAND_QUERY_PACKET_SETINPUTGAIN_V2].iSizeInBytes);
    DRVCOMM_CHECK_TABLE(sizeof(GetStatusResponsePacket) ==
                        ResponsePackets[RESPONSE_PACKET_GETSTATUSQUERY].iSizeInBytes);
    DRVCOMM_CHECK_TABLE(sizeof(GetConfigResponsePacket) ==
                        ResponsePackets[RESPONSE_PACKET_GETCONFIGQUERY].iSizeInBytes);
    DRVCOMM_CHECK_TABLE(sizeof(GenericCommandResponsePacket) ==
                        ResponsePackets[RESPONSE_PACKET_SETOUTPUTVOLUME].iSizeInBytes);
    DRVCOMM_CHECK_TABLE(sizeof(SetISPPResponsePacket) ==
                        ResponsePackets[RESPONSE_PACKET_SETISPPPARAMS].iSizeInBytes);
    DRVCOMM_CHECK_TABLE(sizeof(BufferStatusResponsePacket) ==
                        ResponsePackets[RESPONSE_PACKET_BUFFERSTATUS].iSizeInBytes);
#undef DRVCOMM_CHECK_TABLE
}

DRVCOMMReader::~DRVCOMMReader() {
    // Must be set before the join: run() tests this flag once per pass and would otherwise keep
    // polling until the join timed out.
    m_stop = true;
    if (isRunning()) {
        // The wait is bounded, so a reader held up in a channel read or a receiver callback delays
        // destruction by JOIN_TIMEOUT_MS at most.
        if (join(JOIN_TIMEOUT_MS)) {
            if (m_logger)
                m_logger->debug(L"DRVCOMM Reader dtor - Successfully joined on reader thread");
        } else if (m_logger) {
            m_logger->warn(L"~DRVCOMMReader thread join timed out");
        }
    } else if (m_logger) {
        m_logger->debug(L"DRVCOMM Reader dtor - no thread running to stop");
    }
    m_headsetLogger.reset();
}

// Wraps the calls into receiver code. Without it an exception from a callback would reach run()
// and be reported as a session error. The operation name is used only for the log text. Anything
// the callback had not finished when it threw is not retried.
template <class Call> void DRVCOMMReader::notify(const wchar_t* operation, Call&& call) {
    // A receiver's fault is its own: logged and dropped, the stream goes on.
    try {
        call();
    } catch (const std::exception& e) {
        if (m_logger)
            m_logger->warn(std::wstring(L"Receiver threw in ") + operation + L": " + OSIL::widen(e.what()));
    } catch (...) {
        if (m_logger)
            m_logger->warn(std::wstring(L"Receiver threw in ") + operation);
    }
}

uint32_t DRVCOMMReader::now() const {
    return m_session->m_clock.tickMs();
}

// Thread body. Returns 0 when m_stop ends the loop and 1 after a failure. Each failure path
// reports to the session exactly once, and the loop is not re-entered afterwards.
uint32_t DRVCOMMReader::run() {
    if (m_logger)
        m_logger->info(L"Hello from DRVCOMMReader::run()");
    setPriority(OSIL::Thread::ABOVE_NORMAL);
    try {
        while (!m_stop) {
            const uint32_t n = readFromChannel();
            if (n > 0) {
                // Stamped only when bytes arrived, so idle polls leave the time of the last real
                // traffic untouched.
                m_session->m_lastReceiveTick = now();
                processBuffer();
            }
            // The pause adapts to the load: a read that filled less than half the buffer waits two
            // poll units, a larger one only 1 ms, since more data is probably queued and the
            // buffer must be drained quickly.
            m_session->m_clock.sleepMs(n < BUFFER_SIZE / 2 ? 2 * m_session->m_readerPollUnit : 1);
            m_session->m_readerHeartbeat = false;
            // The exchange takes the request and clears it in one step, so a request raised while
            // the check is running stays set and is served on the next pass.
            if (m_session->m_checkTimeouts.exchange(false))
                checkAnswerTimeouts();
        }
    } catch (const DRVCOMMCorruptedProtocol& e) {
        // Handlers are tried in order, so the specific exception types must stay ahead of
        // std::exception to keep their own error codes. After corruption the packet boundaries can
        // no longer be relied on, which is why the reader stops and does not try to resynchronise.
        if (m_logger)
            m_logger->warn(L"DRVCOMM corruption error detected by reader: " + OSIL::widen(e.what()) +
                           L" notifying parent");
        m_session->reportError(DRVCOMM_ERROR_APP);
        return 1;
    } catch (const GenericCommError& e) {
        if (m_logger)
            m_logger->warn(L"DRVCOMM Reader CommChan error. Last err: " + std::to_wstring(e.getErrorCode()));
        // Stored before reportError() so that whoever reacts to the communication error can
        // already read the channel's code.
        m_session->m_lastCommChannelError = static_cast<int32_t>(e.getErrorCode());
        m_session->reportError(DRVCOMM_ERROR_COMMUNICATION);
        return 1;
    } catch (const std::exception& e) {
        // A dead reader must not leave the session running.
        if (m_logger)
            m_logger->error(L"DRVCOMM Reader stopped by an exception: " + OSIL::widen(e.what()));
        m_session->reportError(DRVCOMM_ERROR_APP);
        return 1;
    } catch (...) {
        if (m_logger)
            m_logger->error(L"DRVCOMM Reader stopped by an unknown exception");
        m_session->reportError(DRVCOMM_ERROR_APP);
        return 1;
    }
    if (m_logger)
        m_logger->info(L"DRVCOMM Reader run() got shutdown signal");
    return 0;
}

// Appends at most one receive to the buffer behind the bytes already held and returns how many
// were added. 0 means nothing to process in this pass; a missing or closed channel throws
// GenericCommError with code 1 or 2, which ends run().
uint32_t DRVCOMMReader::readFromChannel() {
    // The local shared_ptr keeps the channel alive through the receive even if the session lets go
    // of it meanwhile.
    const std::shared_ptr<CommChannelV2> channel = m_session->getCommChannel();
    if (!channel) {
        if (m_logger)
            m_logger->warn(L"Comm channel has been destroyed, throwing");
        throw GenericCommError("Comm channel has been destroyed, throwing", 1);
    }
    if (!channel->isOpen()) {
        if (m_logger)
            m_logger->warn(L"DRVCOMMReader detected comm channel disconnection, throwing");
        throw GenericCommError("DRVCOMMReader detected comm channel disconnection, throwing", 2);
    }
    if (m_fill >= BUFFER_SIZE) {
        const bool warnedBefore = s_fullBufferWarned.exchange(!s_fullBufferWarned.load());
        if (!warnedBefore && m_logger)
            m_logger->warn(L"DRVCOMMReader detected a full internal buffer... backing up");
        return 0;
    }
    const uint32_t tick = now();
    // Unsigned subtraction stays right when the tick counter wraps. Only a new maximum is logged:
    // after gaps of 20, 35 and 30 ms the mark stands at 35 and the last gap is silent.
    const uint32_t gap = tick - m_lastReadTick;
    if (gap > m_readGapHighWater) {
        if (m_logger)
            m_logger->info(L"DRVCOMMReader receive delta hit new high water mark (ms): " +
                           std::to_wstring(gap));
        m_readGapHighWater = gap;
    }
    m_lastReadTick = tick;
    // The offset and the reduced size keep an incomplete packet from the previous pass in front of
    // the new bytes. Zero and negative results are both treated as no data.
    const int got = channel->receive(m_buffer.get() + m_fill, static_cast<int>(BUFFER_SIZE - m_fill));
    if (got <= 0)
        return 0;
    // Caps the reported count at the free space, so m_fill cannot pass BUFFER_SIZE whatever the
    // channel returns.
    const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(got), BUFFER_SIZE - m_fill);
    m_fill += count;
    return count;
}

// Runs the caller's bytes through the same parser as the channel's. Returns the number accepted,
// which is less than length when the buffer lacks room; the caller has to offer the rest again.
// Protocol exceptions reach the caller here, as run() is not involved. It changes m_buffer and
// m_fill without a lock, so it must not run alongside the reader thread.
size_t DRVCOMMReader::feed(const uint8_t* data, size_t length) {
    const size_t take = std::min<size_t>(length, BUFFER_SIZE - m_fill);
    if (take > 0)
        std::memcpy(m_buffer.get() + m_fill, data, take);
    m_fill += static_cast<uint32_t>(take);
    processBuffer();
    return take;
}

// Handles every complete packet in the buffer and moves the incomplete tail to the front. With 30
// bytes holding packets of 12 and 10 bytes and the start of a 20-byte one, p ends at 22, the last
// 8 bytes move to offset 0 and m_fill becomes 8; the next read appends behind them.
void DRVCOMMReader::processBuffer() {
    if (m_fill < 4)
        return;
    uint8_t* const buffer = m_buffer.get();
    uint32_t p = 0;
    uint32_t remaining = m_fill;
    bool processed = false;
    while (true) {
        const uint32_t length = getU16(buffer + p);
        // Both length limits are tested before completeness. An impossible length would otherwise
        // look like a packet still arriving, and the reader would wait for bytes that never come.
        if (length > MAX_PACKET_SIZE_FROM_HEADSET) {
            if (m_logger)
                m_logger->fatal(L"Packet size of: " + std::to_wstring(length) +
                                L" is greater than allowed max: " +
                                std::to_wstring(MAX_PACKET_SIZE_FROM_HEADSET));
            corrupted("Packet size > max from the headset");
        }
        // No class has a header shorter than 4 bytes; a length of 0 would never advance.
        if (length < AUDIO_HEADER_SIZE) {
            if (m_logger)
                m_logger->fatal(L"Packet size of: " + std::to_wstring(length) +
                                L" is below the smallest packet header: " +
                                std::to_wstring(AUDIO_HEADER_SIZE));
            corrupted("Packet size below its class header");
        }
        // The packet has not fully arrived; its bytes stay where they are until a later read
        // completes it.
        if (length > remaining)
            break;
        processOnePacket(buffer + p, length);
        processed = true;
        p += length;
        remaining -= length;
        if (remaining == 0) {
            m_fill = 0;
            return;
        }
        // The length field takes two bytes, so a single leftover byte cannot be interpreted yet.
        if (remaining < 2)
            break;
    }
    // If no packet was consumed, the incomplete one already starts at offset 0 and m_fill is still
    // right. The regions may overlap, hence memmove and not memcpy.
    if (processed) {
        std::memmove(buffer, buffer + p, remaining);
        m_fill = remaining;
    }
}

// The packet pointer refers to the shared buffer and is valid only until processBuffer() moves the
// tail. The caller guarantees that length bytes are present and that there are at least 4 of them;
// longer headers are for the handlers to check.
void DRVCOMMReader::processOnePacket(const uint8_t* packet, uint32_t length) {
    const uint8_t packetClass = packet[OFFSET_CLASS];
    switch (packetClass) {
    case PACKET_CLASS_RESPONSE:
        processResponse(packet, length);
        return;
    case PACKET_CLASS_RAW_AUDIO:
        processInputAudio(packet, length);
        return;
    case PACKET_CLASS_ENCODED_AUDIO:
        processEncodedInput(packet, length);
        return;
    case PACKET_CLASS_ISPP_V1:
        processIsppV1(packet, length);
        return;
    case PACKET_CLASS_ISPP_V2:
        processIsppV2(packet, length);
        return;
    default:
        if (m_logger)
            m_logger->fatal(L"Unexpected packet class in DRVCOMMReader::processOnePacket: " +
                            std::to_wstring(packetClass));
        corrupted("Unexpected packet class in DRVCOMMReader::processOnePacket");
    }
}

// For packets of fixed layout. Returning means length equals n, so the caller may then copy or
// read n bytes.
void DRVCOMMReader::requireExactLength(uint32_t length, uint32_t n) {
    if (length != n) {
        if (m_logger)
            m_logger->fatal(L"Invalid packet size from the headset: " + std::to_wstring(length) +
                            L", expected " + std::to_wstring(n));
        corrupted("Invalid packet size from the headset");
    }
}

// For answers whose size may differ from the struct: a mismatch is logged, not refused. A 20-byte
// packet for a 16-byte struct is logged as limited to 16, a 12-byte one as limited to 12.
void DRVCOMMReader::noteVariableLength(uint32_t length, uint32_t n) {
    if (length != n && m_logger)
        m_logger->info(L"Variable packet size detected. DRVCOMM size: " + std::to_wstring(n) +
                       L" packet reported size: " + std::to_wstring(length) + L".Limited to: " +
                       std::to_wstring(std::min(length, n)));
}

void DRVCOMMReader::processResponse(const uint8_t* packet, uint32_t length) {
    // Counted before any validation, so malformed responses are included in the total.
    m_session->m_responsesReceived.fetch_add(1);
    // processBuffer() vouches for the audio header size only; the command header must be checked
    // here before its fields are read. The debug message case later subtracts this size and relies
    // on the check to avoid underflow.
    if (length < COMMAND_HEADER_SIZE) {
        if (m_logger)
            m_logger->fatal(L"Response packet size of: " + std::to_wstring(length) +
                            L" is below its header: " + std::to_wstring(COMMAND_HEADER_SIZE));
        corrupted("Packet size below its class header");
    }
    const uint8_t srcId = packet[OFFSET_SRCID];
    if (srcId == SRCID_UNSOLICITED) {
        processUnsolicitedResponse(packet, length);
    } else if (srcId == SRCID_SOLICITED) {
        processSolicitedResponse(packet, length);
    } else {
        if (m_logger)
            m_logger->fatal(L"Illegal SRCID field detected in DRVCOMMReader::processResponse: " +
                            std::to_wstring(srcId));
        corrupted("Illegal SRCID field detected in DRVCOMMReader::processResponse");
    }
}

// Checks the values of a status answer before any of them is published. It only logs and returns
// false; the caller turns that into a protocol error.
bool DRVCOMMReader::validateStatus(const GetStatusResponsePacket& packet) {
    const GetStatusResponseFields& s = packet.status;
    auto fail = [this](const wchar_t* text, uint16_t value) {
        if (m_logger)
            m_logger->warn(std::wstring(text) + std::to_wstring(value));
        return false;
    };
    if (s.inputGain > DRVCOMM::MAX_INPUT_GAIN)
        return fail(L"Illegal input gain value in response to GetStatus query: ", s.inputGain);
    if (s.outputVolume > DRVCOMM::MAX_OUTPUT_VOLUME)
        return fail(L"Illegal output volume value in response to GetStatus query: ", s.outputVolume);
    if (s.inputSampleRate != 11025)
        return fail(L"Illegal input sample rate in response to GetStatus query: ", s.inputSampleRate);
    // An output rate of 22050 is accepted only from protocol 2.0 on, so the verdict depends on the
    // version the session holds at this moment. The input rate must be 11025 for every version.
    const bool secondGeneration = m_session->m_headsetVersion.load() >= DRVCOMM::PROTOCOL_VERSION_2_0;
    if (s.outputSampleRate != 11025 && !(secondGeneration && s.outputSampleRate == 22050))
        return fail(L"Illegal output sample rate in response to GetStatus query: ", s.outputSampleRate);
    return true;
}

// Serves solicited and unsolicited reports alike. The exact length check comes first because the
// two 16-bit values are read straight from offsets 6 and 8.
void DRVCOMMReader::processBufferStatus(const uint8_t* packet, uint32_t length) {
    requireExactLength(length, sizeof(BufferStatusResponsePacket));
    m_session->onBufferStatus(getU16(packet + 6), getU16(packet + 8));
}

// Handles answers to commands the session sent. Cases that break go on to take the command off the
// awaiting list; a thrown protocol error skips that step.
void DRVCOMMReader::processSolicitedResponse(const uint8_t* packet, uint32_t length) {
    const uint8_t code = packet[OFFSET_CODE];
    DRVCOMM::NotificationReceiver& receiver = *m_session->m_notificationReceiver;
    switch (code) {
    case RESPONSE_CODE_GETCFG: {
        GetConfigResponsePacket config{};
        requireExactLength(length, sizeof config);
        std::memcpy(&config, packet, sizeof config);
        // The session learns the version before the receiver is called; validateStatus() depends
        // on the session's version when later status answers arrive.
        m_session->onHeadsetVersion(config.config.protocolVersion);
        notify(L"onGetConfigResponse", [&] { receiver.onGetConfigResponse(config.config); });
        break;
    }
    case RESPONSE_CODE_GETSTAT: {
        GetStatusResponsePacket status{};
        requireExactLength(length, sizeof status);
        std::memcpy(&status, packet, sizeof status);
        if (!validateStatus(status))
            corrupted("Illegal get status response value from headset");
        // The receiver gets a copy in which the sidetone level is converted by sidetonePercent();
        // the other fields are passed on as the headset sent them.
        DRVCOMM::GetStatusResponse record = status.status;
        record.sidetoneLevel = sidetonePercent(status.status.sidetoneLevel);
        m_session->m_featureBits = status.status.featureBits;
        notify(L"onGetStatusResponse", [&] { receiver.onGetStatusResponse(record); });
        // Updated after the callback, so a receiver that looks at the session's input rate during
        // onGetStatusResponse still finds the previous one. Audio packets parsed later are
        // labelled with the new rate.
        m_session->m_inputSampleRate = status.status.inputSampleRate;
        break;
    }
    case RESPONSE_CODE_SETISPPPARAMS: {
        requireExactLength(length, sizeof(SetISPPResponsePacket));
        auto answer = std::make_shared<SetISPPResponsePacket>();
        std::memcpy(answer.get(), packet, sizeof *answer);
        if (!m_isppAnswerEvent) {
            if (m_logger)
                m_logger->error(L"Failed to set a SetISPPResponseEvent event in "
                                L"DRVCOMMReader::processSolicitedResponse");
            throw std::runtime_error(
                "Failed to set a SetISPPResponseEvent event in DRVCOMMReader::processSolicitedResponse");
        }
        m_isppAnswerEvent->set();
        {
            OSIL::Guard guard(m_session->m_responseEventMutex);
            m_session->m_lastIsppAnswer = std::move(answer);
        }
        m_session->setResponseEvent();
        break;
    }
    case RESPONSE_CODE_PING:
        m_session->m_pingOutstanding = false;
        break;
    case RESPONSE_CODE_BUFSTATUS:
        processBufferStatus(packet, length);
        break;
    case RESPONSE_CODE_SETIGAIN_V2: {
        SetInputGainV2Packet gains{};
        noteVariableLength(length, sizeof gains);
        copyUpTo(gains, packet, length);
        notify(L"onInputGainV2Response",
               [&] { receiver.onInputGainV2Response(gains.gain1, gains.gain2, gains.gain3); });
        break;
    }
    case RESPONSE_CODE_LINK_STATUS: {
        LinkStatusResponsePacket link;
        noteVariableLength(length, sizeof link);
        copyUpTo(link, packet, length);
        notify(L"onLinkStatus", [&] { receiver.onLinkStatus(link); });
        break;
    }
    case RESPONSE_CODE_STATIC_INFO: {
        HeadsetStaticInfoQueryResponsePacket info{};
        noteVariableLength(length, sizeof info);
        copyUpTo(info, packet, length);
        notify(L"onStaticInfo", [&] { receiver.onStaticInfo(info); });
        break;
    }
    case RESPONSE_CODE_RUNTIME_INFO: {
        HeadsetRuntimeInfoQueryResponsePacket info{};
        noteVariableLength(length, sizeof info);
        copyUpTo(info, packet, length);
        notify(L"onRuntimeInfo", [&] { receiver.onRuntimeInfo(info); });
        break;
    }
    default:
        if (m_logger)
            m_logger->fatal(L"Detected illegal response code in DRVCOMMReader::processSolicitedResponse: " +
                            hexByte(code));
        corrupted("Detected illegal response code in DRVCOMMReader::processSolicitedResponse");
    }
    // Reached even when a receiver threw, because notify() swallows that. The sequence number ties
    // the answer to its command; a command left on the list would later be reported as timed out
    // by checkAnswerTimeouts().
    m_session->removeAwaitingCommand(packet[OFFSET_SEQUENCE]);
}

// Handles messages the headset sends on its own. None of them answers a command, so the awaiting
// list is not touched.
void DRVCOMMReader::processUnsolicitedResponse(const uint8_t* packet, uint32_t length) {
    const uint8_t code = packet[OFFSET_CODE];
    DRVCOMM::NotificationReceiver& receiver = *m_session->m_notificationReceiver;
    switch (code) {
    case RESPONSE_CODE_VOLUME_CHANGE: {
        requireExactLength(length, sizeof(GenericCommandResponsePacket));
        auto notification = std::make_shared<GenericCommandResponsePacket>();
        std::memcpy(notification.get(), packet, sizeof *notification);
        const uint16_t value = notification->value;
        // An odd value is dropped with a warning and the stream continues: the length was right,
        // so the packet boundaries are still sound. Neither the receiver nor the response event
        // sees it.
        if (value != 0 && value != 1) {
            if (m_logger)
                m_logger->warn(L"Illegal value inside a volume change notification: " +
                               std::to_wstring(value));
            return;
        }
        notify(L"onVolumeChange", [&] { receiver.onVolumeChange(value); });
        {
            OSIL::Guard guard(m_session->m_responseEventMutex);
            m_session->m_lastVolumeChange = std::move(notification);
        }
        // Signalled after the notification is stored and the mutex released, so a woken waiter
        // finds the new value and does not run straight into the lock.
        m_session->setResponseEvent();
        return;
    }
    case RESPONSE_CODE_BUFSTATUS:
        processBufferStatus(packet, length);
        return;
    case RESPONSE_CODE_GET_PSKEY_16BIT: {
        requireExactLength(length, sizeof(GetPsKey16ResponsePacket));
        auto key = std::make_shared<GetPsKey16ResponsePacket>();
        std::memcpy(key.get(), packet, sizeof *key);
        notify(L"onPsKeyValue", [&] { receiver.onPsKeyValue(key->keyId, key->keyValue, key->flag != 0); });
        return;
    }
    case RESPONSE_CODE_UNPAIR:
        if (m_logger)
            m_logger->info(L"Got unpair request from the headset");
        notify(L"onUnpairRequest", [&] { receiver.onUnpairRequest(); });
        return;
    case RESPONSE_CODE_TEST_MSG: {
        // Loaded once into a local, so the pointer tested is also the one called, even if the
        // handler is exchanged meanwhile. Without a handler the packet is dropped before its
        // length is checked.
        TestMessageHandler* handler = m_session->m_testMessageHandler.load();
        if (!handler)
            return;
        // The two leading value bytes must be inside the packet.
        if (length < sizeof(TestMsgPacketHeader))
            requireExactLength(length, sizeof(TestMsgPacketHeader));
        // The payload pointer leads into the reader's buffer, so the handler must copy what it
        // wants to keep. An 8-byte packet gives a payload length of 0.
        notify(L"onTestMessage",
               [&] { handler->onTestMessage(packet[6], packet[7], packet + 8, length - 8); });
        return;
    }
    case RESPONSE_CODE_DEBUG_MSG: {
        const std::string text = headsetDebugText(packet + COMMAND_HEADER_SIZE, length - COMMAND_HEADER_SIZE);
        if (m_headsetLogger)
            m_headsetLogger->info(OSIL::widen(text));
        return;
    }
    default:
        break;
    }
    if (m_logger)
        m_logger->warn(L"Unexpected unsolicited response in processUnsolicitedResponse (code: " +
                       hexByte(code) + L")");
    // Unknown codes fall into two groups: those this function recognises are ignored after the
    // warning above, the rest count as corruption and end the reader.
    if (isDroppedUnsolicitedCode(code))
        return;
    if (m_logger)
        m_logger->warn(L"Further, the DRVCOMM code (" + hexByte(code) +
                       L") of this unexpected response is invalid, declaring an error");
    corrupted("DRVCOMM code of the unexpected response is invalid");
}

// Turns a raw audio packet into a RawAudioPacket for the audio receiver. The sub-class decides the
// header size, and with it where the samples begin.
void DRVCOMMReader::processInputAudio(const uint8_t* packet, uint32_t length) {
    const uint8_t subClass = packet[OFFSET_SUBCLASS];
    const uint32_t headerSize = iasdHeaderSize(subClass);
    // Tested ahead of the receiver, so a truncated header is an error even when nobody listens. It
    // also keeps the subtraction below from wrapping around.
    if (headerSize != 0 && length < headerSize) {
        if (m_logger)
            m_logger->fatal(L"IASD packet size of: " + std::to_wstring(length) + L" is below its header: " +
                            std::to_wstring(headerSize));
        corrupted("Packet size below its class header");
    }
    if (!m_session->m_audioReceiver)
        return;
    // An unknown sub-class has header size 0 and counts as no data. It is then refused by the
    // minimum size test if the minimum is above 0, and otherwise by the sub-class test.
    const uint32_t dataSize = headerSize == 0 ? 0 : length - headerSize;
    if (dataSize > m_session->m_maxRawInputSize) {
        if (m_logger)
            m_logger->fatal(L"data size in raw input packet (" + std::to_wstring(dataSize) +
                            L"), in DRVCOMMReader::processInputAudio, is larger than the allowed maximum (" +
                            std::to_wstring(m_session->m_maxRawInputSize) + L")");
        corrupted("data size in raw input packet is larger than the allowed maximum");
    }
    if (dataSize < m_session->m_minRawInputSize) {
        if (m_logger)
            m_logger->fatal(L"data size in raw input packet (" + std::to_wstring(dataSize) +
                            L"), in DRVCOMMReader::processInputAudio, is smaller than the allowed min (" +
                            std::to_wstring(m_session->m_minRawInputSize) + L")");
        corrupted("data size in raw input packet is smaller than the allowed minimum");
    }
    if (headerSize == 0) {
        if (m_logger)
            m_logger->fatal(L"Illegal packet sub-class (type) for a IASD packet: " +
                            std::to_wstring(subClass));
        corrupted("Illegal IASD codec type for a IASD packet");
    }

    const std::shared_ptr<AudioPacketToken> token = m_session->m_rawPackets->getPacketToken();
    // The unchecked cast relies on m_rawPackets handing out tokens that hold RawAudioPacket
    // objects; the encoded and feature paths depend on their own pools in the same way.
    auto* raw = static_cast<RawAudioPacket*>(token->packet.get());
    raw->format = PACKET_FORMAT_RAW;
    // The count advances only for packets that reach this point, so those skipped for want of a
    // receiver leave no gap in the numbering.
    raw->sequenceNumber = static_cast<int32_t>(m_rawInputCounter++);
    raw->sampleRate = m_session->m_inputSampleRate.load();
    SYSAUDIO_AUDIO_RAW_DATA& data = raw->data;
    data.sampleRate = raw->sampleRate;
    data.bitsPerSample = 16;
    data.headerValuePresent = subClass == IASD_SUBCLASS_V3;
    data.headerValue = subClass == IASD_SUBCLASS_V3 ? static_cast<int32_t>(getU32(packet + 4)) : 0;
    // V1 packets carry no channel set and are given the fixed value 1. V2 has it at offset 4; V3
    // has a 32-bit header value there, which moves the channel set to offset 8.
    const uint32_t channelSet = subClass == IASD_SUBCLASS_V1   ? 1u
                                : subClass == IASD_SUBCLASS_V2 ? getU16(packet + 4)
                                                               : getU16(packet + 8);
    data.micConfiguration = static_cast<int32_t>(channelSet);
    const ChannelLayout layout = channelLayoutFromChannelSet(channelSet);
    data.channelCount = static_cast<int32_t>(layout.channelCount);
    data.channelIndex = static_cast<int32_t>(layout.layoutIndex);
    data.buffer.resize(dataSize);
    // With no data the sample view is cleared explicitly, so that it cannot point at samples from
    // elsewhere.
    if (dataSize > 0) {
        std::memcpy(data.buffer.data(), packet + headerSize, dataSize);
        data.refreshSamples();
    } else {
        data.samples = nullptr;
        data.sampleCount = 0;
    }
    notify(L"receiveAudio", [&] { m_session->m_audioReceiver->receiveAudio(token); });
}

// Unlike raw input, nothing at all is checked when there is no receiver. The data is passed on
// still encoded, and its numbering is separate from that of the raw packets.
void DRVCOMMReader::processEncodedInput(const uint8_t* packet, uint32_t length) {
    if (!m_session->m_audioReceiver)
        return;
    const uint32_t dataSize = length - AUDIO_HEADER_SIZE; // the walk guarantees length >= 4
    if (dataSize > m_session->m_maxEncodedInputSize) {
        if (m_logger)
            m_logger->fatal(L"data size in encoded input packet (" + std::to_wstring(dataSize) +
                            L"), is larger than the allowed maximum: " +
                            std::to_wstring(m_session->m_maxEncodedInputSize));
        corrupted("data size in encoded input packet is larger than the allowed maximum");
    }
    if (dataSize < m_session->m_minEncodedInputSize) {
        if (m_logger)
            m_logger->fatal(L"data size in encoded input packet (" + std::to_wstring(dataSize) +
                            L"), is smaller than the allowed minimum: (" +
                            std::to_wstring(m_session->m_minEncodedInputSize) + L")");
        corrupted("data size in encoded input packet is smaller than the allowed minimum");
    }
    const uint8_t subClass = packet[OFFSET_SUBCLASS];
    if (subClass != ISENC_SUBCLASS) {
        if (m_logger)
            m_logger->fatal(L"Illegal packet sub-class (type) for a ISENC packet: " +
                            std::to_wstring(subClass));
        corrupted("Illegal packet sub-class (type) for a ISENC packet");
    }
    const std::shared_ptr<AudioPacketToken> token = m_session->m_adpcmPackets->getPacketToken();
    auto* adpcm = static_cast<AdpcmAudioPacket*>(token->packet.get());
    adpcm->format = PACKET_FORMAT_ADPCM;
    adpcm->sequenceNumber = static_cast<int32_t>(m_encodedInputCounter++);
    adpcm->sampleRate = m_session->m_inputSampleRate.load();
    // Copies everything behind the 4-byte header: a 260-byte packet yields bytes 4 to 259, 256 in
    // all.
    adpcm->data.buffer.assign(packet + AUDIO_HEADER_SIZE, packet + length);
    notify(L"receiveAudio", [&] { m_session->m_audioReceiver->receiveAudio(token); });
}

// Converts one frame for both ISPP versions. It has no length to check, so the caller must ensure
// the whole frame lies in the packet; for V2 that reaches to byte 47. It also uses the audio
// receiver untested, which both callers have checked.
void DRVCOMMReader::deliverFeatureFrame(const uint8_t* frame, bool v2) {
    const std::shared_ptr<AudioPacketToken> token = m_session->m_featurePackets->getPacketToken();
    auto* feature = static_cast<FeatureAudioPacket*>(token->packet.get());
    SYSAUDIO_AUDIO_FEATURE_DATA& data = feature->data;
    data.receiveTick = now();
    feature->format = PACKET_FORMAT_FEATURE;
    data.frameNumber = getU32(frame);
    // Numbered by the headset's own frame count and not by a local counter, so frames lost on the
    // way show up as gaps to the receiver.
    feature->sequenceNumber = static_cast<int32_t>(data.frameNumber);
    feature->sampleRate = m_session->m_inputSampleRate.load();
    data.firstFrameValue = frame[4];
    // The cast makes this byte signed: 0xFF is delivered as -1, not 255.
    data.secondFrameValue = static_cast<int8_t>(frame[5]);
    // Coefficients are signed 16-bit values packed from offset 6: the first at 6, the second at 8,
    // the third at 10.
    for (uint32_t i = 0; i < FEATURE_COEFFICIENT_COUNT; ++i)
        data.coefficients[i] = getS16(frame + 6 + 2 * i);
    // The two extra values of a V2 frame ride in the record's reserved bytes, little-endian.
    std::memset(data.reserved, 0, sizeof data.reserved);
    // The flag and the reserved bytes are reset for each frame, so a V1 frame reports 0 in both.
    data.plavoFlag = 0;
    if (v2) {
        // The flag is not in the frame; it comes from the feature bits of the latest accepted
        // status answer and so may lag behind the headset until the next one.
        data.plavoFlag = (m_session->m_featureBits.load() & FEATURE_PLAVO_ENABLE) ? 1 : 0;
        std::memcpy(data.reserved, frame + 40, 8);
    }
    notify(L"receiveAudio", [&] { m_session->m_audioReceiver->receiveAudio(token); });
}

void DRVCOMMReader::processIsppV1(const uint8_t* packet, uint32_t length) {
    if (!m_session->m_audioReceiver)
        return;
    if (length != ISPP_V1_PACKET_SIZE) {
        if (m_logger)
            m_logger->fatal(L"Detected invalid ISPP V1 packet size: " + std::to_wstring(length) +
                            L", must be: " + std::to_wstring(ISPP_V1_PACKET_SIZE));
        corrupted("Detected invalid ISPP V1 packet size");
    }
    // The frame starts right after the 4-byte packet header.
    deliverFeatureFrame(packet + 4, false);
}

void DRVCOMMReader::processIsppV2(const uint8_t* packet, uint32_t length) {
    if (!m_session->m_audioReceiver)
        return;
    // Only a lower limit: longer packets are accepted and the bytes beyond the two frames are
    // ignored.
    if (length < ISPP_V2_MIN_PACKET_SIZE) {
        if (m_logger)
            m_logger->fatal(L"Detected invalid ISPP V2 packet size: " + std::to_wstring(length) +
                            L", expected this size or larger: " + std::to_wstring(ISPP_V2_MIN_PACKET_SIZE));
        corrupted("Detected invalid ISPP V2 packet size");
    }
    // One V2 packet carries two frames, which reach the receiver as two separate packets, in the
    // order of their offsets.
    deliverFeatureFrame(packet + ISPP_V2_FIRST_FRAME_OFFSET, true);
    deliverFeatureFrame(packet + ISPP_V2_SECOND_FRAME_OFFSET, true);
}

// Looks only at the front of the awaiting list and drops at most one entry per call. The front is
// taken to be the oldest command, so the list must be kept in order of creation.
void DRVCOMMReader::checkAnswerTimeouts() {
    bool overdue = false;
    {
        OSIL::Guard guard(m_session->m_awaitingMutex);
        auto& awaiting = m_session->m_awaitingAnswers;
        if (awaiting && !awaiting->empty()) {
            const CommandQueueElement& oldest = awaiting->front();
            // An entry without an item has no creation time; using the current tick makes its age
            // about zero, so it does not count as overdue.
            const uint32_t created = oldest.item ? oldest.item->creationTick : now();
            // The unsigned difference survives a tick wrap: created at 0xFFFFFFF0 and checked at
            // 0x10, the age is 32. An age equal to the limit is still in time.
            if (static_cast<uint32_t>(now() - created) > m_session->m_answerTimeout) {
                if (m_logger)
                    m_logger->info(L"A command/query TIMEOUT expired. Command type: " +
                                   std::to_wstring(oldest.dataType) + L", Sequence number: " +
                                   std::to_wstring(oldest.item ? oldest.item->sequenceNumber : 0));
                // Must follow the logging, because oldest refers to the element removed here.
                awaiting->pop_front();
                overdue = true;
            }
        }
    }
    // Reported outside the list's lock: the error path shuts the session down.
    if (overdue)
        m_session->reportError(DRVCOMM_ERROR_COMMUNICATION);
}

} // namespace DRVCOMM_Library
