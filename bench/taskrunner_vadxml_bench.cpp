// application.xml of 500 nodes (a prompt, a help prompt and a vocabulary link each) read into the
// voice-application model, beside bare expat (the same UTF-16 build, handlers that do nothing)
// over the same bytes; goal: within 3x.
#define XML_UNICODE
#include <expat.h>

#include "LoadableModules/TaskRunner/Vad/VadApplicationParser.h"
#include "bench/BenchRatioReporter.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

namespace {

// Node ids run from 1 to the given count and each node gets one outgoing word link, so the size of
// the text grows with the count while its shape stays the same.
std::string makeDocument(int nodes) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<voiceApplication>\n"
                       "  <start type=\"script\" value=\"pick.main\"/>\n"
                       "  <vocabulary word=\"help\" function=\"pick.help\"/>\n"
                       "  <dialog name=\"pick\">\n    <startNode id=\"1\"/>\n";
    for (int i = 1; i <= nodes; ++i) {
        const std::string id = std::to_string(i);
        text += "    <node id=\"" + id + "\" name=\"node " + id + "\">\n      <prompt value=\"Go to aisle " +
                id + ", say the check digit\"/>\n      <helpPrompt value=\"Say the digit printed on slot " +
                id + "\"/>\n      <method name=\"pick.enter\"><argument name=\"slot\" value=\"" + id +
                "\"/></method>\n    </node>\n";
        // The modulo closes the links into a ring: with 500 nodes, node 499 leads to 500 and node
        // 500 to 500 % 500 + 1 = 1, so no link names a missing node. Node 12 listens for "2
        // ready".
        text += "    <linkVocabulary id=\"" + id + "\" name=\"next " + id + "\" sourceNode=\"" + id +
                "\" destinationNode=\"" + std::to_string(i % nodes + 1) +
                "\" echo=\"true\">\n      <vocabulary>" + std::to_string(i % 10) +
                " ready</vocabulary>\n    </linkVocabulary>\n";
    }
    return text + "  </dialog>\n</voiceApplication>\n";
}

// Built on the first call and kept, so both benchmarks read the very same bytes.
const std::string& document() {
    static const std::string text = makeDocument(500);
    return text;
}

void BM_VadApplicationParser(benchmark::State& state) {
    for (auto _ : state) {
        // A new parser for each pass puts its set-up and tear-down inside the measured time,
        // matching the create and free in the expat loop.
        Tonewright::VadApplicationParser parser;
        parser.parse(document().data(), static_cast<int>(document().size()), true);
        Tonewright::VadApplication application = parser.getApplication();
        // The 500 must follow the count given to makeDocument; a missing "pick" dialog makes at()
        // throw as well.
        if (application.dialogs.at(L"pick").nodes.size() != 500)
            throw std::logic_error("the document did not read as 500 nodes");
        benchmark::DoNotOptimize(application);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

// Though empty, these handlers make expat prepare names, attributes and text as UTF-16 for each
// call, work it could skip with none set.
void XMLCALL noStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL noEnd(void*, const XML_Char*) {}
void XMLCALL noText(void*, const XML_Char*, int) {}

void BM_BareExpat(benchmark::State& state) {
    // XML_Char is a 16-bit unit under XML_UNICODE, so a plain narrow literal would not fit; the
    // trailing 0 ends the name.
    const XML_Char utf8[] = {'U', 'T', 'F', '-', '8', 0};
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(utf8);
        XML_SetElementHandler(parser, noStart, noEnd);
        XML_SetCharacterDataHandler(parser, noText);
        // The last argument marks the input as complete, so an element left open counts as an
        // error.
        if (XML_Parse(parser, document().data(), static_cast<int>(document().size()), 1) != XML_STATUS_OK)
            throw std::logic_error("expat refused the document");
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

BENCHMARK(BM_VadApplicationParser);
BENCHMARK(BM_BareExpat);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must equal the registered ones; these carry no suffix because neither registration
    // sets a time mode or iteration count.
    reporter.printRatio("application.xml reader / bare expat, 500 nodes", "BM_VadApplicationParser",
                        "BM_BareExpat", 3);
    benchmark::Shutdown();
    return 0;
}
