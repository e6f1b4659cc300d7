/*
 * Adds one row to a window's event log, with the local time of day as HH:MM:SS beside the text.
 */
#include "write/LogLine.h"

#include <cstdio>
#include <ctime>

void AddLogEvent(platform::IEventLog* ListView, const std::string& Msg, std::uint8_t ImageIndex) {
    // With no log the line is dropped.
    if (!ListView) return;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Eight characters and the terminator fit; the rest is spare.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    ListView->AddRow(Msg, ImageIndex, buf);
}
