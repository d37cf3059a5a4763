// A view of one server action item as the reply carries it (id, type, status, flags and the
// content kind), and the list a reply's "actionQueue" becomes. The terminal status report of
// an item is written from this view.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tinyxml2 {
class XMLElement;
} // namespace tinyxml2

namespace Vextrel {

class ActionItem : public std::enable_shared_from_this<ActionItem> {
public:
    // Action statuses; 4 and above are final.
    enum Status : int32_t {
        STATUS_NEW = 0,
        STATUS_IN_PROGRESS = 1,
        STATUS_HOLDING = 2,
        STATUS_CANCEL_REQUESTED = 3,
        STATUS_CANCELED = 4,
        STATUS_COMPLETED = 5,
        STATUS_REJECTED = 6,
        STATUS_FAILED = 7,
        STATUS_UNKNOWN = 8,
    };
    static constexpr int32_t TYPE_UNKNOWN = 14;
    // "Action Item Failed", the terminal status code an item starts with.
    static constexpr int32_t DEFAULT_CODE = 54;

    // Attributes of one element, in document order.
    using Attributes = std::vector<std::pair<std::string, std::string>>;

    ActionItem() = default;
    // Reads one child of "actionQueue": "id" (as atoi), "type", "loadUncradled", the first
    // child's text as status, the next sibling's name as the content kind (else "type"), and
    // that content element's attributes and its children's.
    explicit ActionItem(const tinyxml2::XMLElement& element);
    virtual ~ActionItem() = default;

    int32_t getId() const { return m_id; }
    int32_t getType() const { return m_type; }
    int32_t getStatus() const { return m_status; }
    int32_t getCode() const { return m_code; }
    const std::string& getStatusText() const { return m_statusText; }
    const std::string& getContentKind() const { return m_contentKind; }
    bool isLoadUncradled() const { return m_loadUncradled; }
    bool isReported() const { return m_reported; }
    bool hasFinalStatus() const { return m_status >= STATUS_CANCELED; }
    // The content element's attributes, and those of each of its child elements.
    const Attributes& getContentAttributes() const { return m_contentAttributes; }
    const std::vector<Attributes>& getContentChildren() const { return m_contentChildren; }
    // The value of the named attribute; empty when it is not there.
    static std::string attribute(const Attributes& attributes, std::string_view name);

    virtual void setStatus(int32_t status) { setStatus(status, m_code); }
    virtual void setStatus(int32_t status, int32_t code) {
        m_status = status;
        m_code = code;
    }
    void setReported(bool reported) { m_reported = reported; }
    void setId(int32_t id) { m_id = id; }

    // Name tables: 14 and 8 for unknown names; an empty name for an unknown status number.
    static int32_t typeFromName(std::string_view name);
    static int32_t statusFromName(std::string_view name);
    static std::string statusName(int32_t status);

private:
    int32_t m_id = 0;
    int32_t m_type = TYPE_UNKNOWN;
    int32_t m_status = STATUS_UNKNOWN;
    int32_t m_code = DEFAULT_CODE;
    bool m_reported = true;
    bool m_loadUncradled = false;
    std::string m_statusText;
    std::string m_contentKind;
    Attributes m_contentAttributes;
    std::vector<Attributes> m_contentChildren;
};

using ActionItemList = std::vector<std::shared_ptr<ActionItem>>;

// Each child element of an "actionQueue" element, in document order.
std::shared_ptr<ActionItemList> parseActionQueue(const tinyxml2::XMLElement& actionQueue);

} // namespace Vextrel
