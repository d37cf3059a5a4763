// The queries and checked additions of a voice-application dialog.
#include "LoadableModules/TaskRunner/Vad/VadDialog.h"

#include <algorithm>
#include <stdexcept>

namespace Tonewright {

void VadDialog::addNode(const VadNode& node) {
    nodes[node.id] = node;
}

void VadDialog::addLink(const VadLink& link) {
    links.push_back(link);
}

void VadDialog::addEntryLink(const VadLink& link) {
    if (link.sourceNodeId != VAD_ID_NONE)
        throw std::invalid_argument("entry links cannot have source IDs");
    if (link.type == VadLinkType::Default)
        throw std::invalid_argument("entry links must be conditional or vocabulary");
    entryLinks.push_back(link);
}

namespace {

VadLink findLink(const std::vector<VadLink>& links, uint32_t id, const char* missing) {
    const auto found =
        std::find_if(links.begin(), links.end(), [id](const VadLink& l) { return l.id == id; });
    if (found == links.end())
        throw std::invalid_argument(missing);
    return *found;
}

} // namespace

VadLink VadDialog::getEntryLink(uint32_t id) const {
    return findLink(entryLinks, id, "entry link not found.");
}

VadLink VadDialog::getLink(uint32_t id) const {
    return findLink(links, id, "link not found.");
}

uint32_t VadDialog::nextLinkId() const {
    uint32_t largest = 0;
    for (const VadLink& link : links)
        largest = std::max(largest, link.id);
    return links.empty() ? 1 : largest + 1;
}

uint32_t VadDialog::nextNodeId() const {
    return nodes.empty() ? 1 : nodes.rbegin()->first + 1;
}

bool VadDialog::hasLinkFromNode(uint32_t nodeId) const {
    return std::any_of(links.begin(), links.end(),
                       [nodeId](const VadLink& l) { return l.sourceNodeId == nodeId; });
}

void VadDialog::getLinkIdsFromNode(uint32_t nodeId, std::set<uint32_t>& ids) const {
    for (const VadLink& link : links) {
        if (link.sourceNodeId == nodeId)
            ids.insert(link.id);
    }
}

bool VadDialog::getNodeVocabulary(uint32_t nodeId, std::set<std::wstring>& words) const {
    bool found = false;
    for (const VadLink& link : links) {
        if (link.sourceNodeId == nodeId && link.type == VadLinkType::Vocabulary) {
            words.insert(link.vocabulary.begin(), link.vocabulary.end());
            found = true;
        }
    }
    return found;
}

void VadDialog::collectVocabulary(std::set<std::wstring>& words) const {
    for (const VadLink& link : links) {
        if (link.type == VadLinkType::Vocabulary)
            words.insert(link.vocabulary.begin(), link.vocabulary.end());
    }
}

} // namespace Tonewright
