// What every engine adapter does over its stand-in engine by the common contract: prompt shape
// and its one end, listener stops, engine faults inside a prompt and at start-up, engine
// libraries that are missing, lie in an untrusted folder or that the loader refuses to free, the
// audio buffer it needs, and the answers it gives without its engine.
#include "Main/LanguageTtsService/tests/AdapterContract.h"
#include "Main/LanguageTtsService/tests/RefusedLibraryFree.h"

#include "Main/LanguageTtsService/TtsExceptions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

using namespace DidaruzuDovodoro::Language;
using namespace adaptercontract;
using ttstest::buffers;
using ttstest::callLog;
using ttstest::countEvent;
using ttstest::expectOneEnd;
using ttstest::setStandIn;

namespace {

// Copies character by character with no encoding step, so it is exact for plain ASCII text only; a
// wider character would lose its upper bits and the comparison built on it would mislead.
std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// "buffer:<bytes>:<rate>" of each size.
Strings bufferEvents(const std::vector<uint32_t>& sizes, int rate) {
    Strings out;
    for (uint32_t bytes : sizes)
        out.push_back("buffer:" + std::to_string(bytes) + ":" + std::to_string(rate));
    return out;
}

// The stand-in's tone for that many characters at 20 ms each, in bytes.
size_t toneBytes(const AdapterCase& c, size_t characters) {
    // Counts whole 16-bit samples first and doubles them afterwards, so the result is even at odd
    // rates too. Five characters at 16000 Hz give 16000 * 5 * 20 / 1000 = 1600 samples, 3200
    // bytes; three at 11025 Hz give 661 samples, 1322 bytes.
    return static_cast<size_t>(c.samplingFrequency) * characters * 20 / 1000 * 2;
}

// Whether every buffer of the events carries that sampling rate.
bool allAtRate(const Strings& events, int rate) {
    // The colon belongs to the suffix: without it a rate of 8000 would also match a buffer
    // delivered at 48000. A prompt with no buffers passes, so callers that need audio check the
    // buffer count separately.
    const std::string suffix = ":" + std::to_string(rate);
    for (const std::string& e : buffers(events))
        if (e.size() < suffix.size() || e.compare(e.size() - suffix.size(), suffix.size(), suffix) != 0)
            return false;
    return true;
}

// The events after the last buffer, or after the start of the prompt when no buffer came.
Strings afterLastBuffer(const Strings& events) {
    // Searches backwards, and base() of the reverse iterator points just past the element found.
    // For started, first, buffer, end, aborted the result is end, aborted. If nothing matches,
    // base() is the beginning and the whole list comes back.
    auto last = std::find_if(events.rbegin(), events.rend(), [](const std::string& e) {
        return e.rfind("buffer:", 0) == 0 || e.rfind("started:", 0) == 0 || e == "first";
    });
    return Strings(last.base(), events.end());
}

// What the listener sees of a prompt that the adapter refuses without an engine.
Strings refusedPrompt(const AdapterCase& c, const std::string& text) {
    // The flags are fixed at 0 in the expected event, so callers must refuse a prompt that was
    // said with flags 0. An adapter that does not notify must leave the listener with no events at
    // all.
    return c.refusedPromptNotifies ? Strings{"started:" + text + ":0", "end", "aborted"} : Strings{};
}

// Picks the adapters whose table entry has what a suite needs. The narrower suites rely on this
// filter where they dereference an optional field or subtract from a size without checking it
// again.
std::vector<AdapterCase> adaptersWhere(const std::function<bool(const AdapterCase&)>& has) {
    std::vector<AdapterCase> out;
    for (const AdapterCase& c : allAdapters())
        if (has(c))
            out.push_back(c);
    return out;
}

// GoogleTest puts this name into the test's own name, so each adapter's name must be unique and
// made of characters that GoogleTest accepts there.
std::string caseName(const ::testing::TestParamInfo<AdapterCase>& info) {
    return info.param.name;
}

// Must fill at least two buffers with every adapter, because one stop case gives its answer at the
// second buffer.
const std::wstring LONG_PROMPT(PROMPT_CHARACTERS, L'x');

// The line of a free refused as RefusedLibraryFree.h refuses it.
const std::wstring REFUSED_FREE =
    L"Failed to free Language dependent DLL, last error was 0x57 (dlclose failed)";

// Holds no state: each test builds its own rig. The later fixtures derive from it without adding
// anything, because a separate suite name is what lets a group of tests run over its own subset of
// adapters.
class AdapterContract : public ::testing::TestWithParam<AdapterCase> {};

} // namespace

TEST_P(AdapterContract, PromptReachesTheListenersAtTheEngineRateWithOneEnd) {
    const AdapterCase& c = GetParam();
    setStandIn();
    AdapterRig r(c);
    r.tts->initialize();
    // A fatal assertion, since the expected buffer events and the tone length below are worked out
    // from this rate.
    ASSERT_EQ(r.tts->getSamplingFrequency(), c.samplingFrequency);
    // Each prompt is whole, the second as the first.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // Without this the second round would also see the events and audio of the first, and the
        // counts of one would fail.
        r.listener->clear();
        EXPECT_TRUE(r.tts->say(c.prompt.c_str(), c.promptFlags));
        const Strings events = r.listener->events();
        // Fatal as well, because the next checks index into the list and would read past the end
        // of a shorter one.
        ASSERT_GE(events.size(), 4u);
        EXPECT_EQ(events[0], "started:" + narrow(c.prompt) + ":" + std::to_string(c.promptFlags));
        EXPECT_EQ(events[1], "first");
        EXPECT_EQ(countEvent(events, "first"), 1u);
        EXPECT_EQ(buffers(events), bufferEvents(c.promptBuffers, c.samplingFrequency));
        // The total is checked against the tone length apart from the table of buffer sizes, so a
        // table that drops or repeats samples where buffers meet does not agree with it.
        EXPECT_EQ(r.listener->audio.size(), toneBytes(c, c.prompt.size()));
        expectOneEnd(events, "completed");
    }
}

TEST_P(AdapterContract, NullTextThrowsOrIsTheEmptyPrompt) {
    const AdapterCase& c = GetParam();
    setStandIn();
    AdapterRig r(c);
    r.tts->initialize();
    if (c.nullTextThrows) {
        // Caught by hand instead of with EXPECT_THROW because the message is part of the contract
        // too.
        try {
            r.tts->say(nullptr, 0);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Provided NULL ptr to say");
        }
        // The null check has to come before any side effect: no listener has been told of a start
        // and no diagnostic audio file is open.
        EXPECT_TRUE(r.listener->events().empty());
        EXPECT_FALSE(r.tts->isDiagAudioFileOpen());
    } else {
        EXPECT_TRUE(r.tts->say(nullptr, 0));
        EXPECT_EQ(r.listener->events(), (Strings{"started::0", "end", "completed"}));
    }
}

// A stop or an error code from the listener ends the delivery at that buffer; the prompt ends
// once and the next prompt is whole again.
TEST_P(AdapterContract, ListenerAnswerStopsThePromptOnce) {
    const AdapterCase& c = GetParam();
    struct Answer {
        unsigned at;
        uint16_t code;
    };
    // The last case uses a plain nonzero code in place of the stop constant; the adapter must end
    // the prompt in the same way for both.
    for (const Answer& answer : {Answer{1, TTS_BUFFER_STOP}, Answer{2, TTS_BUFFER_STOP}, Answer{1, 7}}) {
        SCOPED_TRACE(testing::Message() << "buffer " << answer.at << " answered " << answer.code);
        setStandIn();
        AdapterRig r(c);
        r.tts->initialize();
        // Gives one answer per buffer, with zero meaning carry on. For a stop at buffer 2 the list
        // is 0, stop: the first buffer is accepted and the second is refused.
        r.listener->answers.assign(answer.at, 0);
        r.listener->answers.back() = answer.code;
        EXPECT_EQ(r.tts->say(LONG_PROMPT.c_str(), 0), c.stopReturns);
        const Strings events = r.listener->events();
        // The refused buffer itself is still counted, since the listener had to receive it in
        // order to answer; none may follow it.
        EXPECT_EQ(buffers(events).size(), answer.at);
        EXPECT_TRUE(allAtRate(events, c.samplingFrequency));
        EXPECT_EQ(countEvent(events, "first"), 1u);
        EXPECT_EQ(afterLastBuffer(events), c.stopMarkers);
        if (!c.stopCall.empty()) {
            // The table says whether the engine's stop entry point must be called exactly once or
            // may be called repeatedly.
            if (c.stopCallOnce) {
                EXPECT_EQ(ttstest::callCount(c.stopCall), 1u);
            } else {
                EXPECT_GE(ttstest::callCount(c.stopCall), 1u);
            }
        }

        // The same adapter speaks again without a new initialize, so stop state left over from the
        // first prompt would show up here as missing buffers.
        r.listener->clear();
        r.listener->answers.clear();
        EXPECT_TRUE(r.tts->say(c.prompt.c_str(), 0));
        EXPECT_EQ(buffers(r.listener->events()), bufferEvents(c.promptBuffers, c.samplingFrequency));
        expectOneEnd(r.listener->events(), "completed");
    }
}

TEST_P(AdapterContract, StartFaultThrowsLogsAndLeavesAnAdapterThatRefusesPrompts) {
    const AdapterCase& c = GetParam();
    // With an empty fault list the loop below would check nothing and the test would still pass.
    ASSERT_FALSE(c.startFaults.empty());
    for (const StartFault& fault : c.startFaults) {
        SCOPED_TRACE(fault.settings);
        setStandIn(fault.settings);
        AdapterRig r(c);
        EXPECT_THROW(r.tts->initialize(), tts_library_exception);
        EXPECT_TRUE(r.log->has(fault.line));
        // Terminate must be callable after a failed initialize, and the adapter must still answer
        // say by refusing instead of reaching for an engine that did not start.
        r.tts->terminate();
        if (c.engineLoaded) {
            EXPECT_FALSE(c.engineLoaded());
        }
        EXPECT_FALSE(r.tts->say(L"x", 0));
        EXPECT_EQ(r.listener->events(), refusedPrompt(c, "x"));
    }
}

// Nothing may reach an entry point that was never resolved.
TEST_P(AdapterContract, MissingEngineLibraryIsFatalAndNeverCalled) {
    const AdapterCase& c = GetParam();
    setStandIn();
    AdapterRig r(c, c.missingLibrary);
    EXPECT_THROW(r.tts->initialize(), tts_library_exception);
    // The expected text ends before the loader's own error message, which differs between systems.
    // The count of one also rules out the same failure being logged twice.
    EXPECT_EQ(r.log->countLines(L"FATAL Failed to load Language dependent DLL '" + ttstest::wide(r.folder) +
                                c.missingDll + L"'; error was "),
              1u);
    if (c.engineLoaded) {
        EXPECT_FALSE(c.engineLoaded());
    }
    EXPECT_FALSE(r.tts->say(L"hi", 0));
    EXPECT_EQ(r.listener->events(), refusedPrompt(c, "hi"));
    // A second terminate must be harmless, also when nothing was ever loaded.
    r.tts->terminate();
    r.tts->terminate();
    // Checked last, so it covers the failed load, the refused prompt and both calls of terminate.
    EXPECT_TRUE(callLog().empty());
}

// The first library that terminate frees is refused: fatal, thrown, and the ones not yet walked
// stay loaded and listed until the next terminate.
TEST_P(AdapterContract, ALibraryTheLoaderRefusesToFreeIsFatalAndThrownByTerminate) {
    const AdapterCase& c = GetParam();
    setStandIn();
    AdapterRig r(c);
    r.tts->initialize();
    // The counter runs on across tests, so the checks compare differences from this value instead
    // of absolute numbers.
    const unsigned before = ttstest::libraryFrees();
    // Armed after initialize, so that the refusal meets the first free that terminate makes.
    ttstest::refuseNextLibraryFree();
    try {
        r.tts->terminate();
        ADD_FAILURE() << "terminate did not throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to free a Language dependent DLL");
    }
    // Shows that the refusal was used up, meaning terminate really tried to free a library.
    EXPECT_FALSE(ttstest::libraryFreeRefusalPending());
    EXPECT_EQ(ttstest::libraryFrees() - before, 1u);
    EXPECT_EQ(r.log->countLines(L"FATAL " + REFUSED_FREE), 1u) << narrow(r.log->dump());
    EXPECT_TRUE(r.log->has(L"DEBUG Language: freeing dependentdll " + std::to_wstring(c.firstFreed)));
    // The walk must stop at the refused library, so the log may not mention the next index yet.
    EXPECT_FALSE(r.log->containsLine(L"Language: freeing dependentdll " + std::to_wstring(c.firstFreed + 1)));
    if (c.engineLoaded) {
        EXPECT_FALSE(c.engineLoaded());
    }

    r.log->clear();
    EXPECT_NO_THROW(r.tts->terminate());
    // The refused attempt counts as one free and is not repeated. With three libraries the count
    // is 1 after the first terminate and 3 after the second, which frees the remaining two.
    EXPECT_EQ(ttstest::libraryFrees() - before, c.libraries.size());
    EXPECT_FALSE(r.log->containsLine(L"Failed to free"));
}

TEST_P(AdapterContract, EngineInAWritableFolderIsNeverLoaded) {
    const AdapterCase& c = GetParam();
    setStandIn();
    AdapterRig r(c);
    ::chmod(r.folder.c_str(), 0777);
    // The folder's mode is judged during initialize, not when the adapter is built, which is why
    // the test can change it after the rig exists.
    EXPECT_THROW(r.tts->initialize(), tts_library_exception);
    ::chmod(r.folder.c_str(), 0755);
    EXPECT_TRUE(r.log->containsLine(L"group- or world-writable"));
    // No entry point of the engine may have run, so the refusal must come before the engine is
    // used in any way.
    EXPECT_TRUE(callLog().empty());
}

TEST_P(AdapterContract, EngineTraitsAndDefaults) {
    const AdapterCase& c = GetParam();
    setStandIn();
    AdapterRig r(c);
    r.tts->initialize();
    EXPECT_EQ(r.tts->getSamplingFrequency(), c.samplingFrequency);
    EXPECT_EQ(r.tts->getMaxSpeechRate(), c.maxSpeechRate);
    // This delay is one value shared by every adapter, unlike the other traits here, which come
    // from the adapter's table entry.
    EXPECT_EQ(r.tts->getSpeechOutSpeechInDelay(), -200);
    EXPECT_EQ(r.tts->intelligentSubstitutionDefaultBehavior(), c.intelligentSubstitution);
    if (c.defaults) {
        TTS_VOICE_PARAMS female, male;
        r.tts->getDefaultVoiceParams(female, male);
        EXPECT_EQ(female, c.defaults->first);
        EXPECT_EQ(male, c.defaults->second);
    }
}

TEST_P(AdapterContract, EspeakSpeechIsAudible) {
    const AdapterCase& c = GetParam();
    setStandIn("mode = speech\n");
    AdapterRig r(c);
    r.tts->initialize();
    EXPECT_TRUE(r.tts->say(c.speechPrompt.c_str(), 0));
    // The size is in bytes and a sample takes two, so the bound is a quarter of a second: at 16000
    // Hz more than 8000 bytes, or 4000 samples.
    EXPECT_GT(r.listener->audio.size(), static_cast<size_t>(c.samplingFrequency) / 2);
    expectOneEnd(r.listener->events(), "completed");
    int peak = 0;
    const auto& audio = r.listener->audio;
    // Joins two bytes, low byte first, into a signed sample: 0x18 and 0xFC make 0xFC18, which is
    // -1000. The condition i + 1 < size skips an odd last byte and copes with no audio. Widening
    // to int before abs keeps -32768 representable as 32768.
    for (size_t i = 0; i + 1 < audio.size(); i += 2)
        peak =
            std::max(peak, std::abs(static_cast<int>(static_cast<int16_t>(audio[i] | (audio[i + 1] << 8)))));
    // Full scale is 32767, so this bound rejects silence and very faint noise without depending on
    // the exact waveform.
    EXPECT_GT(peak, 1000);
}

INSTANTIATE_TEST_SUITE_P(Adapters, AdapterContract, ::testing::ValuesIn(allAdapters()), caseName);

namespace {
class AdapterSilentPrompt : public AdapterContract {};
} // namespace

TEST_P(AdapterSilentPrompt, EmptyPromptEndsWithoutAudio) {
    const AdapterCase& c = GetParam();
    setStandIn();
    AdapterRig r(c);
    r.tts->initialize();
    EXPECT_TRUE(r.tts->say(L"", 0));
    // Neither a first-audio event nor a buffer may appear, yet the listeners still get a start and
    // a complete end.
    EXPECT_EQ(r.listener->events(), (Strings{"started::0", "end", "completed"}));
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, AdapterSilentPrompt,
    ::testing::ValuesIn(adaptersWhere([](const AdapterCase& c) { return c.emptyPromptSilent; })), caseName);

namespace {
class AdapterPromptFault : public AdapterContract {};
} // namespace

// The listeners see the end of speech before the adapter reports the fault.
TEST_P(AdapterPromptFault, EndsThePromptOnceBeforeReporting) {
    const AdapterCase& c = GetParam();
    for (const PromptFault& fault : c.promptFaults) {
        SCOPED_TRACE(fault.settings);
        setStandIn(fault.settings);
        AdapterRig r(c);
        r.tts->initialize();
        // Adapters differ in how a fault reaches the caller, by exception, by false or even by
        // true, so the expected outcome is stored with each fault.
        switch (fault.outcome) {
        case Outcome::Throws:
            EXPECT_THROW(r.tts->say(LONG_PROMPT.c_str(), 0), tts_library_exception);
            break;
        case Outcome::ReturnsFalse:
            EXPECT_FALSE(r.tts->say(LONG_PROMPT.c_str(), 0));
            break;
        case Outcome::ReturnsTrue:
            EXPECT_TRUE(r.tts->say(LONG_PROMPT.c_str(), 0));
            break;
        }
        const Strings events = r.listener->events();
        // Where the table gives no buffer count, the amount of audio before the fault is left open
        // and just the rate, the closing events and the log are checked.
        if (fault.buffers) {
            EXPECT_EQ(buffers(events).size(), *fault.buffers);
            // The first-audio event depends on audio having arrived: a fault before any buffer
            // must not produce it.
            EXPECT_EQ(countEvent(events, "first"), *fault.buffers > 0 ? 1u : 0u);
        }
        EXPECT_TRUE(allAtRate(events, c.samplingFrequency));
        EXPECT_EQ(afterLastBuffer(events), fault.markers);
        // Counted over the whole list, because the check of the closing events would not notice an
        // extra end that came before the last buffer.
        EXPECT_EQ(countEvent(events, "end"), 1u);
        for (const std::wstring& line : fault.lines)
            EXPECT_TRUE(r.log->has(line)) << narrow(line);
    }
}

INSTANTIATE_TEST_SUITE_P(Adapters, AdapterPromptFault,
                         ::testing::ValuesIn(adaptersWhere([](const AdapterCase& c) {
                             return !c.promptFaults.empty();
                         })),
                         caseName);

namespace {
class AdapterZeroChunk : public AdapterContract {};
} // namespace

// An empty chunk adds no audio and does not end the prompt.
TEST_P(AdapterZeroChunk, EmptyEngineChunkKeepsThePromptWhole) {
    const AdapterCase& c = GetParam();
    setStandIn("zero_chunk = 1\n");
    AdapterRig r(c);
    r.tts->initialize();
    EXPECT_TRUE(r.tts->say(c.prompt.c_str(), 0));
    // An adapter that passes the empty chunk on delivers an extra leading buffer of 0 bytes, so
    // sizes 640, 320 become 0, 640, 320. One that swallows it delivers the normal list.
    std::vector<uint32_t> sizes = c.promptBuffers;
    if (*c.zeroChunkDelivered)
        sizes.insert(sizes.begin(), 0);
    const Strings events = r.listener->events();
    EXPECT_EQ(buffers(events), bufferEvents(sizes, c.samplingFrequency));
    EXPECT_EQ(events[1], "first");
    // The total is the same in both cases, since the empty chunk must neither add audio nor
    // replace the real chunk after it.
    EXPECT_EQ(r.listener->audio.size(), toneBytes(c, c.prompt.size()));
    expectOneEnd(events, "completed");
    if (!c.zeroChunkLine.empty()) {
        EXPECT_TRUE(r.log->has(c.zeroChunkLine));
    }
}

INSTANTIATE_TEST_SUITE_P(Adapters, AdapterZeroChunk,
                         ::testing::ValuesIn(adaptersWhere([](const AdapterCase& c) {
                             return c.zeroChunkDelivered.has_value();
                         })),
                         caseName);

namespace {
class AdapterBuffer : public AdapterContract {};
} // namespace

TEST_P(AdapterBuffer, AudioBufferBelowOneRequestIsRefused) {
    const AdapterCase& c = GetParam();
    setStandIn();
    // This rig supplies the folder with the engine libraries; the adapters under test are made
    // directly, with their own logger and buffer.
    const AdapterRig r(c);
    auto log = std::make_shared<ttstest::CapturingLogger>();
    // Tests both sides of the limit: with a minimum of 4096 bytes, 4095 must be refused and 4096
    // accepted. The refusal comes from construction, before any initialize.
    std::vector<unsigned char> small(c.minimumBuffer - 1), enough(c.minimumBuffer);
    EXPECT_THROW(c.make(Build{log, ttstest::wide(r.folder), small}), tts_library_exception);
    EXPECT_TRUE(log->has(L"ERROR Audio output buffer passed to TTS service is too small"));
    EXPECT_NO_THROW(c.make(Build{log, ttstest::wide(r.folder), enough}));
}

INSTANTIATE_TEST_SUITE_P(Adapters, AdapterBuffer, ::testing::ValuesIn(adaptersWhere([](const AdapterCase& c) {
                             // Also keeps the subtraction in the test valid, as a minimum of zero
                             // has no smaller size to try.
                             return c.minimumBuffer > 0;
                         })),
                         caseName);

namespace {
class AdapterLongPause : public AdapterContract {};
} // namespace

TEST_P(AdapterLongPause, PauseTextFitsWithItsTerminatorOrIsRefused) {
    const AdapterCase& c = GetParam();
    setStandIn();
    AdapterRig r(c);
    r.tts->initialize();
    for (const PauseCase& p : c.pauses) {
        SCOPED_TRACE(testing::Message() << "capacity " << p.capacity << ", " << p.tenths << " tenths");
        // The filler makes a missing terminator visible, because the comparison would then run on
        // into the # characters. Capacities in the table may not exceed these 64 characters.
        std::wstring text(64, L'#');
        EXPECT_EQ(r.tts->getLongPauseString(text.data(), p.capacity, p.tenths), p.result);
        // When the table gives no text, as may suit a refused request, just the return value is
        // compared.
        if (p.text) {
            EXPECT_EQ(std::wstring(text.c_str()), *p.text);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, AdapterLongPause,
    ::testing::ValuesIn(adaptersWhere([](const AdapterCase& c) { return !c.pauses.empty(); })), caseName);

namespace {
class AdapterLanguage : public AdapterContract {};
} // namespace

TEST_P(AdapterLanguage, LanguageAndLcidOfTheEngine) {
    const AdapterCase& c = GetParam();
    setStandIn();
    AdapterRig r(c);
    r.tts->initialize();
    // The suite is filtered by LCID alone, so the language may be absent and needs its own check,
    // while the LCID can be dereferenced directly.
    if (c.language) {
        EXPECT_EQ(r.tts->getLanguage(false), *c.language);
    }
    EXPECT_EQ(r.tts->getLCID(false), *c.lcid);
    // Both values of the argument must give the same LCID.
    EXPECT_EQ(r.tts->getLCID(true), *c.lcid);
    if (!c.lcidLine.empty()) {
        EXPECT_TRUE(r.log->has(c.lcidLine));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, AdapterLanguage,
    ::testing::ValuesIn(adaptersWhere([](const AdapterCase& c) { return c.lcid.has_value(); })), caseName);

namespace {
class AdapterLoadCleanUp : public AdapterContract {};
} // namespace

// A failed load frees what it loaded; a library the loader refuses to free is an error of that
// clean-up, the others are freed all the same and the load's own exception leaves.
TEST_P(AdapterLoadCleanUp, ALibraryTheLoaderRefusesToFreeIsAnErrorAndTheOthersAreFreed) {
    const AdapterCase& c = GetParam();
    setStandIn();
    // The load is made to fail by leaving out one library or by supplying a foreign one, so that
    // libraries opened earlier have to be released again.
    AdapterRig r(c, c.cleanupMissing, c.cleanupForeign);
    const unsigned before = ttstest::libraryFrees();
    // Armed before initialize, because here the frees happen inside the failing load and not in
    // terminate.
    ttstest::refuseNextLibraryFree();
    EXPECT_THROW(r.tts->initialize(), tts_library_exception);
    EXPECT_FALSE(ttstest::libraryFreeRefusalPending());
    EXPECT_EQ(r.log->countLines(L"ERROR " + REFUSED_FREE), 1u) << narrow(r.log->dump());
    // The same refusal is fatal in terminate but a plain error here, so that it cannot hide the
    // exception that explains why the load failed.
    EXPECT_FALSE(r.log->containsLine(L"FATAL Failed to free"));
    // Each library the load opened: all before the missing one, or all with the foreign one.
    const size_t opened = r.log->countLines(L"Loading DLL:") - (c.cleanupMissing.empty() ? 0 : 1);
    EXPECT_GE(opened, 1u);
    // The loading line is also logged for the missing library, which never opens, hence the
    // subtraction above: three such lines with the third library missing mean two opened and two
    // frees, the refused one included.
    EXPECT_EQ(ttstest::libraryFrees() - before, opened);
    if (c.engineLoaded) {
        EXPECT_FALSE(c.engineLoaded());
    }
    r.tts->terminate();
    // The count must not move, since the failed load has left nothing for terminate to free; a
    // higher number would mean that a library was released twice.
    EXPECT_EQ(ttstest::libraryFrees() - before, opened);
}

INSTANTIATE_TEST_SUITE_P(Adapters, AdapterLoadCleanUp,
                         ::testing::ValuesIn(adaptersWhere([](const AdapterCase& c) {
                             return !c.cleanupMissing.empty() || !c.cleanupForeign.empty();
                         })),
                         caseName);
