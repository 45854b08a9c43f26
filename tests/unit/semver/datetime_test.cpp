/*
 * Checks parse_rfc3339 on accepted texts against the parsed fields, the canonical text from
 * to_string and the seconds from unix_seconds, and on refused texts against the exact error
 * message. Canonical text uses upper-case T and Z and writes -00:00 as Z. It trims trailing zeros
 * from the fraction and drops digits past the ninth.
 */
#include "platform/datetime/datetime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvane::platform {
namespace {

// The expected DateTime lists year, month, day, hour, minute, second, nanoseconds and offset in
// minutes, so +02:00 is 120 and +23:59 is 1439.
struct Ok {
    std::string text;
    DateTime expected;
    std::string canonical;
    int64_t unix;
};

TEST(Rfc3339, AcceptsDateTimes) {
    // unix is the UTC instant: 08:00+02:00 is 06:00 UTC, 7200 seconds before the 1592208000 of
    // 08:00Z, and the leap second 23:59:60 counts as the following midnight, 1483228800.
    const std::vector<Ok> cases = {
        {"2024-03-01T12:34:56Z",
         {2024, 3, 1, 12, 34, 56, 0, 0},
         "2024-03-01T12:34:56Z",
         1709296496},
        {"2024-03-01t12:34:56z",
         {2024, 3, 1, 12, 34, 56, 0, 0},
         "2024-03-01T12:34:56Z",
         1709296496},
        {"1970-01-01T00:00:00.5Z",
         {1970, 1, 1, 0, 0, 0, 500000000, 0},
         "1970-01-01T00:00:00.5Z",
         0},
        {"2020-06-15T08:00:00.123456789123+02:00",
         {2020, 6, 15, 8, 0, 0, 123456789, 120},
         "2020-06-15T08:00:00.123456789+02:00",
         1592200800},
        {"2020-06-15T08:00:00-05:30",
         {2020, 6, 15, 8, 0, 0, 0, -330},
         "2020-06-15T08:00:00-05:30",
         1592227800},
        {"2020-06-15T08:00:00-00:00",
         {2020, 6, 15, 8, 0, 0, 0, 0},
         "2020-06-15T08:00:00Z",
         1592208000},
        {"2024-02-29T00:00:00Z", {2024, 2, 29, 0, 0, 0, 0, 0}, "2024-02-29T00:00:00Z", 1709164800},
        {"2000-02-29T23:59:59Z",
         {2000, 2, 29, 23, 59, 59, 0, 0},
         "2000-02-29T23:59:59Z",
         951868799},
        {"2016-12-31T23:59:60Z",
         {2016, 12, 31, 23, 59, 60, 0, 0},
         "2016-12-31T23:59:60Z",
         1483228800},
        // the same leap second seen from another offset
        {"2017-01-01T05:29:60+05:30",
         {2017, 1, 1, 5, 29, 60, 0, 330},
         "2017-01-01T05:29:60+05:30",
         1483228800},
        {"0000-01-01T00:00:00Z", {0, 1, 1, 0, 0, 0, 0, 0}, "0000-01-01T00:00:00Z", -62167219200},
        {"9999-12-31T23:59:59+23:59",
         {9999, 12, 31, 23, 59, 59, 0, 1439},
         "9999-12-31T23:59:59+23:59",
         253402214459},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto dt = parse_rfc3339(c.text);
        ASSERT_TRUE(dt.has_value()) << dt.error().message;
        EXPECT_EQ(*dt, c.expected);
        EXPECT_EQ(dt->to_string(), c.canonical);
        // Year 0000 gives -62167219200, so the result must be signed.
        EXPECT_EQ(dt->unix_seconds(), c.unix);
    }
}

struct Bad {
    std::string text;
    std::string error;
};

TEST(Rfc3339, RefusesWithShortTexts) {
    // Offset hours stop at 23 and offset minutes at 59. Second 60 is refused unless the time moved
    // to UTC is 23:59, so 23:59:60+01:00, which is 22:59 UTC, fails while 05:29:60+05:30 passes.
    const std::vector<Bad> cases = {
        {"", "expected 4-digit year"},
        {"yesterday", "expected 4-digit year"},
        {"24-03-01T00:00:00Z", "expected 4-digit year"},
        {"2024/03/01T00:00:00Z", "expected '-' after year"},
        {"2024-3-01T00:00:00Z", "expected 2-digit month"},
        {"2024-03-01", "expected 'T' between date and time"},
        {"2024-03-01 12:00:00Z", "expected 'T' between date and time"},
        {"2024-03-01T12:00Z", "expected ':' after minute"},
        {"2024-03-01T12:00:00", "expected 'Z' or a numeric offset"},
        {"2024-03-01T12:00:00.Z", "expected digit after '.'"},
        {"2024-03-01T12:00:00+0100", "expected ':' in offset"},
        {"2024-03-01T12:00:00+01", "expected ':' in offset"},
        {"2024-03-01T12:00:00+24:00", "offset hour out of range"},
        {"2024-03-01T12:00:00+01:60", "offset minute out of range"},
        {"2024-03-01T12:00:00Z ", "unexpected trailing characters"},
        {" 2024-03-01T12:00:00Z", "expected 4-digit year"},
        {"2024-03-01T12:00:00ZZ", "unexpected trailing characters"},
        {"2024-00-01T12:00:00Z", "month out of range"},
        {"2024-13-01T12:00:00Z", "month out of range"},
        {"2024-01-00T12:00:00Z", "day out of range for month"},
        {"2024-04-31T12:00:00Z", "day out of range for month"},
        {"2023-02-29T12:00:00Z", "day out of range for month"},
        {"1900-02-29T12:00:00Z", "day out of range for month"},
        {"2024-01-01T24:00:00Z", "hour out of range"},
        {"2024-01-01T23:60:00Z", "minute out of range"},
        {"2024-01-01T23:59:61Z", "second out of range"},
        {"2024-01-01T12:00:60Z", "second 60 is only valid at 23:59 UTC"},
        {"2016-12-31T23:59:60+01:00", "second 60 is only valid at 23:59 UTC"},
        {"+2024-01-01T00:00:00Z", "expected 4-digit year"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto dt = parse_rfc3339(c.text);
        // The streamed to_string runs only when the assertion fails, that is when a value came
        // back.
        ASSERT_FALSE(dt.has_value()) << dt->to_string();
        EXPECT_EQ(dt.error().message, c.error);
    }
}

}  // namespace
}  // namespace halvane::platform
