#pragma once

// RFC 3339 date-times (the "date-time" production of section 5.6).

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace halvane::platform {

// A date-time as written: local fields plus the offset from UTC.
struct DateTime {
    int year = 1970;          // 0000..9999
    int month = 1;            // 1..12
    int day = 1;              // 1..days in month
    int hour = 0;             // 0..23
    int minute = 0;           // 0..59
    int second = 0;           // 0..60 (60 only for a leap second)
    uint32_t nanosecond = 0;  // fractional seconds, digits past the ninth dropped
    int offset_minutes = 0;   // east of UTC; "Z" and "-00:00" give 0

    // Canonical RFC 3339 text: "Z" for offset 0, fraction only when non-zero.
    std::string to_string() const;
    // Seconds since 1970-01-01T00:00:00Z (a leap second counts as the next second's start).
    int64_t unix_seconds() const;

    bool operator==(const DateTime&) const = default;
};

// Accepts full-date "T" full-time, "T" and "Z" in either case, any number of fraction
// digits, and "Z" or a numeric offset. A space instead of "T" is refused. Second 60 is
// accepted only where the UTC time is 23:59. Error texts are short ("month out of range").
Result<DateTime> parse_rfc3339(std::string_view text);

}  // namespace halvane::platform
