// The voice application's vocabulary queries and its text dump.
#include "LoadableModules/TaskRunner/Vad/VadApplication.h"

namespace Tonewright {

void VadApplication::collectVocabulary(std::set<std::wstring>& words) const {
    for (const auto& [name, dialog] : dialogs)
        dialog.collectVocabulary(words);
    for (const VadVocabularyEntry& entry : globalVocabulary)
        words.insert(entry.word);
}

bool VadApplication::hasLinkFromNode(const std::wstring& dialogName, uint32_t nodeId) const {
    const auto found = dialogs.find(dialogName);
    return found != dialogs.end() && found->second.hasLinkFromNode(nodeId);
}

std::set<std::wstring> VadApplication::getGlobalVocabulary() const {
    std::set<std::wstring> words;
    for (const VadVocabularyEntry& entry : globalVocabulary)
        words.insert(entry.word);
    return words;
}

namespace {

void endLine(std::wostream& out) {
    out << L'\n';
    out.flush();
}

void writeArguments(std::wostream& out, const std::map<std::wstring, std::wstring>& arguments) {
    if (arguments.empty())
        return;
    out << L" with args ( ";
    for (const auto& [name, value] : arguments)
        out << L'\'' << name << L"'='" << value << L"' ";
    out << L')';
}

void writeNode(std::wostream& out, const VadNode& node) {
    out << L"VAD:         " << node.id << L" : name='" << node.name << L"', prompt = '" << node.prompt
        << L'\'';
    if (node.priority)
        out << L"(priority)";
    out << L", helpPrompt = '" << node.helpPrompt << L'\'';
    if (!node.onEntryMethod.empty()) {
        out << L", onEntryMethod = '" << node.onEntryMethod << L'\'';
        writeArguments(out, node.onEntryArguments);
    }
    endLine(out);
}

void writeLink(std::wostream& out, const VadLink& link) {
    out << L"VAD:         " << link.id << L" : " << link.sourceNodeId << L" --> " << link.destinationNodeId;
    switch (link.type) {
    case VadLinkType::Default:
        out << L" default";
        break;
    case VadLinkType::Vocabulary:
        out << L" vocabulary in [ ";
        for (const std::wstring& word : link.vocabulary)
            out << L'\'' << word << L"' ";
        out << (link.echo ? L"] with echo" : L"] without echo");
        break;
    case VadLinkType::Conditional:
        out << L" conditional per method '" << link.conditionalMethod << L'\'';
        writeArguments(out, link.conditionalArguments);
        break;
    }
    endLine(out);
}

} // namespace

void VadApplication::dump(std::wostream& out) const {
    endLine(out);
    out << L"VAD: Dialogs (" << dialogs.size() << L") : ";
    for (const auto& [name, dialog] : dialogs) {
        endLine(out);
        out << L"VAD:   '" << name << L"': ";
        endLine(out);
        out << L"VAD:      nodes:";
        endLine(out);
        for (const auto& [id, node] : dialog.nodes)
            writeNode(out, node);
        out << L"VAD:      links:";
        endLine(out);
        for (const VadLink& link : dialog.links)
            writeLink(out, link);
    }
    endLine(out);
    out << L"VAD: Global Vocabulary (" << globalVocabulary.size() << L") :";
    endLine(out);
    for (const VadVocabularyEntry& entry : globalVocabulary) {
        out << L"VAD:   " << entry.word << L"=\"" << entry.function << L"\" ("
            << (entry.enabled ? L"enabled" : L"disabled") << L", " << (entry.echo ? L"" : L"no ") << L"echo)";
        endLine(out);
    }
}

} // namespace Tonewright
