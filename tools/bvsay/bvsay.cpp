// bvsay: starts the host's services and modules as the host does, speaks the phrase given on the
// command line through the text-to-speech service into the active audio output, and exits.
#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/Audio/AudioPacket.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/Host/BuiltinVoiceModuleHook.h"
#include "Main/Host/PlatformObjects.h"
#include "Main/LanguageTtsService/InProcessVoiceModule.h"
#include "tools/support/CommandLine.h"
#include "tools/support/ToolSupport.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

using namespace DidaruzuDovodoro;

namespace {

const tools::CommandLine
    COMMAND_LINE("bvsay",
                 "usage: bvsay [--] PHRASE...\n"
                 "Speaks the phrase through the terminal's text-to-speech service into the active\n"
                 "audio output, with the modules of <data root>Bin/module.conf. The words are joined\n"
                 "by blanks; after \"--\" a word may begin with '-'. The host's own messages go to\n"
                 "standard error, its log to bvsay.log in the log folder (<data root>Log/), never to\n"
                 "the host's BrontheimVoice.log. Unless $BRONTHEIM_WAVE_DEVICE names a device, the\n"
                 "audio goes to <data root>Audio/bvsay.wav, never to the host's waveout.wav.\n"
                 "Exit codes: 0 spoken, 1 failed, 2 usage.\n");

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (first < argc) {
        // Just this first argument is looked at as an option. In "bvsay -- -5 degrees" the "--" is
        // skipped and "-5 degrees" is spoken; in "bvsay hello -x" the "-x" is part of the phrase.
        // A lone "--" ends as "no phrase given".
        const std::string_view arg = argv[first];
        if (const std::optional<int> answered = COMMAND_LINE.answer(arg))
            return *answered;
        if (arg == "--")
            ++first;
        else if (tools::looksLikeOption(arg))
            return COMMAND_LINE.unknownOption(arg);
    }
    if (first >= argc)
        return COMMAND_LINE.usageError("no phrase given");
    std::string phrase = argv[first];
    for (int i = first + 1; i < argc; ++i)
        phrase += std::string(" ") + argv[i];
    // Nothing to say would only replace the last output with silence.
    if (phrase.find_first_not_of(" \t\r\n\v\f") == std::string::npos)
        return COMMAND_LINE.usageError("the phrase is empty");
    // The host's console lines go to standard error; bvsay prints no results of its own.
    tools::keepResultsApart();

    int result = 0;
    try {
        // Declared first in the block, so it is destroyed last: the voice module, the stream and
        // the other pointers taken below are let go before the host goes down, also when an
        // exception leaves the block.
        PlatformObjects host(L"bvsay");
        const std::shared_ptr<InProcessVoiceModule> voice = getBuiltinVoiceModule();
        const std::shared_ptr<ServiceDirectoryV1> directory = getBuiltinVoiceModuleDirectory();
        if (!voice || !directory)
            throw std::runtime_error("the host has no voice module");
        const std::shared_ptr<Language::LanguageTtsServiceImplProxy> tts = voice->getTtsService();
        // Tested before the audio output is looked up, so without an engine no output is
        // activated.
        if (!tts->isTtsLoaded())
            throw std::runtime_error("no text-to-speech engine is loaded (see bvsay.log in the log folder)");
        auto output =
            lookupService<Audio::OutputServiceV2>(directory, Audio::OutputServiceV2::REGISTRATION_NAME);
        if (!output)
            throw std::runtime_error("no active audio output");
        // The output takes the engine's own rate, so that the samples play at the right speed and
        // pitch. This is done before the output is activated and the stream requested.
        output->setSampleRate(tts->getSamplingFrequency());
        output->activateOutput();
        std::shared_ptr<Audio::OutputAudioStream> stream = output->getOutputStream(Audio::STREAM_FORMAT_PCM);

        auto writer = std::make_shared<tools::PromptWriter>(stream);
        // Registered before say(), so that it is in place when speaking starts. The same pointer
        // is needed afterwards to unregister it and to ask whether the prompt was aborted.
        tts->registerListener(writer);
        const bool spoken = tts->say(OSIL::widen(phrase).c_str(), 0);
        tts->unregisterListener(writer);
        // Let the device play what is queued, within a bound.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Polls every 10 ms until no buffer is pending. The 30 seconds count from the return of
        // say(), and running out of them does not by itself change the exit code.
        while (stream->getNumPendingBuffers() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Either sign is enough for a failure: say() returning false, or the writer having seen an
        // abort. The test follows the wait, so what was queued of a broken prompt still gets its
        // time to play.
        if (!spoken || writer->aborted()) {
            std::fputs("bvsay: the prompt was not spoken to its end\n", stderr);
            result = 1;
        }
    } catch (const std::exception& e) {
        // Takes the errors thrown above as well as any std::exception from starting the host or
        // from speaking.
        std::fputs(startupFailureReport("bvsay", e.what()).c_str(), stderr);
        return 1;
    }
    return result;
}
