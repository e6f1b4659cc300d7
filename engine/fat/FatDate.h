// FAT (DOS) dates and times as date-time values.
#pragma once

#include <cstdint>

// Date-time values: days since 30 December 1899, fraction = time of day;
// 0 = no date.
double DosDateTimeToDateTime(std::uint16_t Date, std::uint16_t Time);
bool FatDateTimeToDateTime(std::uint16_t Date, std::uint16_t Time, double& Value);
