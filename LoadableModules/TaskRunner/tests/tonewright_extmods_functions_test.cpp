// The functions of the five extension modules against a recording context, in the engine's
// interpreter: each calls its operation with the converted arguments and converts the answer; the
// parse errors, the context's exceptions as Python exceptions, a missing context, and the
// references handed to the context with callbacks.
#include "LoadableModules/TaskRunner/Config/ConfigValueErrors.h"
#include "LoadableModules/TaskRunner/Tonewright/Extensions/ExtensionFunctions.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/DialogInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/ExtensionModules.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/PyRex.h"
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/TaskErrors.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"
#include "LoadableModules/TaskRunner/Tonewright/Runtime/VoiceApplication.h"
#include "LoadableModules/TaskRunner/tests/tonewright_extmods_context.h"
#include "LoadableModules/TaskRunner/tests/tonewright_objects_support.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "LoadableModules/AudioPathController/AudioFileWriter.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using extmodstest::RecordingContext;
using namespace objectstest;

namespace {

// The tables are in place before the test environment starts the interpreter.
[[maybe_unused]] const bool installed = [] {
    // Runs as a static initializer, hence before main() and whatever main() starts. The lambda
    // returns true only so that a namespace-scope constant can carry the call.
    Tonewright::installExtensionFunctions();
    return true;
}();

// Run again for each test, so callback is a fresh function there. check() gathers its further
// arguments into the AssertionError, which puts the offending value into the failure text. The two
// classes raise from str() and from a truth test, to make a conversion fail in the middle of a
// function's work.
const char* const IMPORTS =
    "import sys\n"
    "import _voice, _voice_audio, _voice_recognition, _voice_devicemessage, _voice_atunload\n"
    "def callback(*args): pass\n"
    "def check(ok, *what):\n"
    "    if not ok: raise AssertionError(what)\n"
    "class Unprintable:\n"
    "    def __str__(self): raise ValueError('no text')\n"
    "class Untruthful:\n"
    "    def __bool__(self): raise ValueError('no truth')\n";

// Each test gets its own recording context. The interpreter side holds only a raw pointer to that
// member, so the pointer must be withdrawn before the fixture is destroyed; TearDown, which runs
// before the destructor, is the place for it.
class ExtensionFunctions : public ::testing::Test {
protected:
    // The context is registered before any script runs, since the module functions look it up when
    // they are called.
    void SetUp() override {
        Tonewright::PyRex::setRexContext(&context);
        run(IMPORTS);
    }
    // Withdraws the pointer while the context still exists, then drops any Python error a failed
    // expectation left behind, so that the next test does not start with one pending.
    void TearDown() override {
        Tonewright::PyRex::setRexContext(nullptr);
        clearError();
    }

    // Serves in two directions: a test fills in the answers beforehand and afterwards reads the
    // operations that were called, in order, from calls.
    RecordingContext context;
};

// One long script calls the functions one after the other, and the complete call log is compared
// at the end. The script and the expected list therefore have to be changed together, in the same
// order.
TEST_F(ExtensionFunctions, EveryFunctionCallsItsOperationAndConvertsTheAnswer) {
    // Keyed by the name of the operation. The texts hold characters outside ASCII, and U+1D11E
    // lies beyond the 16-bit range, so it takes two units where wchar_t has 16 bits and must still
    // arrive in Python as one character.
    context.texts = {{"makeHelpPrompt", L"say h\u00e9lp"},
                     {"getLastPrompt", L"Aisle 4 \U0001d11e"},
                     {"getConfigValue", L"12"},
                     {"getPersistentStorePath", L"/data/store"},
                     {"getVadPath", L"/data/app.vad"},
                     {"getTaskConfiguration", L"<config/>"}};
    // The script compares list(items()), so the order of the entries in the returned dictionary
    // counts as well as their values.
    context.ttsProperties = {{L"pitch", 5}, {L"speed", 3}};
    // One number answers the control word, entry and confirmation timeouts. 2.5 is exact in a
    // float, so comparing it with Python's double by == holds; 2.4f would widen to about 2.4000001
    // and fail.
    context.number = 2.5f;
    // Has no entry "Missing", for which the script expects None and no exception.
    context.properties = {{L"Name", L"Picking"}, {L"Version", L"2.0"}};
    // The value lookup and the key list are filled separately: Shift is among the keys below but
    // has no value here.
    context.environment = {{L"Site", L"North \u20ac"}};
    context.environmentKeys = {L"Site", L"Shift"};
    // Compared with a Python set, so the order of the words does not matter.
    context.vocabulary = {L"ready", L"seven"};
    // Only the description and the type are filled in. The fields left alone come back as four
    // empty strings and 'none', which completes the tuple of seven the script expects.
    context.configInfo.description = L"Volume level";
    context.configInfo.type = Tonewright::ConfigValueInfo::TYPE_INT;
    // The script tests its answers with "is True", so a function that handed back the integer 1
    // would fail.
    context.flag = true;
    context.untrained = 7;
    run("v, a, r, d, u = _voice, _voice_audio, _voice_recognition, _voice_devicemessage, _voice_atunload\n"
        "check(v.make_help_prompt() == 'say h\\u00e9lp')\n"
        "check(v.log_message(42) is True)\n"
        "check(v.pause_processing() is True)\n"
        "check(v.start_noise_sample() is True)\n"
        "check(v.power_status_processing() is True)\n"
        "check(v.report_problem_processing() is True)\n"
        "check(v.increase_volume('ignored', 2) is True)\n"
        "check(v.decrease_volume() is True)\n"
        "check(list(v.get_tts_properties().items()) == [('pitch', 5), ('speed', 3)])\n"
        "check(v.set_tts_properties(speed=4, pitch=6) is None)\n"
        "check(v.set_tts_properties() is None)\n"
        "check(v.reset_tts_properties() is None)\n"
        "check(v.get_voice_application_property('Name') == 'Picking')\n"
        "check(v.get_voice_application_property('Missing') is None)\n"
        "check(v.getenv('Site') == 'North \\u20ac')\n"
        "fallback = object()\n"
        "check(v.getenv('Nowhere') is None and v.getenv('Nowhere', fallback) is fallback)\n"
        "check(v.getenvkeys() == ['Site', 'Shift'])\n"
        "check(list(v.get_all_voice_application_properties().items()) == "
        "[('Name', 'Picking'), ('Version', '2.0')])\n"
        "check(v.get_all_vocabulary_from_vad() == {'ready', 'seven'})\n"
        "check(v.get_last_prompt() == 'Aisle 4 \\U0001d11e')\n"
        "check(v.set_last_prompt('Slot 12') is None)\n"
        "check(v.get_config_value('Volume') == '12')\n"
        "check(v.get_control_word_timeout() == 2.5)\n"
        "check(v.set_config_value('Volume', 13) is None)\n"
        "check(v.query_config_value_info(7) == ('Volume "
        "level', 'int', '', '', '', '', 'none'))\n"
        "check(v.get_persistent_store_path() == "
        "'/data/store')\n"
        "check(v.get_vad_path() == '/data/app.vad')\n"
        "check(v.set_locale_changed_callback(callback) is "
        "None)\n"
        "check(v.trigger_scanner(3) is None)\n"
        "check(v.set_scan_callback(None) is None)\n"
        "check(v.set_print_complete_callback(callback) is "
        "None)\n"
        "check(v.print_data('label') is None)\n"
        "check(v.print_data(data_buffer='tag', "
        "code_page=1252) is None)\n"
        "check(v.set_buttons_callback(callback) is None)\n"
        "check(v.notify_task_can_be_unloaded() is None)\n"
        "check(v._flag_grammar_for_recompilation() is "
        "None)\n"
        "check(v._flag_global_grammar_for_recompilation() "
        "is None)\n"
        "check(v.set_event_callback(callback, 8) is "
        "None)\n"
        "check(v.set_event_callback(None, 99) is None)\n"
        "check(v.get_task_configuration() == "
        "'<config/>')\n"
        "check(v._get_encrypted_file('x.pyc') is False)\n"
        "check(a.beep() is None)\n"
        "check(a.beep(50, 0.1) is None and a.beep(5000, "
        "5.0) is None)\n"
        "check(a.beep(duration_in_seconds=1.0, "
        "pitch_in_hertz=440.9) is None)\n"
        "check(a.play('/sounds/ding.wav') is None)\n"
        "check(a.stop_playing() is None)\n"
        "check(a.start_recording('/rec/a.wav') is None)\n"
        "check(a.start_recording('/rec/b.wav', 1.5) is "
        "None)\n"
        "check(a.start_recording(file_path='/rec/c.wav', "
        "max_seconds=None) is None)\n"
        "check(a.stop_recording() is None)\n"
        "check(r.set_suppress_recognition([1]) is True "
        "and r.set_suppress_recognition(0) is True)\n"
        "check(r.is_recognition_suppressed() is True)\n"
        "check(r.set_training_done_callback(None) is "
        "True)\n"
        "check(r.get_number_of_untrained_templates() == "
        "7)\n"
        "for name in ('speak_entry_prompt', "
        "'speak_message', 'ack_message', "
        "'speak_timeout_prompt',\n"
        "             'speak_more_messages_prompt', "
        "'speak_no_more_messages_prompt', "
        "'increase_entry_timeout'):\n"
        "    check(getattr(d, name)() is None, name)\n"
        "check(d.check_for_more_messages() is True)\n"
        "check(d.get_entry_timeout() == 2.5 and "
        "d.get_confirmation_timeout() == 2.5)\n"
        "check(u.register(callback) is None and "
        "u.unregister(callback) is None)\n");
    // Shows the converted arguments. Defaults are filled in: beep() becomes 500 and 0.1,
    // print_data without a code page 65001. The pitch 440.9 is cut to 440, not rounded. Recording
    // limits turn from seconds into milliseconds, so 1.5 gives 1500, while a missing limit and
    // None both give 0. [1] and 0 become true and false by their Python truth value, and
    // log_message(42) passes the text of the number.
    const std::vector<std::string> expected = {
        "makeHelpPrompt()",
        "logMessage(42)",
        "pauseProcessing()",
        "startNoiseSample()",
        "powerStatusProcessing()",
        "reportProblemProcessing()",
        "increaseVolume()",
        "decreaseVolume()",
        "getTtsProperties()",
        "setTtsSpeed(4)",
        "setTtsPitch(6)",
        "resetTtsProperties()",
        "getVoiceApplicationProperty(Name)",
        "getVoiceApplicationProperty(Missing)",
        "getEnvironmentValue(Site)",
        "getEnvironmentValue(Nowhere)",
        "getEnvironmentValue(Nowhere)",
        "getEnvironmentKeys()",
        "getAllVoiceApplicationProperties()",
        "getAllVocabulary()",
        "getLastPrompt()",
        "setLastPrompt(Slot 12)",
        "getConfigValue(Volume)",
        "getControlWordTimeout()",
        "setConfigValue(Volume,13)",
        "queryConfigValueInfo(7)",
        "getPersistentStorePath()",
        "getVadPath()",
        "setLocaleChangedCallback(callable)",
        "triggerScanner(3)",
        "setScanCallback(null)",
        "setPrintCompleteCallback(callable)",
        "printData(label,65001)",
        "printData(tag,1252)",
        "setButtonsCallback(callable)",
        "notifyTaskCanBeUnloaded()",
        "flagGrammarForRecompilation()",
        "flagGlobalGrammarForRecompilation()",
        "setEventCallback(callable,8)",
        "setEventCallback(null,99)",
        "getTaskConfiguration()",
        "beep(500,0.1)",
        "beep(50,0.1)",
        "beep(5000,5)",
        "beep(440,1)",
        "play(/sounds/ding.wav)",
        "stopPlaying()",
        "startRecording(/rec/a.wav,0)",
        "startRecording(/rec/b.wav,1500)",
        "startRecording(/rec/c.wav,0)",
        "stopRecording()",
        "setSuppressRecognition(true)",
        "setSuppressRecognition(false)",
        "isRecognitionSuppressed()",
        "setTrainingDoneCallback(null)",
        "getNumberOfUntrainedTemplates()",
        "speakEntryPrompt()",
        "speakMessage()",
        "ackMessage()",
        "speakTimeoutPrompt()",
        "speakMoreMessagesPrompt()",
        "speakNoMoreMessagesPrompt()",
        "increaseEntryTimeout()",
        "checkForMoreMessages()",
        "getEntryTimeout()",
        "getConfirmationTimeout()",
        "registerAtUnload(callable)",
        "unregisterAtUnload(callable)",
    };
    // Comparing the whole list also catches calls that are surplus, missing or out of order. The
    // two lookups of Nowhere stand for getenv with and without a fallback.
    EXPECT_EQ(context.calls, expected);
    // The references kept with the five callables the setters handed over.
    Tonewright::GilStateGuard guard;
    // All the setters got the same function object, so one stored pointer serves for every
    // reference. This entry is a clear choice because its setter was called once, whereas
    // setEventCallback was called first with the function and then with None.
    PyObject* kept = context.callbacks.at("setLocaleChangedCallback");
    // Five calls kept the function: locale, print, buttons, event and register. unregister adds no
    // reference, and the None calls do not concern this function. A further call in the script
    // that keeps it must raise this number; one decrement too many would free a function that
    // __main__ still names.
    for (int reference = 0; reference < 5; ++reference)
        Py_DECREF(kept);
}

// The module tables: sizes, order at the ends, calling conventions and documentation texts.
TEST_F(ExtensionFunctions, ModulesOfferTheirFunctionsInOrder) {
    // vars() keeps the order in which names were added to the module, which makes the comparisons
    // of position meaningful. isbuiltin() lets only the C functions through and leaves out
    // exception classes such as DialogUndefinedError. The sizes add up to 42 + 5 + 4 + 10 + 2 =
    // 63, on which the count in the next test rests.
    run("import inspect\n"
        "def functions(module):\n"
        "    return [name for name, value in vars(module).items() if inspect.isbuiltin(value)]\n"
        "voice = functions(_voice)\n"
        "check(len(voice) == 42, voice)\n"
        "check(voice[:3] == ['current_dialog', 'make_help_prompt', 'log_message'], voice)\n"
        "check(voice[-2:] == ['_has_encrypted_file', '_get_encrypted_file'], voice)\n"
        "check(functions(_voice_audio) == ['beep', 'play', 'stop_playing', 'start_recording', "
        "'stop_recording'])\n"
        "check(len(functions(_voice_recognition)) == 4)\n"
        "check(len(functions(_voice_devicemessage)) == 10)\n"
        "check(functions(_voice_atunload) == ['register', 'unregister'])\n"
        "check(_voice.get_last_prompt.__doc__ == 'Retrieve last prompt value.')\n"
        "check(_voice_recognition.set_suppress_recognition.__doc__ == 'Sets if the recognizer is suppressed "
        "or not')\n");
}

// Without a context every function (the archive functions aside) raises before it parses or
// calls anything.
TEST_F(ExtensionFunctions, WithoutAContextEveryFunctionRaisesAndCallsNothing) {
    // Undoes the registration made by SetUp; TearDown then merely sets null once more.
    Tonewright::PyRex::setRexContext(nullptr);
    // Functions are called without arguments even where they require some, as getenv does. Getting
    // the RuntimeError and not a TypeError shows that the context is tested before the arguments
    // are parsed. The count is the 63 functions less the two archive ones, and it keeps the loop
    // from passing when it has found nothing to call.
    run("import inspect\n"
        "checked = 0\n"
        "for module in (_voice, _voice_audio, _voice_recognition, _voice_devicemessage, _voice_atunload):\n"
        "    for name, function in vars(module).items():\n"
        "        if not inspect.isbuiltin(function) or name.endswith('_encrypted_file'):\n"
        "            continue\n"
        "        try:\n"
        "            function()\n"
        "        except RuntimeError as error:\n"
        "            check(str(error) == 'Rex environment not available', (name, error))\n"
        "            checked += 1\n"
        "        else:\n"
        "            raise AssertionError(name + ' did not raise')\n"
        "check(checked == 61, checked)\n");
    // The context object still exists, only unregistered, so its log can show whether a function
    // reached it all the same.
    EXPECT_TRUE(context.calls.empty());
}

// One call and its outcome: either an error, or success when the error text is empty.
struct ParseCase {
    const char* call;
    // Written as "Type: message", the form pendingError() gives. Use "" for a call that must
    // succeed, not null, because the loop reads the first character.
    const char* error;
    // The complete log after the call; empty for a call that was refused before its operation.
    std::vector<std::string> calls;
};

// Wrong argument types and counts, refused values and failing conversions: the interpreter's own
// errors or the module's texts, raised before the operation runs (or, for a refused speed, after
// that one operation).
TEST_F(ExtensionFunctions, RefusedArgumentsRaiseBeforeTheOperation) {
    // The limits are tested on the number as given, before it is cut to an integer: 5000.1 would
    // become 5000 and pass otherwise. NaN compares false with both limits and must still be
    // refused. 2**32 is one more than the largest code page that fits 32 bits. Configuration keys
    // and values go through str(), so there the object's own error comes out, whereas
    // set_last_prompt insists on a str. The at-unload functions refuse None, which the setters
    // accept.
    const std::vector<ParseCase> cases = {
        {"_voice.decrease_volume(1)", "TypeError: _voice.decrease_volume() takes no arguments (1 given)", {}},
        {"_voice.make_help_prompt(1, 2)", "", {"makeHelpPrompt()"}},
        {"_voice.set_tts_properties(pitch='high')",
         "TypeError: 'str' object cannot be interpreted as an integer",
         {}},
        {"_voice.set_tts_properties(volume=3)",
         "TypeError: 'volume' is an invalid keyword argument for this function",
         {}},
        {"_voice.getenv()", "TypeError: function takes at least 1 argument (0 given)", {}},
        {"_voice.get_config_value(Unprintable())", "ValueError: no text", {}},
        {"_voice.set_config_value('Volume')", "TypeError: function takes exactly 2 arguments (1 given)", {}},
        {"_voice.set_config_value('Volume', Unprintable())", "ValueError: no text", {}},
        {"_voice.set_last_prompt(5)", "TypeError: argument 1 must be str, not int", {}},
        {"_voice.set_last_prompt('a\\x00b')", "ValueError: embedded null character", {}},
        {"_voice.trigger_scanner('3')", "TypeError: 'str' object cannot be interpreted as an integer", {}},
        {"_voice.set_scan_callback(5)", "TypeError: callback not callable", {}},
        {"_voice.set_event_callback(5, 1)", "TypeError: callback not callable", {}},
        {"_voice.set_event_callback(callback, 0)", "TypeError: event type invalid", {}},
        {"_voice.set_event_callback(callback, 9)", "TypeError: event type invalid", {}},
        {"_voice.print_data('x', code_page=-1)",
         "OverflowError: can't convert negative value to unsigned int",
         {}},
        {"_voice.print_data('x', code_page=2**32)",
         "OverflowError: code_page is greater than an unsigned 32-bit number",
         {}},
        {"_voice.print_data(b'x')", "TypeError: argument 1 must be str, not bytes", {}},
        {"_voice_audio.beep(49.9)", "ValueError: pitch must be in 50..5000 (Hertz)", {}},
        {"_voice_audio.beep(5000.1)", "ValueError: pitch must be in 50..5000 (Hertz)", {}},
        {"_voice_audio.beep(440, 5.01)", "ValueError: duration must be in 0.1..5.0 (seconds)", {}},
        {"_voice_audio.beep(440, 0.09)", "ValueError: duration must be in 0.1..5.0 (seconds)", {}},
        {"_voice_audio.beep(float('nan'))", "ValueError: pitch must be in 50..5000 (Hertz)", {}},
        {"_voice_audio.beep('high')", "TypeError: must be real number, not str", {}},
        {"_voice_audio.play('a\\x00b')", "ValueError: embedded null character", {}},
        {"_voice_audio.start_recording('x.wav', 0)", "ValueError: max_seconds must be positive", {}},
        {"_voice_audio.start_recording('x.wav', -1.5)", "ValueError: max_seconds must be positive", {}},
        {"_voice_audio.start_recording('x.wav', 'long')", "TypeError: must be real number, not str", {}},
        {"_voice_recognition.set_suppress_recognition(Untruthful())", "ValueError: no truth", {}},
        {"_voice_recognition.set_training_done_callback('x')", "TypeError: callback not callable", {}},
        {"_voice_atunload.register(None)", "TypeError: callback cannot be none", {}},
        {"_voice_atunload.unregister(None)", "TypeError: callback cannot be none", {}},
        {"_voice_atunload.register(5)", "TypeError: callback not callable", {}},
        {"_voice_devicemessage.speak_message(1)",
         "TypeError: _voice_devicemessage.speak_message() takes no arguments (1 given)",
         {}},
    };
    // All rows share one context and one interpreter, so each has to leave both without a trace of
    // itself.
    for (const ParseCase& row : cases) {
        // Adds the call to any failure message, since every row fails on the same source lines.
        SCOPED_TRACE(row.call);
        // Without this the log would still hold the makeHelpPrompt() of the second row when the
        // third is compared.
        context.calls.clear();
        // An empty text chooses the branch for calls that have to succeed.
        if (*row.error == '\0') {
            run(row.call);
        } else {
            // Leaves the Python error pending, so it can be read on the next line and must be
            // cleared before another script runs.
            runRaising(row.call);
            EXPECT_EQ(pendingError(), row.error);
            clearError();
        }
        // Checked after both branches, so a function that raised the right error but had already
        // called its operation fails here.
        EXPECT_EQ(context.calls, row.calls);
    }
}

// The two settings are applied one at a time, speed first. The test refuses each in turn and reads
// from the log how far the function got.
TEST_F(ExtensionFunctions, RefusedSpeechSettingsStopAtTheFirstRefusal) {
    // The context gives the refusal and the module turns it into the ValueError with the range.
    context.speedAccepted = false;
    // Positional arguments are speed, then pitch.
    runRaising("_voice.set_tts_properties(10, 5)");
    EXPECT_EQ(pendingError(), "ValueError: speed must be between 1 and 9");
    clearError();
    // The 10 did reach the operation, so argument parsing does not enforce the range. The valid
    // pitch 5 was not tried any more.
    EXPECT_EQ(context.calls, std::vector<std::string>{"setTtsSpeed(10)"});

    // Starts the second round with an empty log, as the first left setTtsSpeed(10) in it.
    context.calls.clear();
    context.speedAccepted = true;
    context.pitchAccepted = false;
    runRaising("_voice.set_tts_properties(3, 0)");
    EXPECT_EQ(pendingError(), "ValueError: pitch must be between 1 and 9");
    clearError();
    // The speed 3 was already accepted when the pitch was refused, and no further call takes it
    // back: a failing set_tts_properties can leave half of its work done.
    EXPECT_EQ(context.calls, (std::vector<std::string>{"setTtsSpeed(3)", "setTtsPitch(0)"}));
}

TEST_F(ExtensionFunctions, LogMessageNeverFailsForItsArgument) {
    // A missing argument, one whose str() raises and one too many give False in place of an
    // exception. The ValueError from Unprintable has to be cleared inside the function, because
    // the interpreter reports a SystemError when a function returns a value with an error still
    // set.
    run("check(_voice.log_message() is False)\n"
        "check(_voice.log_message(Unprintable()) is False)\n"
        "check(_voice.log_message('a', 'b') is False)\n"
        "check(_voice.log_message('Pick 3') is True)\n");
    // Only the last of the four calls got as far as the context.
    EXPECT_EQ(context.calls, std::vector<std::string>{"logMessage(Pick 3)"});
}

// One operation made to fail, and the Python error its function has to make of that.
struct ThrowCase {
    const char* call;
    // The operation's name on the context, not the Python name; it is the key under which the
    // thrower is stored.
    const char* operation;
    // Holds a function and not an exception object, so each row can throw its own C++ type, even
    // one that is no std::exception.
    std::function<void()> thrower;
    const char* error;
};

// Builds a thrower for exceptions that take one text. The lambda keeps only the pointer, so the
// text must outlive it, as the string literals here do. Exceptions built in another way, such as
// ConfigNotFound() or FileCreationError with its three arguments, get a lambda of their own in the
// table.
template <typename Error> std::function<void()> throws(const char* text) {
    return [text] { throw Error(text); };
}

// What each function makes of its operation's exceptions: the classes its row names, RuntimeError
// for any other, and a Python error the operation already raised.
TEST_F(ExtensionFunctions, ContextExceptionsBecomePythonExceptions) {
    using Tonewright::not_supported_error;
    // The same exception can end differently: not_supported_error becomes NotImplementedError from
    // set_scan_callback but RuntimeError from set_buttons_callback, and ConfigInvalid is a
    // RuntimeError when reading but ConfigInvalidValue when setting. The configuration functions
    // drop the exception's text "x" and write their own with the key. The thrown 5 has no text at
    // all, hence "Unknown exception". For FileCreationError the errno decides the class: ENOENT
    // gives FileNotFoundError. A PythonException passes through with its class unchanged.
    const std::vector<ThrowCase> cases = {
        {"_voice.make_help_prompt()", "makeHelpPrompt", throws<std::runtime_error>("no helper"),
         "RuntimeError: no helper"},
        {"_voice.pause_processing()", "pauseProcessing", throws<std::logic_error>("odd"),
         "RuntimeError: odd"},
        {"_voice.pause_processing()", "pauseProcessing", [] { throw 5; }, "RuntimeError: Unknown exception"},
        {"_voice.set_last_prompt('x')", "setLastPrompt", throws<not_supported_error>("no prompts"),
         "NotImplementedError: no prompts"},
        {"_voice.set_last_prompt('x')", "setLastPrompt", throws<std::runtime_error>("broken"),
         "RuntimeError: broken"},
        {"_voice.trigger_scanner(2)", "triggerScanner",
         throws<not_supported_error>("trigger_scanner is not supported"),
         "NotImplementedError: trigger_scanner is not supported"},
        {"_voice.set_scan_callback(None)", "setScanCallback", throws<not_supported_error>("no scanner"),
         "NotImplementedError: no scanner"},
        {"_voice.set_locale_changed_callback(None)", "setLocaleChangedCallback",
         throws<not_supported_error>("no"), "NotImplementedError: no"},
        {"_voice.set_print_complete_callback(None)", "setPrintCompleteCallback",
         throws<not_supported_error>("no printer"), "NotImplementedError: no printer"},
        {"_voice.set_event_callback(None, 6)", "setEventCallback", throws<not_supported_error>("no wake"),
         "NotImplementedError: no wake"},
        {"_voice.print_data('x')", "printData", throws<not_supported_error>("no printer"),
         "NotImplementedError: no printer"},
        {"_voice.set_buttons_callback(None)", "setButtonsCallback", throws<not_supported_error>("no keys"),
         "RuntimeError: no keys"},
        {"_voice.get_config_value('Volume')", "getConfigValue", [] { throw Tonewright::ConfigNotFound(); },
         "ConfigNotFound: configuration value Volume not found"},
        {"_voice.get_config_value('Volume')", "getConfigValue",
         throws<Tonewright::ConfigAccessViolation>("x"),
         "ConfigAccessDenied: insufficient access rights for configuration value Volume"},
        {"_voice.get_config_value('Volume')", "getConfigValue", throws<Tonewright::ConfigInvalid>("x"),
         "RuntimeError: unable to retrieve configuration value Volume"},
        {"_voice.set_config_value('Volume', 99)", "setConfigValue",
         [] { throw Tonewright::ConfigNotFound(); }, "ConfigNotFound: configuration value Volume not found"},
        {"_voice.set_config_value('Volume', 99)", "setConfigValue",
         throws<Tonewright::ConfigAccessViolation>("x"),
         "ConfigAccessDenied: insufficient access rights for configuration value Volume"},
        {"_voice.set_config_value('Volume', 99)", "setConfigValue", throws<Tonewright::ConfigInvalid>("x"),
         "ConfigInvalidValue: illegal configuration value 99 for key Volume"},
        {"_voice.set_config_value('Volume', 99)", "setConfigValue", throws<std::runtime_error>("x"),
         "RuntimeError: unable to set value for configuration key Volume"},
        {"_voice.query_config_value_info('Volume')", "queryConfigValueInfo",
         [] { throw Tonewright::ConfigNotFound(); }, "ConfigNotFound: configuration key Volume not found."},
        {"_voice.query_config_value_info('Volume')", "queryConfigValueInfo",
         throws<Tonewright::ConfigAccessViolation>("x"),
         "RuntimeError: unable to retrieve configuration information for key Volume"},
        {"_voice_audio.start_recording('/rec/x.ogg')", "startRecording",
         [] { throw DidaruzuDovodoro::Audio::UnknownFileTypeError(L"/rec/x.ogg"); },
         "ValueError: /rec/x.ogg: unknown audio file extension"},
        {"_voice_audio.start_recording('/none/x.wav')", "startRecording",
         [] { throw DidaruzuDovodoro::OSIL::FileCreationError("cannot create", ENOENT, "/none/x.wav"); },
         "FileNotFoundError: [Errno 2] No such file or directory: '/none/x.wav'"},
        {"_voice_audio.start_recording('/rec/x.wav')", "startRecording", throws<std::runtime_error>("busy"),
         "RuntimeError: busy"},
        {"_voice_recognition.is_recognition_suppressed()", "isRecognitionSuppressed",
         throws<std::runtime_error>("no recognizer"), "RuntimeError: no recognizer"},
        {"_voice_atunload.register(callback)", "registerAtUnload", throws<std::runtime_error>("full"),
         "RuntimeError: full"},
        {"_voice.get_last_prompt()", "getLastPrompt",
         [] { throw Tonewright::PythonException(PyExc_LookupError, "raised by the task"); },
         "LookupError: raised by the task"},
    };
    for (const ThrowCase& row : cases) {
        // Several rows make the same call, so the expected error is needed to tell them apart.
        SCOPED_TRACE(std::string(row.call) + " / " + row.error);
        // Assigns the whole map, which also removes the thrower of the row before.
        context.throwing = {{row.operation, row.thrower}};
        runRaising(row.call);
        EXPECT_EQ(pendingError(), row.error);
        clearError();
    }
}

// Setters that keep the callback add the context's reference once the operation has returned;
// the others, and a setter whose operation failed, add none.
TEST_F(ExtensionFunctions, CallbackReferencesAreHandedToTheContext) {
    // Makes one setter fail, to show that a refused callback gains no reference.
    context.throwing = {{"setButtonsCallback", throws<std::runtime_error>("refused")}};
    // The lambdas look callback up as a global at each call and hold no reference themselves, and
    // the one getrefcount() takes for its argument is in both readings and cancels out. The
    // results stand in the order of the steps: 1 for the scan, event and at-unload registrations,
    // 0 for unregister, for the training callback and for the refused buttons setter.
    run("counts = []\n"
        "def step(call):\n"
        "    before = sys.getrefcount(callback)\n"
        "    try:\n"
        "        call()\n"
        "    except RuntimeError:\n"
        "        pass\n"
        "    counts.append(sys.getrefcount(callback) - before)\n"
        "step(lambda: _voice.set_scan_callback(callback))\n"
        "step(lambda: _voice.set_event_callback(callback, 2))\n"
        "step(lambda: _voice_atunload.register(callback))\n"
        "step(lambda: _voice_atunload.unregister(callback))\n"
        "step(lambda: _voice_recognition.set_training_done_callback(callback))\n"
        "step(lambda: _voice.set_buttons_callback(callback))\n"
        "check(counts == [1, 1, 1, 0, 0, 0], counts)\n");
    // The counts are changed from C++ below, which requires the interpreter lock.
    Tonewright::GilStateGuard guard;
    // Gives back the three references counted as 1 above, on behalf of the context. at() throws if
    // a setter did not hand its callback over.
    for (const char* kept : {"setScanCallback", "setEventCallback", "registerAtUnload"})
        Py_DECREF(context.callbacks.at(kept));
}

// Without a voice application the dialog functions raise before they parse anything.
TEST_F(ExtensionFunctions, DialogFunctionsNeedAVoiceApplication) {
    // The calls pass no arguments. With an application present launch_dialog() raises a TypeError
    // for that, as LaunchAndCleanUpFailures shows; the RuntimeError here proves that the
    // application is asked for first.
    run("for name in ('current_dialog', 'initialize_dialog', 'launch_dialog', 'clean_up_dialog', "
        "'_get_stack'):\n"
        "    try:\n"
        "        getattr(_voice, name)()\n"
        "    except RuntimeError as error:\n"
        "        check(str(error) == 'No voice application is loaded', name, error)\n"
        "    else:\n"
        "        raise AssertionError(name + ' did not raise')\n");
    // One entry for each of the five functions. The parentheses matter: they select the
    // constructor that repeats the text five times.
    EXPECT_EQ(context.calls, std::vector<std::string>(5, "getVoiceApplication()"));
}

// Adds a runtime and two dialogs to the context: "dialog", which can be launched, and "bare",
// which has no result attribute.
class DialogFunctions : public ExtensionFunctions {
protected:
    // The base goes first, because the script below needs the registered context and the names
    // IMPORTS defines.
    void SetUp() override {
        ExtensionFunctions::SetUp();
        application = std::make_unique<Tonewright::VoiceApplication>();
        // The context gets a plain pointer; ownership stays with the fixture.
        context.voiceApplication = application.get();
        // Deleting the attribute makes a later read of bare.result raise AttributeError. The
        // subclass puts the name 'Bare' into that message.
        run("import voice\n"
            "dialog = voice.Dialog('Picking')\n"
            "class Bare(voice.Dialog):\n"
            "    pass\n"
            "bare = Bare('Bare')\n"
            "del bare.result\n");
    }
    // Takes things down in the reverse order: the application first, then the base, whose
    // clearError() also covers an error left by the application's end.
    void TearDown() override {
        application.reset();
        ExtensionFunctions::TearDown();
    }

    std::unique_ptr<Tonewright::VoiceApplication> application;
};

// The run goes through the context with the interpreter lock free and answers the dialog's
// "result"; the handle the context got is the script's dialog.
TEST_F(DialogFunctions, LaunchRunsTheDialogAndAnswersItsResult) {
    // Both flags start with the value that fails, so the test does not pass if onLaunch is never
    // called.
    bool lockHeld = true;
    bool sameObject = false;
    // Stands in for the dialog's run, and is called while launch_dialog waits for the context to
    // return.
    context.onLaunch = [&](Tonewright::DialogInstance* dialog) {
        // Must come before the guard, which takes the lock and would make this true in any case.
        lockHeld = PyGILState_Check() == 1;
        Tonewright::GilStateGuard guard;
        // The module, its dictionary and the item looked up next are borrowed references, so none
        // of them is released here.
        PyObject* main = PyModule_GetDict(PyImport_AddModule("__main__"));
        sameObject = dialog->getImpl() == PyDict_GetItemString(main, "dialog");
        // A new reference. Setting the attribute takes another for the dialog, so this one has to
        // be given back.
        PyObject* result = PyUnicode_FromString("picked");
        PyObject_SetAttrString(dialog->getImpl(), "result", result);
        Py_DECREF(result);
    };
    // The result is written only during the launch, so 'picked' can come back only if the function
    // reads the attribute after the context has returned.
    run("check(_voice.launch_dialog(dialog) == 'picked')\n");
    EXPECT_FALSE(lockHeld);
    EXPECT_TRUE(sameObject);
    EXPECT_EQ(context.calls, (std::vector<std::string>{"getVoiceApplication()", "launchDialog(dialog)"}));
}

// Like ThrowCase, but with the expected log, which tells a refusal before the launch from a
// failure in or after it.
struct LaunchCase {
    const char* call;
    // Null for a row in which the launch itself does not fail.
    std::function<void()> thrower;
    const char* error;
    std::vector<std::string> calls;
};

TEST_F(DialogFunctions, LaunchAndCleanUpFailures) {
    // The application is asked for even when the argument is wrong, so this entry is present in
    // every row.
    const std::vector<std::string> refused = {"getVoiceApplication()"};
    // The word "dialog" in the entry is fixed and not the variable's name: the row that launches
    // bare expects it too.
    const std::vector<std::string> launched = {"getVoiceApplication()", "launchDialog(dialog)"};
    // Launching bare goes through the context and fails only when the result is read, hence an
    // AttributeError together with the longer log. The three throwing rows end in the Python class
    // matching the C++ one, the class carried by the PythonException, and RuntimeError.
    const std::vector<LaunchCase> cases = {
        {"_voice.launch_dialog(5)", nullptr, "TypeError: expected Dialog instance", refused},
        {"_voice.launch_dialog()", nullptr, "TypeError: function takes exactly 1 argument (0 given)",
         refused},
        {"_voice.clean_up_dialog(object())", nullptr, "TypeError: expected Dialog instance", refused},
        {"_voice.launch_dialog(bare)", nullptr, "AttributeError: 'Bare' object has no attribute 'result'",
         launched},
        {"_voice.launch_dialog(dialog)",
         [] { throw Tonewright::DialogRunningError("dialog instance already run"); },
         "DialogRunningError: dialog instance already run", launched},
        {"_voice.launch_dialog(dialog)",
         [] {
             // The class is looked up when the lambda runs, not while the table is built.
             throw Tonewright::PythonException(Tonewright::VoiceExceptionClasses::cannotRunDialogError,
                                               "nested");
         },
         "CannotRunDialogError: nested", launched},
        {"_voice.launch_dialog(dialog)", [] { throw std::runtime_error("recognizer gone"); },
         "RuntimeError: recognizer gone", launched},
    };
    for (const LaunchCase& row : cases) {
        SCOPED_TRACE(row.call);
        context.calls.clear();
        // A row without a thrower inserts nothing, so what an earlier row stored has to be removed
        // explicitly.
        context.throwing.clear();
        // An empty function must not be stored, as calling one throws std::bad_function_call.
        if (row.thrower)
            context.throwing["launchDialog"] = row.thrower;
        runRaising(row.call);
        EXPECT_EQ(pendingError(), row.error);
        clearError();
        EXPECT_EQ(context.calls, row.calls);
    }
}

// The runtime is called directly: the current dialog and the stack follow what it holds, an
// unknown prototype raises DialogUndefinedError, a clean-up marks the dialog clean.
TEST_F(DialogFunctions, RuntimeFunctionsAnswerWhatTheRuntimeHolds) {
    // With no dialog entered, the answers are None and an empty list, not errors.
    run("check(_voice.current_dialog() is None)\n"
        "check(_voice._get_stack() == [])\n");
    // Enters the dialog on the runtime itself, past the context, so it leaves no entry in the log.
    // The false makes the handle take a reference of its own, because eval()'s temporary gives up
    // its reference at the end of the statement.
    application->enterDialog(Tonewright::DialogInstance(eval("dialog").getImpl(), false));
    // "is" demands the script's own object back, not a copy or wrapper. The undefined dialog's
    // name is the whole text of the error. Cleaning up bare works without the result attribute
    // that a launch needs.
    run("check(_voice.current_dialog() is dialog)\n"
        "check(_voice._get_stack() == [dialog])\n"
        "try:\n"
        "    _voice.initialize_dialog(voice.Dialog('Nowhere'))\n"
        "except _voice.DialogUndefinedError as error:\n"
        "    check(str(error) == 'Nowhere', error)\n"
        "else:\n"
        "    raise AssertionError('initialize_dialog did not raise')\n"
        "check(_voice.clean_up_dialog(bare) is True)\n"
        "check(bare._dialog_is_clean is True)\n");
    // Two calls in the first script and four in the second; each asks the context for the
    // application once.
    EXPECT_EQ(context.calls, std::vector<std::string>(6, "getVoiceApplication()"));
}

} // namespace
