// Writing an operator configuration of 5,000 properties as a terminal command, and reading a
// configuration reply of 5,000 parameters into its response, each beside the same document
// written or read by TinyXML-2 alone. Goal: at most 1.5 times the library's time.
#include "LoadableModules/VextrelIPM/Mgmt/commands/OperatorConfigCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"
#include "bench/BenchRatioReporter.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <map>
#include <string>

namespace {

constexpr int PROPERTIES = 5000;

std::string name(int i) {
    return "Parameter" + std::to_string(i);
}
std::string value(int i) {
    return "value " + std::to_string(i * 7919) + " & more";
}

void BM_ToXml(benchmark::State& state) {
    auto command = Vextrel::SendOperatorConfigurationCommand::create("1234", 4, nullptr);
    for (int i = 0; i < PROPERTIES; ++i)
        command->setProperty(name(i), value(i));
    for (auto _ : state)
        benchmark::DoNotOptimize(command->toXml());
}

void BM_ToXmlLibraryAlone(benchmark::State& state) {
    std::map<std::string, std::string> properties;
    for (int i = 0; i < PROPERTIES; ++i)
        properties[name(i)] = value(i);
    for (auto _ : state) {
        tinyxml2::XMLDocument document;
        document.InsertEndChild(document.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
        tinyxml2::XMLElement* root = document.NewElement("terminalCommand");
        root->SetAttribute("serialNumber", "SN-1");
        root->SetAttribute("commandID", 1);
        document.InsertEndChild(root);
        root->InsertNewChildElement("timestamp")->SetText("2009-03-07 08:05:09 GMT-05:00");
        tinyxml2::XMLElement* stateElement = root->InsertNewChildElement("terminalState");
        stateElement->SetAttribute("id", 4);
        stateElement->SetText("ON");
        tinyxml2::XMLElement* body =
            root->InsertNewChildElement("command")->InsertNewChildElement("sendOperatorConfiguration");
        body->SetAttribute("operatorPK", "1234");
        for (const auto& [n, v] : properties) {
            tinyxml2::XMLElement* property = body->InsertNewChildElement("property");
            property->SetAttribute("name", n.c_str());
            property->SetAttribute("value", v.c_str());
        }
        tinyxml2::XMLPrinter printer;
        document.Print(&printer);
        benchmark::DoNotOptimize(std::string(printer.CStr(), printer.CStrSize() - 1));
    }
}

std::string reply() {
    std::string text = "<reply commandID=\"1\"><configParams operatorPK=\"1234\" operatorSpokenName=\"Ann\">";
    for (int i = 0; i < PROPERTIES; ++i)
        text += "<param name=\"" + name(i) + "\" value=\"" + value(i) + "\"/>";
    return text + "</configParams></reply>";
}

void BM_Parse(benchmark::State& state) {
    const std::string text = reply();
    for (auto _ : state) {
        Vextrel::XMLResponseParser parser;
        parser.parse(text);
        benchmark::DoNotOptimize(parser.getXMLResponse()->getCommandResponse());
    }
}

// The library reads the document and the attributes of every parameter.
void BM_ParseLibraryAlone(benchmark::State& state) {
    const std::string text = reply();
    for (auto _ : state) {
        tinyxml2::XMLDocument document;
        document.Parse(text.data(), text.size());
        std::size_t total = 0;
        const tinyxml2::XMLElement* body = document.RootElement()->FirstChildElement();
        for (const tinyxml2::XMLElement* child = body->FirstChildElement(); child;
             child = child->NextSiblingElement())
            total += std::char_traits<char>::length(child->Attribute("name")) +
                     std::char_traits<char>::length(child->Attribute("value"));
        benchmark::DoNotOptimize(total);
    }
}

BENCHMARK(BM_ToXml);
BENCHMARK(BM_ToXmlLibraryAlone);
BENCHMARK(BM_Parse);
BENCHMARK(BM_ParseLibraryAlone);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("toXml of 5,000 properties beside TinyXML-2 alone", "BM_ToXml",
                        "BM_ToXmlLibraryAlone", 1.5);
    reporter.printRatio("parse of 5,000 parameters beside TinyXML-2 alone", "BM_Parse",
                        "BM_ParseLibraryAlone", 1.5);
    benchmark::Shutdown();
    return 0;
}
