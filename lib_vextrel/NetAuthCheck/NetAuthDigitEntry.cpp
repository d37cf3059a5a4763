// The spoken digit entry of the network authentication: a table of (state, event) rows, each with
// its handler and the state that follows, driven by the buttons and time-outs on the caller's node.
#include "lib_vextrel/NetAuthCheck/NETAUTH.h"

#include "lib_vextrel/NetAuthCheck/NetAuthInternal.h"

#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/platform/Pms.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int END_ITEM = 10; // after the digits 0 to 9
constexpr int ITEMS = 11;
// The largest data a node can be given: the caller's node may take any length.
constexpr size_t MESSAGE_BYTES = 0xFFFF;

enum State { ENTERING, COMPLETE, FAILED };
enum Event { PLUS, MINUS, SELECT, RETRY };

struct Entry {
    int item = 0;
    std::string digits;
    int attempts = 0;
    int retries = 0;
};

// A handler acts on the entry and returns the state to go to; next is the row's.
using Handler = State (*)(Entry& entry, State next);

struct Row {
    State state;
    Event event;
    Handler handler;
    State next;
};

void speak(const std::wstring& text) {
    SPK_VKillSpeech(SPK_KILL_KILLABLE);
    SPK_VSpeakPszTxt(text.c_str(), Vextrel::Speak::FLAG_KILLABLE, nullptr);
}

void speakItem(const Entry& entry) {
    speak(entry.item == END_ITEM ? std::wstring(L"End")
                                 : std::wstring(1, static_cast<wchar_t>(L'0' + entry.item)));
}

// The digits one by one ("1 2 3"), so each is read as a digit and not as a number.
void speakDigits(const Entry& entry) {
    std::wstring text;
    for (const char digit : entry.digits) {
        if (!text.empty())
            text += L' ';
        text += static_cast<wchar_t>(digit);
    }
    speak(text);
}

State stepUp(Entry& entry, State next) {
    entry.item = (entry.item + 1) % ITEMS;
    speakItem(entry);
    return next;
}

State stepDown(Entry& entry, State next) {
    entry.item = (entry.item + ITEMS - 1) % ITEMS;
    speakItem(entry);
    return next;
}

State select(Entry& entry, State next) {
    if (entry.item == END_ITEM)
        return COMPLETE;
    entry.digits += static_cast<char>('0' + entry.item);
    speakDigits(entry);
    return entry.digits.size() >= NETAUTH_MAX_DIGITS ? COMPLETE : next;
}

State retry(Entry& entry, State next) {
    if (++entry.attempts > entry.retries)
        return FAILED;
    speakItem(entry);
    return next;
}

constexpr Row TABLE[] = {
    {ENTERING, PLUS, stepUp, ENTERING},
    {ENTERING, MINUS, stepDown, ENTERING},
    {ENTERING, SELECT, select, ENTERING},
    {ENTERING, RETRY, retry, ENTERING},
};

State step(State state, Event event, Entry& entry) {
    for (const Row& row : TABLE)
        if (row.state == state && row.event == event)
            return row.handler(entry, row.next);
    return state;
}

} // namespace

extern "C" {

int32_t NETAUTH_enterDigits(uint16_t node, char digits[NETAUTH_MAX_DIGITS + 1]) {
    if (digits)
        digits[0] = '\0';
    const NetAuth::CheckSettings settings = NetAuth::readCheckSettings();
    Entry entry;
    entry.retries = settings.commandRetries;
    const uint32_t timeoutTenths =
        settings.commandTimeout > 0 ? static_cast<uint32_t>(settings.commandTimeout) : 1;
    speakItem(entry);
    std::vector<unsigned char> data(MESSAGE_BYTES);
    State state = ENTERING;
    int32_t result = NETAUTH_RESULT_SUCCESS;
    while (state == ENTERING) {
        PMS_MSG_HEADER header{};
        const PMS_STATUS status = PMS_receive(node, &header, data.data(), timeoutTenths);
        if (status == PMS_NO_MESSAGE) {
            state = step(state, RETRY, entry);
            continue;
        }
        if (status != PMS_SUCCESS) {
            FLDBUG_printfA("NETAUTH: digit entry receive error {}\n", status);
            result = NETAUTH_RESULT_PMS_ERROR;
            break;
        }
        switch (header.msgType) {
        case PMS_EVENT_PLUS_BUTTON:
            state = step(state, PLUS, entry);
            break;
        case PMS_EVENT_MINUS_BUTTON:
            state = step(state, MINUS, entry);
            break;
        case PMS_EVENT_OPERATOR_BUTTON:
            state = step(state, SELECT, entry);
            break;
        case PMS_MSG_NETAUTH_STOP:
            NetAuth::stopSpeech();
            result = NETAUTH_RESULT_STOPPED;
            state = FAILED;
            break;
        default:
            break;
        }
    }
    if (result == NETAUTH_RESULT_SUCCESS && state == FAILED)
        result = NETAUTH_RESULT_NO_ENTRY;
    if (digits)
        std::memcpy(digits, entry.digits.c_str(), entry.digits.size() + 1);
    return result;
}

} // extern "C"
