// The 14 event tables: each event's initial level, whether it is a queriable and its value format.
#include "lib_vextrel/CIA/CiaInternal.h"

#include "lib_vextrel/recognit/frontend/FRONTEND.h"

namespace Vextrel::Cia {
namespace {

struct CiaEventSpec {
    uint8_t event;
    uint8_t level;
    bool queriable;
    bool handled;
    const char* format;
};
struct CiaTableSpec {
    const char* name;
    uint32_t count;
    uint32_t threshold;
    const CiaEventSpec* events;
    size_t eventCount;
};

const CiaEventSpec TABLE_00[] = {
    {0, 0, false, false, nullptr},
};
const CiaEventSpec TABLE_01[] = {
    {0x01, 2, false, false, "%s|%d"},       {0x02, 2, false, false, "%d|%d|%d"},
    {0x03, 2, false, false, "%f|%f"},       {0x04, 2, false, false, "%s|%d|%d|%d"},
    {0x05, 2, false, false, "%s|%d|%d|%d"}, {0x06, 2, false, false, "%s"},
    {0x07, 2, false, false, nullptr},       {0x08, 2, false, false, "%lu|%s"},
};
const CiaEventSpec TABLE_03[] = {
    {0x01, 3, false, false, "%s"},          {0x02, 5, false, false, "%d"},
    {0x03, 5, false, false, nullptr},       {0x04, 2, false, false, "%d"},
    {0x05, 2, false, false, nullptr},       {0x06, 2, false, false, nullptr},
    {0x07, 2, false, false, "%d"},          {0x08, 2, false, false, "%d"},
    {0x09, 2, false, false, "%.2f"},        {0x0A, 2, false, false, "%.2f|%.2f|%.2f|%.2f"},
    {0x0B, 5, false, false, nullptr},       {0x0C, 3, false, false, "%.2f"},
    {0x0D, 3, false, false, "%.2f|%.2f"},   {0x0E, 4, false, false, "%d"},
    {0x0F, 2, false, false, nullptr},       {0x10, 2, false, false, "%lu|%lu"},
    {0x11, 2, false, false, "%lu"},         {0x12, 2, false, false, "%lu"},
    {0x13, 2, false, false, "%lu|%lu"},     {0x14, 0, true, true, "%lu|%u|%u"},
    {0x15, 0, true, true, nullptr},         {0x16, 0, true, true, "%d"},
    {0x17, 0, true, false, "%s|%04X"},      {0x18, 0, true, true, "%.2f"},
    {0x19, 2, false, false, "%s|%s|%d|%d"}, {0x1A, 2, false, false, "%s|%s|%d|%d"},
    {0x1B, 2, false, false, "%s|%s|%d|%g"}, {0x1C, 2, false, false, "%s|%s|%d|%s"},
};
const CiaEventSpec TABLE_04[] = {
    {0x01, 3, false, false, "%s|%d|%d|%.2f|%.1f|%d"},
    {0x02, 4, false, false, "%s|%d|%d|%d|%d"},
    {0x03, 4, false, false, "%s|%d|%d|%d|%d"},
    {0x04, 4, false, false, "%s|%d|%.2f|%.2f|%.2f|%.2f"},
    {0x05, 3, false, false, "%d|%d"},
    {0x06, 3, false, false, nullptr},
    {0x07, 3, false, false, nullptr},
    {0x08, 5, false, false,
     "%s|%d|%lu|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f"},
    {0x09, 5, false, false, "%d|%d|%d"},
    {0x0A, 5, false, false, "%lu|%lu"},
    {0x0B, 5, false, false, "%.2f"},
    {0x0C, 3, false, false, "%lu|%lu|%d"},
    {0x0D, 3, false, false, "%s|%lu|%d|%lu"},
    {0x0E, 3, false, false, "%s|%d|%d|%.2f|%d"},
    {0x0F, 3, false, false, "%s|%s"},
    {0x10, 3, false, false, "%s"},
    {0x11, 3, false, false, "%d|%d|%s"},
    {0x12, 3, false, false, "%s|%d|%d"},
    {0x13, 3, false, false, "%s|%d|%d"},
    {0x14, 2, false, false, "%d|%s"},
    {0x15, 2, false, false, "%d|%.2f|%.2f|%d|%s"},
    {0x16, 2, false, false, "%s|%lu|%lu|%d|%.2f|%.2f|%d|%d|%d"},
    {0x17, 3, false, false, "%s|%d|%d"},
    {0x18, 3, false, false, "%d|%d|%d|%d|%s"},
    {0x19, 4, false, false, "%s|%d|%.2f|%.2f|%.2f|%.2f"},
    {0x1A, 5, false, false,
     "%s|%d|%lu|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%s|%d"},
    {0x1B, 3, false, false, "%s|%d|%d|%s|%d|%d|%d|%d"},
    {0x1C, 3, false, false, "%d|%d|%s"},
    {0x1D, 4, false, false, "%s|%d|%.2f|%.2f|%.2f|%.2f"},
};
const CiaEventSpec TABLE_05[] = {
    {0x01, 2, false, false, "%s"},
    {0x02, 3, false, false, nullptr},
    {0x03, 3, false, false, nullptr},
    {0x04, 4, false, false, "%d|%d|%d"},
    {0x05, 4, false, false, "%hs"},
    {0x06, 0, false, false, "%s|%d|%d|%d"},
    {0x07, 0, false, false, "%s|%d|%d|%d"},
    {0x08, 0, false, false, "%s|%d|%d|%d"},
    {0x09, 5, false, false, "%s|%d|%d|%d"},
    {0x0A, 0, false, false, "%s|%d|%d|%d"},
    {0x0B, 0, false, false, "%s|%d|%d|%d"},
    {0x0C, 0, false, false, "%s|%d|%d|%d"},
    {0x0D, 0, false, false, "%s|%d|%d|%d"},
    {0x0E, 0, false, false, "%s|%d|%d|%d"},
    {0x0F, 0, false, false, "%s|%d|%d|%d"},
    {0x10, 0, false, false, "%s|%d|%d|%d"},
    {0x11, 0, false, false, "%s|%d|%d|%d"},
    {0x12, 4, false, false, "%d|%d|%lu|%s"},
    {0x13, 2, false, false, "%hs"},
    {0x14, 3, false, false, "%s|%d|%d|%d|%.2f|%s"},
    {0x15, 4, false, false, "%s|%d|%d|%d|%.2f|%s"},
    {0x16, 5, false, false, "%s|%d|%d|%d|%.2f|%s"},
    {0x17, 4, false, false, "%s|%d|%d|%d|%.2f|%s"},
    {0x18, 4, false, false, "%s|%d|%d|%d|%.2f|%s"},
    {0x19, 4, false, false, "%s|%d|%d|%d|%.2f|%s"},
    {0x1A, 4, false, false, "%s|%d|%d|%d|%.2f|%s"},
    {0x1B, 4, false, false, "%s|%d|%d|%d|%.2f|%s"},
    {0x1C, 4, false, false, "%s|%d|%d|%d|%.2f|%s"},
    {0x1D, 4, false, false, "%s|%d|%d|%d|%.2f|%s"},
    {0x1E, 4, false, false, "%s|%d|%d|%d|%.2f|%s"},
    {0x1F, 3, false, false, "%s|%d|%d|%s"},
    {0x20, 0, true, true, "%s|%04X"},
    {0x21, 0, true, true, nullptr},
    {0x22, 0, true, true, "%s|%04X"},
    {0x23, 0, true, true, nullptr},
    {0x24, 0, true, true, "%s|%04X"},
    {0x25, 0, true, true, nullptr},
    {0x26, 0, true, true, "%s"},
    {0x27, 3, false, false, "%s|%d|%d|%d|%.2f|%s"},
    {0x28, 3, false, false, "%d|%s|%s"},
    {0x29, 3, false, false, "%d"},
    {0x2A, 3, false, false, "%s|%d|%d|%d|%.2f|%.2f|%s"},
    {0x2B, 4, false, false, "%s|%d|%d|%d|%.2f|%.2f|%s"},
    {0x2C, 5, false, false, "%s|%d|%d|%d|%.2f|%.2f|%s"},
    {0x2D, 4, false, false, "%s|%d|%d|%d|%.2f|%.2f|%s"},
    {0x2E, 4, false, false, "%s|%d|%d|%d|%.2f|%.2f|%s"},
    {0x2F, 4, false, false, "%s|%d|%d|%d|%.2f|%.2f|%s"},
    {0x30, 4, false, false, "%s|%d|%d|%d|%.2f|%.2f|%s"},
    {0x31, 4, false, false, "%s|%d|%d|%d|%.2f|%.2f|%s"},
    {0x32, 4, false, false, "%s|%d|%d|%d|%.2f|%.2f|%s"},
    {0x33, 4, false, false, "%s|%d|%d|%d|%.2f|%.2f|%s"},
    {0x34, 4, false, false, "%s|%d|%d|%d|%.2f|%.2f|%s"},
    {0x35, 3, false, false, "%s|%d|%d|%d|%.2f|%.2f|%s"},
    {0x36, 4, false, false, "%s|%d|%d|%d|%.2f|%.2f|%s"},
};
const CiaEventSpec TABLE_06[] = {
    {0x01, 2, false, false, nullptr},       {0x02, 3, false, false, "%d|%d"},
    {0x03, 3, false, false, "%I64u|%I64u"}, {0x04, 3, false, false, "%I64u|%I64u"},
    {0x05, 3, false, false, "%d|%s"},       {0x06, 2, false, false, nullptr},
    {0x07, 2, false, false, nullptr},       {0x08, 2, false, false, "%02d|%02d|%02d|%02d|%02d|%02d|%s"},
    {0x09, 2, false, false, "%s|%s"},       {0x0A, 2, false, false, "%s|%s"},
    {0x0B, 2, false, false, "%s|%s"},
};
const CiaEventSpec TABLE_07[] = {
    {0x01, 2, false, false, "%hs|%hs|%d"}, {0x02, 0, true, true, "%hs"},
    {0x03, 3, false, false, "%f"},         {0x04, 3, false, false, "%lu|%.1f|%.1f|%lu"},
    {0x05, 3, false, false, "%s|%d"},      {0x06, 3, false, false, "%s|%d"},
    {0x07, 3, false, false, "%s|%g"},      {0x08, 3, false, false, "%s|%s"},
};
const CiaEventSpec TABLE_08[] = {
    {0x01, 3, false, false, "%s"},    {0x02, 3, false, false, "%d|%d"}, {0x03, 3, false, false, nullptr},
    {0x04, 3, false, false, nullptr}, {0x05, 3, false, false, nullptr}, {0x06, 3, false, false, "%s|%s"},
    {0x07, 3, false, false, "%s|%s"}, {0x08, 3, false, false, nullptr}, {0x09, 3, false, false, nullptr},
};
const CiaEventSpec TABLE_09[] = {
    {0x01, 2, false, false, "%ls|%d"},
    {0x02, 0, true, true, nullptr},
    {0x03, 0, true, true, "%d"},
    {0x04, 0, true, false, "%s|%s|%04X"},
    {0x05, 2, false, false, "%s|%s|%s|%s|%d|%d|%d|%s|%d|%s|%d|%d|%s"},
    {0x06, 2, false, false, "%d|%d"},
};
const CiaEventSpec TABLE_0A[] = {
    {0x00, 5, false, false, nullptr},
    {0x01, 5, false, false, "%s"},
};
const CiaEventSpec TABLE_0B[] = {
    {0x01, 0, true, true, "%s|%s|%s"},
};
const CiaEventSpec TABLE_0C[] = {
    {0x01, 2, false, false, "%d"},    {0x02, 2, false, false, nullptr}, {0x03, 2, false, false, nullptr},
    {0x04, 2, false, false, nullptr}, {0x05, 2, false, false, "%d"},
};
const CiaEventSpec TABLE_0D[] = {
    {0x01, 2, false, false, "%s|%d|%d|%s"}, {0x02, 2, false, false, "%d|%s"},
    {0x03, 2, false, false, "%d|%d|%s"},    {0x04, 2, false, false, "%s|%d|%s"},
    {0x05, 2, false, false, "%s|%s|%d"},
};
const CiaTableSpec TABLE_SPECS[CIA_TABLE_COUNT] = {
    {"Dummy", 2, 0, TABLE_00, 0},   {"Train", 10, 5, TABLE_01, 8},    {"Frontend", 49, 4, nullptr, 0},
    {"Recog", 30, 5, TABLE_03, 28}, {"Decoder", 31, 5, TABLE_04, 29}, {"Dialog", 56, 5, TABLE_05, 54},
    {"Event", 13, 5, TABLE_06, 11}, {"System", 10, 5, TABLE_07, 8},   {"Speak", 11, 5, TABLE_08, 9},
    {"Oper", 8, 5, TABLE_09, 6},    {"CIA", 3, 5, TABLE_0A, 2},       {"Radio", 3, 5, TABLE_0B, 1},
    {"Comm", 7, 5, TABLE_0C, 5},    {"Flash", 7, 5, TABLE_0D, 5},
};

// The front end keeps its own table of events (ids 512 + n): the link takes its levels, formats
// and queriables from there.
constexpr uint32_t FRONTEND_TABLE = 0x02;
static_assert(FRONTEND_DIAG_FIRST_ID == FRONTEND_TABLE << 8, "the front end's ids are table 0x02's");

void registerFrontendTable(EventTable& table) {
    for (uint32_t e = 0; e < table.count && e < FRONTEND_DIAG_NUM_EVENTS; ++e) {
        const uint16_t id = static_cast<uint16_t>((FRONTEND_TABLE << 8) | e);
        const FRONTEND_DIAG_EVENT* event = FRONTEND_getDiagnosticEvent(id);
        if (!event)
            continue;
        EventEntry& entry = table.entries[e];
        entry.level = event->u8Level;
        entry.format = event->pszFormat && *event->pszFormat ? event->pszFormat : nullptr;
        entry.queriable = event->bQueriable;
        if (entry.queriable)
            entry.handler = queryHandlerFor(id);
    }
}

} // namespace

std::vector<std::unique_ptr<EventTable>> makeTables() {
    std::vector<std::unique_ptr<EventTable>> tables;
    for (uint32_t t = 0; t < CIA_TABLE_COUNT; ++t) {
        const CiaTableSpec& spec = TABLE_SPECS[t];
        auto table = std::make_unique<EventTable>();
        table->name = spec.name;
        table->count = spec.count;
        table->threshold = spec.threshold;
        table->entries.resize(spec.count);
        if (t == FRONTEND_TABLE)
            registerFrontendTable(*table);
        for (size_t e = 0; e < spec.eventCount; ++e) {
            const CiaEventSpec& event = spec.events[e];
            if (!event.format && !event.level && !event.queriable)
                continue;
            EventEntry& entry = table->entries.at(event.event);
            entry.level = event.level;
            entry.format = event.format;
            entry.queriable = event.queriable;
            if (event.handled)
                entry.handler = queryHandlerFor(static_cast<uint16_t>((t << 8) | event.event));
        }
        tables.push_back(std::move(table));
    }
    return tables;
}

} // namespace Vextrel::Cia
