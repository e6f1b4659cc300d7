/*
 * Turns a 64-bit UTC FILETIME into a date value via local time and the DOS date and time, so
 * seconds are kept only to two.
 */
#include "filetime.h"

#include "WinApi.h"
#include "fat/FatDate.h"

double FileTimeToDateTime(std::uint64_t FileTime) {
    win::FILETIME utc{static_cast<win::DWORD>(FileTime & 0xFFFFFFFFu), static_cast<win::DWORD>(FileTime >> 32)};
    win::FILETIME local{};
    // Either failed conversion, such as a time outside the DOS range, gives 0.
    if (!win::FileTimeToLocalFileTime(&utc, &local)) return 0;
    win::WORD date = 0, time = 0;
    if (!win::FileTimeToDosDateTime(&local, &date, &time)) return 0;
    return DosDateTimeToDateTime(date, time);
}
