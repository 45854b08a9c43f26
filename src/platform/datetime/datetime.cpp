/*
 * Parses RFC 3339 date-time text into a DateTime, writes it back in a canonical form, and converts
 * it to Unix seconds. A small cursor class reads fixed-width digit groups and single separators,
 * and two local macros return the first failure out of parse_rfc3339. The parser reads the whole
 * syntax before checking any field range, so malformed text is reported as such before a range
 * error. Day counts come from a proleptic Gregorian calculation, with no table of leap seconds.
 */
#include "platform/datetime/datetime.h"

#include <cstdio>

namespace halvane::platform {
namespace {

// A leap year is every fourth year, except centuries not divisible by 400: 1900 is not a leap
// year, 2000 is.
bool is_leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must already be in 1..12; parse_rfc3339 checks it before its only call here.
int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, int m, int d) {
    // Years are counted from March, so the leap day falls at the end of a year; January and
    // February belong to the previous year.
    y -= m <= 2 ? 1 : 0;
    // Floor division into 400-year eras of 146097 days each, which stays correct for negative
    // years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day within the March-based year: March gives 0, and January (m+9 = 10) gives (1530+2)/5 =
    // 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The final subtraction makes 1970-01-01 map to 0.
    return era * 146097 + doe - 719468;
}

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ >= text_.size(); }
    // Past the end this returns '\0', which no digit or separator test accepts, so running out of
    // text fails like a wrong character.
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    void skip() { ++pos_; }

    // Exactly `count` decimal digits.
    Result<int> digits(size_t count, const char* what) {
        // At most four digits are read, so the value stays at or below 9999 and cannot overflow an
        // int.
        int value = 0;
        for (size_t i = 0; i < count; ++i) {
            char c = peek();
            if (c < '0' || c > '9') {
                return fail(std::string("expected ") + std::to_string(count) + "-digit " + what);
            }
            value = value * 10 + (c - '0');
            skip();
        }
        return value;
    }

    Status literal(char expected, const char* what) {
        if (peek() != expected) {
            return fail(std::string("expected ") + what);
        }
        skip();
        return {};
    }

  private:
    std::string_view text_;
    size_t pos_ = 0;
};

// Both macros evaluate expr once into res_ and return its error as this function's failure. The
// do/while(0) wrapper makes each use a single statement.
#define HALVANE_TRY_ASSIGN(var, expr)             \
    do {                                          \
        auto res_ = (expr);                       \
        if (!res_) {                              \
            return std::unexpected(res_.error()); \
        }                                         \
        var = *res_;                              \
    } while (0)

#define HALVANE_TRY(expr)                         \
    do {                                          \
        auto res_ = (expr);                       \
        if (!res_) {                              \
            return std::unexpected(res_.error()); \
        }                                         \
    } while (0)

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
    Reader r(text);
    DateTime dt;
    HALVANE_TRY_ASSIGN(dt.year, r.digits(4, "year"));
    HALVANE_TRY(r.literal('-', "'-' after year"));
    HALVANE_TRY_ASSIGN(dt.month, r.digits(2, "month"));
    HALVANE_TRY(r.literal('-', "'-' after month"));
    HALVANE_TRY_ASSIGN(dt.day, r.digits(2, "day"));
    // Either case of the separator is accepted; anything else, a space included, fails.
    if (r.peek() != 'T' && r.peek() != 't') {
        return fail("expected 'T' between date and time");
    }
    r.skip();
    HALVANE_TRY_ASSIGN(dt.hour, r.digits(2, "hour"));
    HALVANE_TRY(r.literal(':', "':' after hour"));
    HALVANE_TRY_ASSIGN(dt.minute, r.digits(2, "minute"));
    HALVANE_TRY(r.literal(':', "':' after minute"));
    HALVANE_TRY_ASSIGN(dt.second, r.digits(2, "second"));
    if (r.peek() == '.') {
        r.skip();
        char c = r.peek();
        if (c < '0' || c > '9') {
            return fail("expected digit after '.'");
        }
        // Only the first nine digits are kept; later ones are read and dropped. The value is then
        // scaled to nanoseconds, so ".5" gives 5 times 10^8 = 500000000.
        uint32_t nanos = 0;
        int kept = 0;
        while (r.peek() >= '0' && r.peek() <= '9') {
            if (kept < 9) {
                nanos = nanos * 10 + static_cast<uint32_t>(r.peek() - '0');
                ++kept;
            }
            r.skip();
        }
        for (; kept < 9; ++kept) {
            nanos *= 10;
        }
        dt.nanosecond = nanos;
    }
    char zone = r.peek();
    if (zone == 'Z' || zone == 'z') {
        r.skip();
        dt.offset_minutes = 0;
    } else if (zone == '+' || zone == '-') {
        r.skip();
        int oh = 0;
        int om = 0;
        HALVANE_TRY_ASSIGN(oh, r.digits(2, "offset hour"));
        HALVANE_TRY(r.literal(':', "':' in offset"));
        HALVANE_TRY_ASSIGN(om, r.digits(2, "offset minute"));
        if (oh > 23) {
            return fail("offset hour out of range");
        }
        if (om > 59) {
            return fail("offset minute out of range");
        }
        // "-00:00" yields 0, the same as "Z".
        dt.offset_minutes = (zone == '-' ? -1 : 1) * (oh * 60 + om);
    } else {
        return fail("expected 'Z' or a numeric offset");
    }
    // The whole input must be consumed.
    if (!r.at_end()) {
        return fail("unexpected trailing characters");
    }

    // Range checks start only here, after the full syntax has been read.
    if (dt.month < 1 || dt.month > 12) {
        return fail("month out of range");
    }
    if (dt.day < 1 || dt.day > days_in_month(dt.year, dt.month)) {
        return fail("day out of range for month");
    }
    if (dt.hour > 23) {
        return fail("hour out of range");
    }
    if (dt.minute > 59) {
        return fail("minute out of range");
    }
    if (dt.second > 60) {
        return fail("second out of range");
    }
    if (dt.second == 60) {
        // Leap seconds are inserted at the end of a UTC day.
        int utc_minutes = ((dt.hour * 60 + dt.minute - dt.offset_minutes) % 1440 + 1440) % 1440;
        if (utc_minutes != 23 * 60 + 59) {
            return fail("second 60 is only valid at 23:59 UTC");
        }
    }
    return dt;
}

std::string DateTime::to_string() const {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour,
                          minute, second);
    // snprintf returns the written length, which fits the 64-byte buffer for the field ranges of a
    // parsed value.
    std::string out(buf, static_cast<size_t>(n));
    if (nanosecond != 0) {
        char frac[16];
        // Nine digits are written, then trailing zeros are cut, so 500000000 becomes ".5". The
        // loop stops at the nonzero digit a nonzero fraction must contain.
        std::snprintf(frac, sizeof frac, ".%09u", nanosecond);
        std::string f(frac);
        while (f.back() == '0') {
            f.pop_back();
        }
        out += f;
    }
    // An offset of zero is always written as "Z", so "-00:00" comes back as "Z".
    if (offset_minutes == 0) {
        out += 'Z';
    } else {
        // Sign and magnitude are written separately: -330 becomes "-05:30".
        int m = offset_minutes < 0 ? -offset_minutes : offset_minutes;
        std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_minutes < 0 ? '-' : '+', m / 60,
                      m % 60);
        out += buf;
    }
    return out;
}

int64_t DateTime::unix_seconds() const {
    int64_t days = days_from_civil(year, month, day);
    // Subtracting the offset turns local time into UTC, so 12:00+02:00 counts as 10:00Z. Second 60
    // adds one, giving the same value as the next minute's start.
    return days * 86400 + hour * 3600 + minute * 60 + second -
           static_cast<int64_t>(offset_minutes) * 60;
}

}  // namespace halvane::platform

#undef HALVANE_TRY_ASSIGN
#undef HALVANE_TRY
