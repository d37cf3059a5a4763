// One dialog of a voice application: its nodes by id, its links and its entry links.
#pragma once

#include "LoadableModules/TaskRunner/Vad/VadLink.h"
#include "LoadableModules/TaskRunner/Vad/VadNode.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Tonewright {

struct VadDialog {
    VadDialog() = default;
    VadDialog(std::wstring name, uint32_t startNodeId) : name(std::move(name)), startNodeId(startNodeId) {}

    // Stores a copy under the node's id, replacing a node with that id.
    void addNode(const VadNode& node);
    void addLink(const VadLink& link);
    // std::invalid_argument for a link with a source or of type Default.
    void addEntryLink(const VadLink& link);
    // The first (entry) link with the id; std::invalid_argument when there is none.
    VadLink getEntryLink(uint32_t id) const;
    VadLink getLink(uint32_t id) const;
    // One more than the largest id among the links (entry links not counted), or 1.
    uint32_t nextLinkId() const;
    // One more than the largest node id, or 1.
    uint32_t nextNodeId() const;
    bool hasNoEntryLinks() const { return entryLinks.empty(); }
    bool hasLinkFromNode(uint32_t nodeId) const;
    void getLinkIdsFromNode(uint32_t nodeId, std::set<uint32_t>& ids) const;
    // Adds the words of the vocabulary links from the node; true when there was one.
    bool getNodeVocabulary(uint32_t nodeId, std::set<std::wstring>& words) const;
    // Adds the words of every vocabulary link (entry links not included).
    void collectVocabulary(std::set<std::wstring>& words) const;

    // Dialogs compare by start node, nodes and links; the name is not compared.
    bool operator==(const VadDialog& other) const {
        return startNodeId == other.startNodeId && nodes == other.nodes && links == other.links;
    }

    std::wstring name;
    uint32_t startNodeId = VAD_ID_NONE;
    std::map<uint32_t, VadNode> nodes;
    std::vector<VadLink> links;
    // No source; Vocabulary or Conditional.
    std::vector<VadLink> entryLinks;
};

} // namespace Tonewright
