// The task's speech output over a built task: prompts with their tracking, display and override
// record, the end-of-speech notification, the help prompt, beeps, the text-to-speech properties
// and overrides, and playing and recording audio files.
#include "LoadableModules/TaskRunner/tests/tonewright_task_speech_probe.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/DialogInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/NodeInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonBackedObject.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using Tonewright::DialogInstance;
using Tonewright::SpeechTestProbe;
using tonewrighttask::Package;
using tonewrighttask::TaskHarness;

namespace {

using Properties = std::map<std::wstring, int32_t>;

// A new initialised instance of "main", entered, at the node of that name.
DialogInstance enterMain(Tonewright::VoiceApplication& runtime, const std::wstring& node) {
    // The dialog is initialised before it is entered, and the node is chosen last, because
    // entering comes first and getNodeByName() looks the node up in this instance. Prompts tracked
    // afterwards carry the dialog's name and this node's name, as in "main done". The handle is
    // returned so that a test can move to another node of the same instance; tests that stay at
    // one node drop it.
    DialogInstance dialog = runtime.createDialog(L"main", false, false);
    const Tonewright::PythonBackedObject done(runtime.initializeDialog(dialog.getImpl()), true);
    EXPECT_NE(done.getImpl(), nullptr);
    runtime.enterDialog(dialog);
    runtime.setCurrentNode(dialog.getNodeByName(node));
    return dialog;
}

// Counts the debug lines that start with the prompt marker. rfind with position 0 can match at
// index 0 alone, so it is a prefix test: a line that merely contains the marker further on does
// not count.
std::size_t speakingLines(const TaskHarness& harness) {
    std::size_t count = 0;
    for (const std::wstring& text : harness.logger->texts(DidaruzuDovodoro::LOG_LEVEL_DEBUG))
        count += text.rfind(L"Speaking: >", 0) == 0 ? 1 : 0;
    return count;
}

// The second prompt is spoken between setTtsSpeed() and resetTtsProperties(), so the three
// speeches show the override record absent, present and absent again.
TEST(TaskSpeech, PromptsAreTrackedUnderTheirNodeShownAndSpokenWithTheOverridesOnlyWhenActive) {
    TaskHarness harness;
    harness.writePackage(Package());
    const auto task = harness.build();
    enterMain(*task->getVoiceApplication(), L"done");
    // Whatever building the task and entering the dialog recorded is dropped, since the checks
    // below compare the whole list of calls and not just its end.
    harness.tracking->clearCalls();
    harness.displayDialog->clearCalls();

    // Nothing at all for an empty or missing text.
    task->speak(L"", Tonewright::SPEAK_FLAGS_NODE_PROMPT);
    // A null pointer takes the same way out as an empty string, before the log line, the tracking,
    // the display and the voice are reached.
    task->speak(nullptr, Tonewright::SPEAK_FLAGS_NODE_PROMPT);
    EXPECT_EQ(harness.speak->speeches().size(), 0u);
    EXPECT_TRUE(harness.tracking->calls().empty());
    EXPECT_TRUE(harness.displayDialog->calls().empty());
    EXPECT_EQ(speakingLines(harness), 0u);

    task->speak(L"Go to aisle 5", Tonewright::SPEAK_FLAGS_NODE_PROMPT);
    ASSERT_TRUE(task->setTtsSpeed(4));
    task->speak(L"Faster", Tonewright::SPEAK_FLAGS_PRIORITY_PROMPT);
    task->resetTtsProperties();
    task->speak(L"Back to normal", Tonewright::SPEAK_FLAGS_RESUME_PROMPT);

    // speeches() gives a copy, so the entries checked below stay the same whatever is spoken
    // later.
    const auto speeches = harness.speak->speeches();
    ASSERT_EQ(speeches.size(), 3u);
    EXPECT_EQ(speeches[0].text, L"Go to aisle 5");
    EXPECT_EQ(speeches[0].flags, Tonewright::SPEAK_FLAGS_NODE_PROMPT);
    EXPECT_FALSE(speeches[0].overrides.has_value());
    EXPECT_EQ(speeches[1].flags, Tonewright::SPEAK_FLAGS_PRIORITY_PROMPT);
    ASSERT_TRUE(speeches[1].overrides.has_value());
    // Setting the speed alone fills the record as volume 0, speed 4, pitch 0: a property that was
    // not overridden is handed over as 0 and not left out.
    EXPECT_EQ(speeches[1].overrides->volume, 0);
    EXPECT_EQ(speeches[1].overrides->speed, 4);
    EXPECT_EQ(speeches[1].overrides->pitch, 0);
    // After the reset the voice gets no record at all, which is different from a record of three
    // zeros.
    EXPECT_FALSE(speeches[2].overrides.has_value());

    // The flags differ among the three prompts, yet each one is tracked under the current dialog
    // and node and shown with dialog type 1. The order in the lists is the order of speaking.
    EXPECT_EQ(harness.tracking->calls(),
              (std::vector<std::string>{"setPromptContext main done Go to aisle 5",
                                        "setPromptContext main done Faster",
                                        "setPromptContext main done Back to normal"}));
    EXPECT_EQ(harness.displayDialog->calls(),
              (std::vector<std::string>{"showDialog 1 Go to aisle 5", "showDialog 1 Faster",
                                        "showDialog 1 Back to normal"}));
    EXPECT_TRUE(harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Speaking: >Go to aisle 5<"));
}

// The dialog is entered at "start", so an ordinary prompt would be tracked as "main start". An
// echo is filed under "echo echo" instead, which keeps the repeated word apart from the prompts of
// the node.
TEST(TaskSpeech, EchoesAreTrackedAsEchoAndNotShown) {
    TaskHarness harness;
    harness.writePackage(Package());
    const auto task = harness.build();
    enterMain(*task->getVoiceApplication(), L"start");
    harness.tracking->clearCalls();
    harness.displayDialog->clearCalls();

    for (const uint32_t flags : {Tonewright::SPEAK_FLAGS_GLOBAL_WORD_ECHO, Tonewright::SPEAK_FLAGS_LINK_ECHO})
        task->speak(L"ready", flags);

    // Both echoes still reach the voice; what they skip is the display.
    EXPECT_EQ(harness.speak->speeches().size(), 2u);
    EXPECT_EQ(harness.tracking->calls(), (std::vector<std::string>{"setPromptContext echo echo ready",
                                                                   "setPromptContext echo echo ready"}));
    EXPECT_TRUE(harness.displayDialog->calls().empty());
}

// Each output looks for its own service, so a prompt goes on to the voice although two of its
// three receivers are gone. The harness registers the full set of fakes in its constructor, hence
// the removal before build().
TEST(TaskSpeech, MissingServicesAreLoggedAndTheOthersStillServed) {
    TaskHarness harness;
    harness.writePackage(Package());
    harness.removeService(SpeechPerformanceTrackingServiceV1::REGISTRATION_NAME);
    harness.removeService(DisplayDialogServiceV1::REGISTRATION_NAME);
    const auto task = harness.build();

    task->speak(L"Hello", Tonewright::SPEAK_FLAGS_NODE_PROMPT);

    EXPECT_EQ(harness.speak->speeches().size(), 1u);
    // The two gaps are logged at different levels: missing tracking is a warning, a missing
    // display an error.
    EXPECT_TRUE(harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN,
                                    L"Failed to obtain speech performance tracking service"));
    EXPECT_TRUE(harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                                    L"Unable to access display dialog service. service not available"));
}

TEST(TaskSpeech, WithoutTheSpeakServiceEveryOutputIsLoggedAndSkipped) {
    TaskHarness harness;
    harness.writePackage(Package());
    harness.removeService(VSpeakServiceV1::REGISTRATION_NAME);
    const auto task = harness.build();
    // The probe reaches the end-of-speech request and the callback field, which the task does not
    // offer publicly to its tests.
    SpeechTestProbe probe{*task};
    // Clears what was shown during the build, so that the final check sees the one prompt of this
    // test.
    harness.displayDialog->clearCalls();

    task->speak(L"Hello", Tonewright::SPEAK_FLAGS_NODE_PROMPT);
    task->beep(500, 0.1);
    task->play(L"hello.wav");
    task->stopPlaying();
    probe.requestEndOfSpeech();

    // No callback may stay behind when the request could not be made, since no service would ever
    // tell it that speech has ended.
    EXPECT_FALSE(probe.holdsSpeakCallback());
    // The harness still owns the fake after its removal from the directory, so its empty list
    // shows that the task did not get to it by another way.
    EXPECT_EQ(harness.speak->calls(), std::vector<std::string>{});
    std::size_t errors = 0;
    // The whole line is compared, and the expected number is one error for each call above: speak,
    // beep, play, stopPlaying and the end-of-speech request give 5.
    for (const std::wstring& text : harness.logger->texts(DidaruzuDovodoro::LOG_LEVEL_ERROR))
        errors += text == L"Unable to access speak service. service not available" ? 1 : 0;
    EXPECT_EQ(errors, 5u);
    // The prompt is still shown.
    EXPECT_EQ(harness.displayDialog->calls(), std::vector<std::string>{"showDialog 1 Hello"});
}

// Two rounds: in the first the fake answers by itself from its own thread, in the second it stays
// silent until the test ends the speech by hand, after the cancel.
TEST(TaskSpeech, EndOfSpeechIsPostedOnceAndACancelledRequestPostsNothing) {
    TaskHarness harness;
    harness.writePackage(Package());
    const auto task = harness.build();
    SpeechTestProbe probe{*task};

    // The fake tells the end on its own thread; the callback posts the event and is dropped.
    probe.requestEndOfSpeech();
    // Posting the event and dropping the callback are seen from another thread, so both are
    // awaited together. Waiting for the queue alone could return while the callback is still held.
    ASSERT_TRUE(harness.waitFor([&] { return !probe.queue().empty() && !probe.holdsSpeakCallback(); }));
    const auto event = probe.queue().pop();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->type(), Tonewright::REX_EVENT_END_OF_SPEECH);
    // Read before the second round, where the same counter goes on to 2.
    EXPECT_EQ(harness.speak->endOfSpeechRequests(), 1u);

    // From here VNotifyEndOfSpeech() no longer posts an end, so the callback stays held long
    // enough for the cancel to be observed.
    harness.speak->autoEndOfSpeech = false;
    probe.requestEndOfSpeech();
    EXPECT_TRUE(probe.holdsSpeakCallback());
    probe.cancelEndOfSpeech();
    EXPECT_FALSE(probe.holdsSpeakCallback());
    // Told on this thread: the service has no callback left to tell.
    harness.speak->endSpeech();
    // endSpeech() ran to its end on this thread, so the queue can be checked at once without a
    // wait.
    EXPECT_TRUE(probe.queue().empty());
    // One request for each requestEndOfSpeech(); the cancel asks the service for nothing further.
    EXPECT_EQ(harness.speak->endOfSpeechRequests(), 2u);
}

// The vocabulary is given as skip, ready but read out as ready, skip, so the expected text also
// fixes the order of the words. Node "done" has just a default link and therefore no word to
// offer.
TEST(TaskSpeech, HelpPromptUsesTheRunnersPhrasesAndNeedsItsHelper) {
    TaskHarness harness;
    Package package;
    package.application =
        "application_xml(dialogs={'main': (1, [(1, 'start', 'Ready'), (2, 'done', 'Done')], "
        "[('vocabulary', 1, 1, 2, ['skip', 'ready']), ('default', 2, 2, 1)])})";
    harness.writePackage(package);
    const auto task = harness.build();
    Tonewright::VoiceApplication& runtime = *task->getVoiceApplication();
    const DialogInstance dialog = enterMain(runtime, L"start");

    // Neither node has a help prompt of its own: it is made of the words and the runner's phrases
    // (intro, before the last word, closing text, no words).
    EXPECT_EQ(task->makeHelpPrompt(), L"system prompt 123ready system prompt 124skip");
    EXPECT_TRUE(harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                    L"speaking help prompt 'system prompt 123ready system prompt 124skip'"));
    // With no words the prompt is the single phrase 132, without the intro 123.
    runtime.setCurrentNode(dialog.getNodeByName(L"done"));
    EXPECT_EQ(task->makeHelpPrompt(), L"system prompt 132");

    // The task was given a weak pointer to the helper. Dropping the harness's reference is what
    // makes it expire, and the next help prompt then logs an error and throws instead of returning
    // a partial text.
    harness.promptHelper.reset();
    EXPECT_THROW(task->makeHelpPrompt(), std::runtime_error);
    EXPECT_TRUE(harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                                    L"No system prompt helper to receive notification"));
}

// The beep is given as hertz and seconds, while the recorded call has the duration first, in
// tenths of a second. 0.29 s becomes 2 and not the 3 that rounding would give, and 0.15 s becomes
// 1, the same as 0.1 s.
TEST(TaskSpeech, BeepDurationsAreTruncatedToTenths) {
    TaskHarness harness;
    harness.writePackage(Package());
    const auto task = harness.build();

    const struct {
        int32_t hertz;
        double seconds;
        const char* call;
    } cases[] = {
        {500, 0.1, "VBeep 1 500"},
        {500, 0.15, "VBeep 1 500"},
        {50, 0.29, "VBeep 2 50"},
        {5000, 5.0, "VBeep 50 5000"},
    };
    // The calls are cleared in each round, so the comparison with a one-element list also proves
    // that a beep makes exactly one call.
    for (const auto& beep : cases) {
        harness.speak->clearCalls();
        task->beep(beep.hertz, beep.seconds);
        EXPECT_EQ(harness.speak->calls(), std::vector<std::string>{beep.call}) << beep.seconds;
    }
    // The log keeps the duration as it was asked for, 0.15, and not the truncated tenth.
    EXPECT_TRUE(harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Beep: freq=500 dur=0.15"));
}

// First the properties without any override, then a table of speeds, then the refused pitches.
TEST(TaskSpeech, SpeedAndPitchOverridesKeepToTheirRanges) {
    TaskHarness harness;
    harness.writePackage(Package());
    // The parameter is text in the configuration and comes back as the number 7 under "volume".
    harness.config->params[L"OutputVolume"] = L"7";
    const auto task = harness.build();
    DidaruzuDovodoro::Language::TTS_VOICE_PARAMS engine;
    engine.speed = 5;
    engine.pitch = 6;
    harness.tts->setVoiceParams(engine);
    harness.tts->setGender(DidaruzuDovodoro::Language::TTS_GENDER_MALE);

    // Without overrides the map holds the configured volume and the engine's own values, and no
    // override key. The male gender set above is reported as speaker 2.
    const Properties engineOnly{{L"volume", 7}, {L"speed", 5}, {L"pitch", 6}, {L"speaker", 2}};
    EXPECT_EQ(task->getTtsProperties(), engineOnly);

    // Speeds against the engine's maximum; a refused speed leaves the record as it was.
    const struct {
        // A speed is taken from 1 up to the engine's maximum: 16 is refused while the maximum is 9
        // and taken once it is 16, where 17 is still refused.
        int maximum;
        int32_t speed;
        bool taken;
    } speeds[] = {{9, 0, false},  {9, 10, false},  {9, 16, false},
                  {16, 16, true}, {16, 17, false}, {9, 1, true}};
    // 0 stands for "none taken yet", which is possible because 0 itself is refused. Over the six
    // rounds the value goes 0, 0, 0, 16, 16, 1: the refused 17 leaves the 16 in place.
    int32_t lastTaken = 0;
    for (const auto& speed : speeds) {
        // The maximum changes between rounds, so the task must ask the engine when a speed is set
        // and cannot rely on a value read at the build.
        harness.tts->setResult("getMaxSpeechRate", speed.maximum);
        EXPECT_EQ(task->setTtsSpeed(speed.speed), speed.taken) << speed.speed << " of " << speed.maximum;
        if (speed.taken)
            lastTaken = speed.speed;
        const Properties properties = task->getTtsProperties();
        // The key is looked up with find() because its absence is the expected result in the first
        // three rounds.
        const auto found = properties.find(L"overrideSpeed");
        if (lastTaken == 0)
            EXPECT_EQ(found, properties.end()) << speed.speed;
        else
            EXPECT_EQ(found->second, lastTaken) << speed.speed;
    }
    EXPECT_EQ(lastTaken, 1);
    // Pitches are refused on both sides, 0 and 10, and a refusal leaves no key in the properties.
    // The next test takes 9.
    EXPECT_FALSE(task->setTtsPitch(10));
    EXPECT_FALSE(task->setTtsPitch(0));
    EXPECT_EQ(task->getTtsProperties().count(L"overridePitch"), 0u);
}

TEST(TaskSpeech, APitchAloneActivatesTheOverridesAndResetClearsThem) {
    TaskHarness harness;
    harness.writePackage(Package());
    const auto task = harness.build();

    // Nothing set: the reset logs nothing.
    task->resetTtsProperties();
    EXPECT_FALSE(harness.logger->contains(L"Resetting TTS override parameters"));

    // One override is enough to make the record active; the speed key stays out of the properties,
    // since just the pitch was set.
    ASSERT_TRUE(task->setTtsPitch(9));
    Properties properties = task->getTtsProperties();
    EXPECT_EQ(properties.at(L"overridePitch"), 9);
    EXPECT_EQ(properties.count(L"overrideSpeed"), 0u);
    // OutputVolume is not configured: 0, with a warning.
    EXPECT_EQ(properties.at(L"volume"), 0);
    EXPECT_TRUE(harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN,
                                    L"getTtsProperties: Unable to read output volume."));
    // The voice gets the full record all the same, with the unset speed as 0.
    task->speak(L"Low", Tonewright::SPEAK_FLAGS_NODE_PROMPT);
    ASSERT_TRUE(harness.speak->speeches().back().overrides.has_value());
    EXPECT_EQ(harness.speak->speeches().back().overrides->pitch, 9);
    EXPECT_EQ(harness.speak->speeches().back().overrides->speed, 0);

    task->resetTtsProperties();
    // The line names the values from before the reset in the order volume, speed, pitch, so they
    // must be read for the log before they are cleared.
    EXPECT_TRUE(harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG,
                                    L"Resetting TTS override parameters.  Values were {0, 0, 9}"));
    EXPECT_EQ(task->getTtsProperties().count(L"overridePitch"), 0u);
    task->speak(L"Normal", Tonewright::SPEAK_FLAGS_NODE_PROMPT);
    EXPECT_FALSE(harness.speak->speeches().back().overrides.has_value());
}

// Without the service the result is an empty map, although the text-to-speech service is still
// there. That differs from a missing OutputVolume parameter, which costs a warning and gives
// volume 0 beside the other properties.
TEST(TaskSpeech, PropertiesAreEmptyWithoutTheConfigurationService) {
    TaskHarness harness;
    harness.writePackage(Package());
    harness.removeService(ConfigParamSvcV1::REGISTRATION_NAME);
    const auto task = harness.build();

    EXPECT_TRUE(task->getTtsProperties().empty());
    EXPECT_TRUE(harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN,
                                    L"getTtsProperties: Unable to acquire services."));
}

TEST(TaskSpeech, ScriptsPlayAndRecordThroughTheServices) {
    TaskHarness harness;
    Package package;
    package.scripts["Main.py"] = "import _voice_audio\n"
                                 "def main():\n"
                                 "    _voice_audio.play('hello.wav')\n"
                                 "    _voice_audio.stop_playing()\n"
                                 "    _voice_audio.start_recording(file_path='take1.wav')\n"
                                 "    _voice_audio.stop_recording()\n"
                                 "    _voice_audio.start_recording(file_path='take2.wav', max_seconds=2.5)\n";
    // Returns after the start script has completed, so the calls checked below have been made and
    // need no further wait.
    const auto task = speechtest::runToCompletion(harness, package);

    EXPECT_EQ(harness.speak->count("VPlayFile"), 1u);
    EXPECT_EQ(harness.speak->count("VKillSpeech 1"), 1u);
    EXPECT_TRUE(
        harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Start playing audio file: hello.wav"));
    // Without max_seconds the recording gets 0 ms.
    EXPECT_EQ(harness.recording->calls(),
              (std::vector<std::string>{"startRecording 0 take1.wav", "stopRecording",
                                        "startRecording 2500 take2.wav"}));
    EXPECT_TRUE(harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                    L"Started recording to file: take1.wav for 0 ms"));
    EXPECT_TRUE(harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Stopped recording audio"));

    // The recognizer is inactivated before a recording starts; the services' refusals are logged.
    harness.recognizer->clearCalls();
    // The fake now refuses to start. The refusal comes after the recognizer was inactivated, so
    // that call is expected even for a recording that does not begin.
    harness.recording->setResult("startRecording", 0);
    task->startRecording(L"take3.wav", 100);
    EXPECT_EQ(harness.recognizer->calls(), std::vector<std::string>{"inactivateRecognition"});
    EXPECT_TRUE(harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                                    L"Failed to start recording to file: take3.wav"));
    // The script left take2.wav recording, and the refused take3.wav did not change the fake's
    // flag. The first stop therefore succeeds and clears it, and the second finds nothing to stop,
    // which gives the error line.
    task->stopRecording();
    task->stopRecording();
    EXPECT_TRUE(harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR, L"Failed to stop recording audio"));
}

// What a task's scripts or a scanner hand the task reaches its log lines escaped: one line each,
// no control byte, the text still readable.
TEST(TaskSpeech, TextsOfTheTaskAndItsDevicesAreLoggedEscapedOnOneLine) {
    TaskHarness harness;
    harness.writePackage(Package());
    const auto task = harness.build();
    enterMain(*task->getVoiceApplication(), L"done");
    struct Case {
        std::wstring text;
        std::wstring logged;
    };
    // The cases cover a line break, a lone carriage return, an escape and a bell character, a
    // backslash and plain text. The backslash is doubled so that a text which really contains a
    // backslash and an r reads differently from an escaped carriage return; plain text passes
    // unchanged.
    const Case cases[] = {
        {L"aisle 5\r\nforged line", L"aisle 5\\r\\nforged line"},
        {L"aisle 6\rforged after a return", L"aisle 6\\rforged after a return"},
        {L"clear \x1b[2J screen\a", L"clear \\x1B[2J screen\\x07"},
        {L"a back\\slash", L"a back\\\\slash"},
        {L"Pick 3, slot 12.", L"Pick 3, slot 12."},
    };
    for (const Case& c : cases) {
        // The trace uses the escaped form, so that a failing case does not break up the test's own
        // output.
        SCOPED_TRACE(DidaruzuDovodoro::OSIL::narrow(c.logged));
        task->speak(c.text.c_str(), Tonewright::SPEAK_FLAGS_NODE_PROMPT);
        task->logMessage(c.text);
        task->play(c.text);
        task->startRecording(c.text, 100);
        task->scanReceived(c.text);
        // Five calls, five line formats. The scan length is that of the raw text: the first case
        // has 20 characters, although its escaped form in the same line has 22.
        for (const auto& [level, line] :
             {std::pair{DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Speaking: >" + c.logged + L"<"},
              std::pair{DidaruzuDovodoro::LOG_LEVEL_INFO, c.logged},
              std::pair{DidaruzuDovodoro::LOG_LEVEL_INFO, L"Start playing audio file: " + c.logged},
              std::pair{DidaruzuDovodoro::LOG_LEVEL_INFO,
                        L"Started recording to file: " + c.logged + L" for 100 ms"},
              std::pair{DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Received scan of length " +
                                                               std::to_wstring(c.text.size()) +
                                                               L" and value >" + c.logged + L"<"}})
            EXPECT_TRUE(harness.logger->has(level, line)) << DidaruzuDovodoro::OSIL::narrow(line);
    }
    // The texts themselves reach the voice and the display as they are.
    EXPECT_EQ(harness.speak->speeches().front().text, cases[0].text);
    // Goes over the complete log, including lines written during the build, so a raw control
    // character in a line that the loop above did not name is caught too.
    for (const auto& line : harness.logger->records())
        EXPECT_EQ(line.text.find_first_of(L"\r\n\x1b\a"), std::wstring::npos)
            << DidaruzuDovodoro::loggablePeerTextUtf8(line.text);
}

// The recognizer is still registered here. It must not be inactivated when the recording service
// is missing, so both services are obtained before the first of them is touched; otherwise
// recognition would stop for a recording that cannot begin.
TEST(TaskSpeech, RecordingNeedsBothTheRecognizerAndTheRecordingService) {
    TaskHarness harness;
    harness.writePackage(Package());
    harness.removeService(DidaruzuDovodoro::Audio::AudioRecordingServiceV1::REGISTRATION_NAME);
    const auto task = harness.build();
    // Drops the calls made during the build, so the count below belongs to startRecording() alone.
    harness.recognizer->clearCalls();

    task->startRecording(L"take.wav", 1000);

    EXPECT_EQ(harness.recognizer->count("inactivateRecognition"), 0u);
    EXPECT_TRUE(harness.logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR,
                                    L"Cannot start recording: Unable to access audio recording or recognizer "
                                    L"services; not available"));
}

} // namespace
