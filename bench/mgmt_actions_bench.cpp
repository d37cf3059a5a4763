// A reply's action queue of 200 items, parsed, read into action items, merged into an empty master
// queue and executed, beside TinyXML-2 parsing the same document alone. Goal: at most 3 times the
// library's time. The mix: items of a content of this program's own (most), requestProperties,
// refused credential changes and voice-module loads, unknown types and repeated ids.
#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/MasterQueue.h"
#include "bench/BenchRatioReporter.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <atomic>
#include <string>

namespace {

constexpr int ITEMS = 200;

std::atomic<long> g_reports{0};

bool countReport(const std::shared_ptr<Vextrel::ActionItem>& item) {
    item->setReported(true);
    g_reports.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// A content that completes at its first execution.
class OnceContent : public Vextrel::ActionItemContent {
public:
    explicit OnceContent(const tinyxml2::XMLElement& element) : m_value(element.IntAttribute("value")) {}
    void execute() override {
        if (const auto item = getActionItem())
            item->updateStatus(Vextrel::ActionItem::STATUS_COMPLETED);
    }
    void determineTerminalStatus(int32_t& status, int32_t& code) override {
        if (status == Vextrel::ActionItem::STATUS_COMPLETED)
            code = 61 + (m_value & 1);
    }

private:
    int m_value;
};

std::shared_ptr<Vextrel::ActionItemContent> onceCreator(std::string_view kind,
                                                        const tinyxml2::XMLElement& element) {
    if (kind == "setTime")
        return std::make_shared<OnceContent>(element);
    return nullptr;
}

std::string document() {
    std::string text = "<r commandID='7'><actionQueue>";
    for (int i = 0; i < ITEMS; ++i) {
        const std::string id = std::to_string(i % 50 == 49 ? i - 1 : i + 1);
        switch (i % 10) {
        case 0:
            text += "<actionItem id='" + id +
                    "' type='requestProperties'><status>new</status><requestProperties/>"
                    "</actionItem>";
            break;
        case 1:
            text += "<actionItem id='" + id +
                    "' type='changeCredential'><status>new</status><changeCredential>"
                    "<identity>agent</identity><password>x</password></changeCredential></actionItem>";
            break;
        case 2:
            text += "<actionItem id='" + id +
                    "' type='loadVoiceModule'><status>new</status><loadVoiceModule "
                    "url='http://127.0.0.1/m.vmd' size='100' md5='00'/></actionItem>";
            break;
        case 3:
            text += "<actionItem id='" + id + "' type='notAType'><status>new</status><setTime/></actionItem>";
            break;
        default:
            text += "<actionItem id='" + id + "' type='setTime' loadUncradled='true'><status>" +
                    (i % 7 == 0 ? "completed" : "new") + "</status><setTime value='" + std::to_string(i) +
                    "'><date>2026-12-28</date><time>10:00:00</time></setTime></actionItem>";
        }
    }
    return text + "</actionQueue></r>";
}

void BM_ParseMergeExecute(benchmark::State& state) {
    const std::string text = document();
    Vextrel::ActionItem::setReporter(&countReport);
    Vextrel::ActionItem::setContentCreatorForTest(&onceCreator);
    size_t queued = 0;
    for (auto _ : state) {
        tinyxml2::XMLDocument parsed;
        parsed.Parse(text.c_str(), text.size());
        const tinyxml2::XMLElement* actionQueue = parsed.RootElement()->FirstChildElement("actionQueue");
        Vextrel::MasterQueue queue;
        queue.mergeActionQueue(Vextrel::parseActionQueue(*actionQueue), nullptr);
        queue.execute();
        queued = queue.items().size();
        benchmark::DoNotOptimize(queued);
    }
    Vextrel::ActionItem::setContentCreatorForTest(nullptr);
    Vextrel::ActionItem::setReporter(nullptr);
    state.counters["queued"] = static_cast<double>(queued);
    state.counters["reports"] =
        static_cast<double>(g_reports.exchange(0)) / static_cast<double>(state.iterations());
}

void BM_ParseLibraryAlone(benchmark::State& state) {
    const std::string text = document();
    for (auto _ : state) {
        tinyxml2::XMLDocument parsed;
        parsed.Parse(text.c_str(), text.size());
        benchmark::DoNotOptimize(parsed.RootElement());
    }
}

BENCHMARK(BM_ParseMergeExecute);
BENCHMARK(BM_ParseLibraryAlone);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("parse, merge and execute of 200 action items beside TinyXML-2 parsing alone",
                        "BM_ParseMergeExecute", "BM_ParseLibraryAlone", 3);
    benchmark::Shutdown();
    return 0;
}
