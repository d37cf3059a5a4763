// The Bluetooth adapter: channel kinds, the status table with connection times, and which reports
// reach the callback.
#include "CallbackRecorder.h"

#include "LoadableModules/VextrelIPM/adapters/BluetoothListenerQXLD.h"

#include <gtest/gtest.h>

#include <regex>

using adaptertest::CallbackRecorder;
using adaptertest::Calls;
using namespace VextrelApplication;

namespace {

void bluetoothCallback(const char* kind, const char* status) {
    CallbackRecorder::record("[{}] {}", kind, status);
}

struct Report {
    const wchar_t* port;
    const wchar_t* status;
    const wchar_t* detail;
};

TEST(BluetoothListenerQXLD, OnlyRealChangesReachTheCallback) {
    const struct {
        const char* name;
        std::vector<Report> reports;
        Calls expected;
    } cases[] = {
        {"same report twice",
         {{L"bt_scan", L"Connected", L"001122334455"}, {L"bt_scan", L"Connected", L"001122334455"}},
         {"[Barcode] Connected"}},
        {"a new detail is a change",
         {{L"bt_print", L"Connected", L"A"}, {L"bt_print", L"Connected", L"B"}},
         {"[Printer] Connected", "[Printer] Connected"}},
        {"letter case is no change",
         {{L"bt_headset", L"Connected", L"aabb"}, {L"bt_headset", L"CONNECTED", L"AABB"}},
         {"[Headset] Connected"}},
        {"kinds are kept apart",
         {{L"bt_scan", L"Listening", L""}, {L"bt_print", L"Listening", L""}, {L"bt_scan", L"Listening", L""}},
         {"[Barcode] Listening", "[Printer] Listening"}},
        {"other ports share the empty kind",
         {{L"bt_rfid", L"Connected", L""}, {L"pan0", L"Connected", L""}},
         {"[] Connected"}},
        {"port names compare exactly", {{L"BT_SCAN", L"Searching", L"x"}}, {"[] Searching"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        BluetoothListenerQXLD listener;
        listener.setCallback(bluetoothCallback);
        CallbackRecorder::take();
        for (const Report& report : testCase.reports)
            listener.onBluetoothEvent(report.port, report.status, report.detail);
        EXPECT_EQ(CallbackRecorder::take(), testCase.expected);
    }
}

TEST(BluetoothListenerQXLD, StatusTableWithConnectionTime) {
    BluetoothListenerQXLD listener; // no callback: the table is kept all the same
    std::wstring status = L"unset", time = L"unset", detail = L"caller's";
    EXPECT_FALSE(listener.getChannelStatus(L"Printer", status, time, detail));
    EXPECT_EQ(status, L"Disconnected");
    EXPECT_EQ(time, L"");
    EXPECT_EQ(detail, L"caller's");

    listener.onBluetoothEvent(L"bt_headset", L"Connected", L"00AABBCCDDEE");
    EXPECT_TRUE(listener.getChannelStatus(L"Headset", status, time, detail));
    EXPECT_EQ(status, L"Connected");
    EXPECT_EQ(detail, L"00AABBCCDDEE");
    EXPECT_TRUE(std::regex_match(time, std::wregex(L"\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}"))) << time;
    // A case-only difference keeps the stored record and its time.
    listener.onBluetoothEvent(L"bt_headset", L"connected", L"00aabbccddee");
    std::wstring again;
    EXPECT_TRUE(listener.getChannelStatus(L"Headset", status, again, detail));
    EXPECT_EQ(again, time);
    EXPECT_EQ(status, L"Connected");

    listener.onBluetoothEvent(L"bt_headset", L"Disconnected", L"");
    EXPECT_TRUE(listener.getChannelStatus(L"Headset", status, time, detail));
    EXPECT_EQ(status, L"Disconnected");
    EXPECT_EQ(time, L"");
    EXPECT_EQ(detail, L"");

    listener.removeChannelStatus(L"Headset");
    listener.removeChannelStatus(L"Printer"); // not stored: nothing happens
    status = L"x";
    EXPECT_FALSE(listener.getChannelStatus(L"Headset", status, time, detail));
    EXPECT_EQ(status, L"Disconnected");
}

} // namespace
