/*
 * Unpacks FAT directory stamps into date-time values: SplitDos takes the bit fields apart, InRange
 * and RealDateTime judge them, and Value adds the day count to the time of day as a fraction.
 */
#include "fat/FatDate.h"

#include <chrono>

namespace {

// Days from 30 December 1899 to the date; the calendar check is the caller's.
double DateValue(int year, unsigned month, unsigned day) {
    using namespace std::chrono;
    const sys_days d{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    return static_cast<double>(d.time_since_epoch().count()) + 25569.0;  // 1899-12-30 .. 1970-01-01
}

struct DosFields {
    int year;
    unsigned month, day, hour, minute, second;
    bool InRange() const {
        return year <= 2050 && month >= 1 && month <= 12 && day != 0 && hour <= 24 && minute <= 60 && second <= 60;
    }
    bool RealDateTime() const {
        const std::chrono::year_month_day ymd{std::chrono::year{year} / std::chrono::month{month} /
                                              std::chrono::day{day}};
        return ymd.ok() && hour < 24 && minute < 60 && second < 60;
    }
    double Value() const { return DateValue(year, month, day) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0; }
};

DosFields SplitDos(std::uint16_t date, std::uint16_t time) {
    // Date bits 9-15 count years after 1980, bits 5-8 the month, bits 0-4 the day; the time's low
    // 5 bits hold seconds halved. Date 0x4A21 gives 2017-01-01.
    return {1980 + (date >> 9), (date >> 5) & 15u, date & 31u, static_cast<unsigned>(time >> 11),
            (time >> 5) & 63u, 2u * (time & 31u)};
}

}  // namespace

double DosDateTimeToDateTime(std::uint16_t Date, std::uint16_t Time) {
    const DosFields f = SplitDos(Date, Time);
    if (!f.InRange() || !f.RealDateTime()) return 0;
    return f.Value();
}

bool FatDateTimeToDateTime(std::uint16_t Date, std::uint16_t Time, double& Value) {
    // All-zero fields are an unset stamp, not a bad one.
    if (Date == 0 && Time == 0) {
        Value = 0;
        return true;
    }
    const DosFields f = SplitDos(Date, Time);
    // Fields past InRange's bounds, such as second 62, fail with Value untouched.
    if (!f.InRange()) return false;
    // A date that is in range but not on the calendar, such as 30 February, fails with Value
    // zeroed.
    if (!f.RealDateTime()) {
        Value = 0;
        return false;
    }
    Value = f.Value();
    return true;
}
