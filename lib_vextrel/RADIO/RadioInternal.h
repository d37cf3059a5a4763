// What the radio API's tests reach beyond the API.
#pragma once

#include <string>

namespace Radio {

// Forgets the address of the last status report (as at start).
void resetLastReportedIp();
// Reads the TCP statistics from this file instead of the system's (empty: the system's again).
void setTcpStatisticsSource(const std::string& path);

} // namespace Radio
