// One line of a window's event log: the text, its picture and the time.
#pragma once

#include <cstdint>
#include <string>

#include "Reporting.h"

void AddLogEvent(platform::IEventLog* ListView, const std::string& Msg, std::uint8_t ImageIndex);
