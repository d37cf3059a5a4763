// The recognition-event notifier: the line format and its status tags as a table, lines of a
// recognizer service's events reaching a loopback listener on customer 12, and the notifier
// going quiet once unpublished.
#include "lib_vextrel/recognit/Recognizer/WrenletRecogEventNotifier.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/SockSend/tests/SockSendListener.h"
#include "lib_vextrel/platform/testsupport/PlatformTestSupport.h"
#include "lib_vextrel/recognit/service/RecognizerServiceImplProxy.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using Recognizer::RecognizerServiceImplProxy;
using Recognizer::WrenletRecogEventNotifier;

// Checks how recognition events turn into text lines and how those lines travel from a recognizer
// service to a socket customer. The word builder makes one fully filled event that the tests vary
// field by field. The first test calls the formatter directly; later ones publish a notifier on a
// recognizer and raise events through notifyCallbacks, which delivers on the calling thread. The
// loopback test reads the sent bytes back, so it covers formatting, encoding and sending together.
const testsupport::TestDataRoot& g_root = testsupport::processDataRoot();

// The module's recognizer service: the proxy with the recognizer loaded (not initialised; its
// callback hub is all the notifier needs).
std::shared_ptr<RecognizerServiceImplProxy>
loadedRecognizer(std::shared_ptr<DidaruzuDovodoro::Logger> log,
                 std::shared_ptr<SocketSendServiceV1> socketSend) {
    auto recognizer =
        std::make_shared<RecognizerServiceImplProxy>(std::move(log), std::move(socketSend), nullptr);
    recognizer->loadRecognizer(RecognizerServiceImplProxy::GREYFALCON_RECOGNIZER);
    return recognizer;
}

// The numbers differ from each other so that a swapped field shows up in the line: 17 follows the
// word, then come the confidence and the tag, and 120 164 1415 1934 3 stand behind the <@@ mark.
// The threshold is not printed.
RecognitionEvent word(const std::wstring& text, int32_t status, float confidence) {
    RecognitionEvent event;
    event.type = RECOG_EVENT_VOCAB_RECOG;
    event.status = status;
    event.resultValue1 = 17; // grammar node
    event.firstFrame = 120;
    event.lastFrame = 164;
    event.startTick = 1415;
    event.resultValue2 = 1934; // end time
    event.resultValue3 = 3;    // alternatives
    event.isVocabularyWord = true;
    event.confidence = confidence;
    event.threshold = 0.4f;
    event.text = text;
    return event;
}

TEST(WrenletNotifier, LineFormatAndStatusTags) {
    // Both rejecting statuses share the REJECTED tag. Status 7 is none of the named ones, and
    // there the failure kind picks the tag: 1 gives FAILURE, 2 gives TIMEOUT, and 3 gives no tag,
    // so the line reads like that of an accepted word.
    const struct {
        int32_t status;
        int32_t failureKind;
        float confidence;
        const wchar_t* line;
    } cases[] = {
        {RECOG_STATUS_ACCEPTED, 0, 0.874f, L"99: ^^seven 17 0.87 <@@120 164 1415 1934 3^^"},
        {RECOG_STATUS_REJECTED, 0, 0.5f, L"99: ^^seven 17 0.50 << REJECTED  <@@120 164 1415 1934 3^^"},
        {RECOG_STATUS_REJECTED_BY_WORD_THRESHOLD, 0, 0.5f,
         L"99: ^^seven 17 0.50 << REJECTED  <@@120 164 1415 1934 3^^"},
        {RECOG_STATUS_IGNORED, 0, 0.25f, L"99: ^^seven 17 0.25 << IGNORED  <@@120 164 1415 1934 3^^"},
        {RECOG_STATUS_ACCEPTED_BY_HINT, 0, 1.0f,
         L"99: ^^seven 17 1.00 << HINT_SUCCESS  <@@120 164 1415 1934 3^^"},
        {RECOG_STATUS_INJECTED, 0, 0.0f, L"99: ^^seven 17 0.00 << INJECTED  <@@120 164 1415 1934 3^^"},
        {7, 1, 0.5f, L"99: ^^seven 17 0.50 << FAILURE  <@@120 164 1415 1934 3^^"},
        {7, 2, 0.5f, L"99: ^^seven 17 0.50 << TIMEOUT  <@@120 164 1415 1934 3^^"},
        {7, 3, 0.5f, L"99: ^^seven 17 0.50 <@@120 164 1415 1934 3^^"},
    };
    for (const auto& c : cases) {
        RecognitionEvent event = word(L"seven", c.status, c.confidence);
        event.detail = c.failureKind;
        EXPECT_EQ(c.line, WrenletRecogEventNotifier::formatLine(99, event))
            << c.status << "/" << c.failureKind;
    }
    // No line for silence, wildcard and garbage (no content flag) or another event type.
    RecognitionEvent silence = word(L"<sil>", RECOG_STATUS_ACCEPTED, 0.9f);
    // The status stays accepted, so it is the cleared flag that empties the line.
    silence.isVocabularyWord = false;
    EXPECT_EQ(L"", WrenletRecogEventNotifier::formatLine(99, silence));
    RecognitionEvent stopped = word(L"seven", RECOG_STATUS_ACCEPTED, 0.9f);
    stopped.type = RECOG_EVENT_RECOG_STOPPED;
    EXPECT_EQ(L"", WrenletRecogEventNotifier::formatLine(99, stopped));
}

TEST(WrenletNotifier, PublishingWithoutARecognizerServiceThrows) {
    auto log = std::make_shared<testsupport::CapturingLogger>();
    // A weak pointer that never had an owner counts as expired, so publish finds no service behind
    // it.
    std::weak_ptr<RecognizerServiceV1> gone;
    EXPECT_THROW(WrenletRecogEventNotifier::publish(log, gone, std::weak_ptr<SocketSendServiceV1>()),
                 std::runtime_error);
    EXPECT_TRUE(log->contains(L"No recognizer service to publish the Wrenlet Recog Event Notifier"));
}

TEST(WrenletNotifier, LinesOfRecognizedWordsReachALoopbackListener) {
    socksendtest::SockSendPeer peer({WrenletRecogEventNotifier::WRENLET_CUSTOMER});
    auto log = std::make_shared<testsupport::CapturingLogger>();
    auto socketSend = platformtest::makeSocketSendService(log);
    auto recognizer = loadedRecognizer(log, socketSend);
    auto notifier = WrenletRecogEventNotifier::publish(log, recognizer, socketSend);

    // The two tick readings bracket the calls. As callbacks run on this thread, the tick at the
    // front of a line has to lie between them.
    const uint32_t before = DidaruzuDovodoro::OSIL::getTickCount();
    recognizer->notifyCallbacks(word(L"zw\u00f6lf", RECOG_STATUS_REJECTED, 0.5f));
    // Raised between two real words, so a line for it would make the count below three instead of
    // two.
    RecognitionEvent garbage = word(L"&GARBAGE00", RECOG_STATUS_ACCEPTED, 0.9f);
    garbage.isVocabularyWord = false;
    recognizer->notifyCallbacks(garbage);
    recognizer->notifyCallbacks(word(L"nine", RECOG_STATUS_ACCEPTED, 0.815f));
    const uint32_t after = DidaruzuDovodoro::OSIL::getTickCount();

    const std::string bytes = peer.drain()[WrenletRecogEventNotifier::WRENLET_CUSTOMER];
    // Each line is UTF-8 with its terminating zero.
    const std::regex line("([0-9]+): \\^\\^([^ ]+) 17 ([0-9]+\\.[0-9]{2})(.*) <@@120 164 1415 1934 3\\^\\^");
    std::vector<std::string> lines;
    size_t start = 0;
    // Cuts at each zero byte: five bytes holding "ab", zero, "c", zero give the pieces "ab" and
    // "c", and start ends at 5, the full size. A last piece without its zero is not listed and
    // leaves the size above start.
    for (size_t zero; (zero = bytes.find('\0', start)) != std::string::npos; start = zero + 1)
        lines.push_back(bytes.substr(start, zero - start));
    EXPECT_EQ(bytes.size(), start) << "bytes after the last terminator";
    ASSERT_EQ(2u, lines.size()) << bytes;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, line)) << lines[0];
    const uint32_t tick = uint32_t(std::stoul(m[1]));
    EXPECT_LE(before, tick);
    EXPECT_GE(after, tick);
    EXPECT_EQ("zw\xc3\xb6lf", m[2].str());
    EXPECT_EQ("0.50", m[3].str());
    // A tagged line has two spaces before the <@@ mark; the pattern matches one itself, so the
    // other ends up in the captured tag.
    EXPECT_EQ(" << REJECTED ", m[4].str());
    ASSERT_TRUE(std::regex_match(lines[1], m, line)) << lines[1];
    EXPECT_EQ("nine", m[2].str());
    // The float nearest to 0.815 lies just below it, at about 0.814999998, so two decimals give
    // 0.81 and not 0.82.
    EXPECT_EQ("0.81", m[3].str());
    EXPECT_EQ("", m[4].str());

    // Unpublished, the notifier hears nothing more.
    notifier->unpublish();
    recognizer->notifyCallbacks(word(L"ten", RECOG_STATUS_ACCEPTED, 0.9f));
    EXPECT_EQ("", peer.drain()[WrenletRecogEventNotifier::WRENLET_CUSTOMER]);
}

TEST(WrenletNotifier, AGoneSocketSendServiceSilencesIt) {
    auto log = std::make_shared<testsupport::CapturingLogger>();
    auto recognizer = loadedRecognizer(log, nullptr);
    std::weak_ptr<SocketSendServiceV1> socketSend;
    {
        auto service = platformtest::makeSocketSendService(log);
        // Once the strong pointer goes at the closing brace, the test holds nothing but this weak
        // one. The recognizer was given no socket service either.
        socketSend = service;
    }
    auto notifier = WrenletRecogEventNotifier::publish(log, recognizer, socketSend);
    EXPECT_NO_THROW(recognizer->notifyCallbacks(word(L"nine", RECOG_STATUS_ACCEPTED, 0.9f)));
    notifier->unpublish();
}

} // namespace
