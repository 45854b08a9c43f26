/*
 * Tests the download step, the Content-Length parser and the status-phrase table.
 * ScriptedTransport stands in for the HTTP client: it keeps every request it gets and answers each
 * one with the same scripted response or error. That lets a test check both sides of a download:
 * the URL, user agent, header list and timeout that download_payload sends, and how it turns the
 * answer into a payload or an error text. The progress test also shows that the Content-Length
 * header only feeds the reported total and never cuts or checks the body.
 */
#include "update/download_payload.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace halvane::update {
namespace {

using platform::HttpError;
using platform::HttpErrorKind;
using platform::HttpRequest;
using platform::HttpResponse;
using testing::run_sync;
using testing::sample_offer;

// A transport that records the request and answers with what the test set up.
struct ScriptedTransport {
    // The scripted answer is fixed at construction, so every request made through transport() gets
    // the same answer.
    explicit ScriptedTransport(std::expected<HttpResponse, HttpError> scripted)
        : answer(std::move(scripted)) {}
    std::expected<HttpResponse, HttpError> answer;
    std::vector<HttpRequest> requests;

    // The lambda captures this, so the ScriptedTransport must outlive the awaited download. Each
    // call appends the request to requests before it returns a copy of answer.
    HttpTransport transport() {
        return
            [this](HttpRequest request) -> asio::awaitable<std::expected<HttpResponse, HttpError>> {
                requests.push_back(std::move(request));
                co_return answer;
            };
    }
};

// The default body "payload bytes" is 13 bytes long, and the progress test relies on that count.
HttpResponse response(int status, std::string body = "payload bytes",
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
    return HttpResponse{status, std::move(headers), std::move(body)};
}

// The offer's own headers come first, and the Accept header is appended after them. No timeout is
// sent unless the offer sets one.
TEST(DownloadPayloadTest, RequestCarriesUrlAcceptAndUserAgent) {
    ScriptedTransport script{response(200)};
    AvailableUpdate offer = sample_offer();
    offer.headers = {{"X-Channel", "beta"}};
    auto payload = run_sync(download_payload(offer, script.transport()));
    ASSERT_TRUE(payload.has_value()) << payload.error().message;
    EXPECT_EQ(*payload, "payload bytes");

    ASSERT_EQ(script.requests.size(), 1u);
    const HttpRequest& sent = script.requests[0];
    EXPECT_EQ(sent.url, offer.download_url);
    EXPECT_EQ(sent.user_agent, "halvane-updater/1.1.5");
    EXPECT_EQ(sent.headers, (std::vector<std::pair<std::string, std::string>>{
                                {"X-Channel", "beta"}, {"Accept", "application/octet-stream"}}));
    EXPECT_FALSE(sent.timeout.has_value());
}

// An Accept header already in the offer, in any letter case, keeps its value, and no second Accept
// is appended. The header list stays exactly the offer's single entry.
TEST(DownloadPayloadTest, OffersOwnAcceptIsKeptWhateverItsCase) {
    for (const char* name : {"Accept", "accept", "ACCEPT", "aCcEpT"}) {
        ScriptedTransport script{response(200)};
        AvailableUpdate offer = sample_offer();
        offer.headers = {{name, "application/x-msdownload"}};
        ASSERT_TRUE(run_sync(download_payload(offer, script.transport())).has_value());
        EXPECT_EQ(
            script.requests.at(0).headers,
            (std::vector<std::pair<std::string, std::string>>{{name, "application/x-msdownload"}}));
    }
}

// The offer's request_options.timeout of 30000 ms reaches the request unchanged.
TEST(DownloadPayloadTest, TimeLimitOfTheOfferIsUsed) {
    ScriptedTransport script{response(200)};
    AvailableUpdate offer = sample_offer();
    offer.request_options.timeout = std::chrono::milliseconds(30000);
    ASSERT_TRUE(run_sync(download_payload(offer, script.transport())).has_value());
    EXPECT_EQ(script.requests.at(0).timeout, std::chrono::milliseconds(30000));
}

struct StatusCase {
    int status;
    std::string text;  // empty: accepted
};

// Names each table case by its status alone in test output.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.status;
}

class DownloadStatusTest : public ::testing::TestWithParam<StatusCase> {};

// The whole range 200 to 299 is accepted, including 299, which has no known phrase. Any other
// status fails with a backtick-quoted text built from the number and http_reason_phrase, so 199
// and 599 read "<unknown status code>".
TEST_P(DownloadStatusTest, OnlyTwoHundredsAreAccepted) {
    ScriptedTransport script{response(GetParam().status)};
    auto payload = run_sync(download_payload(sample_offer(), script.transport()));
    if (GetParam().text.empty()) {
        ASSERT_TRUE(payload.has_value()) << payload.error().message;
        EXPECT_EQ(*payload, "payload bytes");
    } else {
        ASSERT_FALSE(payload.has_value());
        EXPECT_EQ(payload.error().message, GetParam().text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DownloadStatusTest,
    ::testing::Values(
        StatusCase{200, ""}, StatusCase{203, ""}, StatusCase{206, ""}, StatusCase{299, ""},
        StatusCase{300, "`Download request failed with status: 300 Multiple Choices`"},
        StatusCase{304, "`Download request failed with status: 304 Not Modified`"},
        StatusCase{404, "`Download request failed with status: 404 Not Found`"},
        StatusCase{500, "`Download request failed with status: 500 Internal Server Error`"},
        StatusCase{503, "`Download request failed with status: 503 Service Unavailable`"},
        StatusCase{199, "`Download request failed with status: 199 <unknown status code>`"},
        StatusCase{599, "`Download request failed with status: 599 <unknown status code>`"}));

// For each of the four client error kinds, the transport's message comes back unchanged, with no
// prefix and no mention of the kind.
TEST(DownloadPayloadTest, ClientFailuresKeepTheirTexts) {
    for (auto kind : {HttpErrorKind::builder, HttpErrorKind::send, HttpErrorKind::redirect,
                      HttpErrorKind::body}) {
        std::string text = "error sending request for url (https://updates.example.test/x)";
        ScriptedTransport script{std::unexpected(HttpError{kind, text})};
        auto payload = run_sync(download_payload(sample_offer(), script.transport()));
        ASSERT_FALSE(payload.has_value());
        EXPECT_EQ(payload.error().message, text);
    }
}

// A 200 answer with an empty body and Content-Length 0 yields an empty payload, not an error.
TEST(DownloadPayloadTest, EmptyBodyIsDownloadedWithoutComplaint) {
    ScriptedTransport script{response(200, "", {{"Content-Length", "0"}})};
    auto payload = run_sync(download_payload(sample_offer(), script.transport()));
    ASSERT_TRUE(payload.has_value());
    EXPECT_TRUE(payload->empty());
}

// The body is returned whole whatever the header says. Progress gets exactly one chunk of 13
// bytes, and its total is the parsed header value or nullopt. The header name matches in any case,
// and "+13" parses while "13x", "-13" and a missing header give no total. The finish callback runs
// exactly once.
TEST(DownloadPayloadTest, ContentLengthOnlyFeedsProgress) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<std::uint64_t> total;
    };
    std::vector<Case> cases = {
        {{{"Content-Length", "13"}}, 13},
        {{{"content-length", "+13"}}, 13},
        {{{"Content-Length", "13x"}}, std::nullopt},
        {{{"Content-Length", "-13"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        ScriptedTransport script{response(200, "payload bytes", c.headers)};
        std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> chunks;
        int finished = 0;
        // The first callback receives each chunk size with the optional total; the second runs
        // once the download ends.
        DownloadProgress progress{[&](std::size_t size, std::optional<std::uint64_t> total) {
                                      chunks.emplace_back(size, total);
                                  },
                                  [&] { ++finished; }};
        auto payload = run_sync(download_payload(sample_offer(), script.transport(), progress));
        ASSERT_TRUE(payload.has_value());
        EXPECT_EQ(*payload, "payload bytes");
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0].first, 13u);
        EXPECT_EQ(chunks[0].second, c.total);
        EXPECT_EQ(finished, 1);
    }
}

struct LengthCase {
    std::string value;
    std::optional<std::uint64_t> expected;
};

void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.value);
}

class ContentLengthTest : public ::testing::TestWithParam<LengthCase> {};

// Accepted values are one optional leading '+' followed only by digits, with leading zeros allowed
// ("007" gives 7). Values up to UINT64_MAX parse, and one more overflows to nullopt. Blanks, tabs,
// newlines, signs other than a single '+', hex prefixes, separators and any other character all
// give nullopt.
TEST_P(ContentLengthTest, Parses) {
    EXPECT_EQ(parse_content_length(GetParam().value), GetParam().expected) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContentLengthTest,
    ::testing::Values(LengthCase{"0", 0}, LengthCase{"123", 123}, LengthCase{"+123", 123},
                      LengthCase{"007", 7}, LengthCase{"18446744073709551615", UINT64_MAX},
                      LengthCase{"18446744073709551616", std::nullopt},
                      LengthCase{"", std::nullopt}, LengthCase{"+", std::nullopt},
                      LengthCase{"-", std::nullopt}, LengthCase{"-1", std::nullopt},
                      LengthCase{"++1", std::nullopt}, LengthCase{" 123", std::nullopt},
                      LengthCase{"123 ", std::nullopt}, LengthCase{"1\t", std::nullopt},
                      LengthCase{"12a", std::nullopt}, LengthCase{"0x10", std::nullopt},
                      LengthCase{"1,2", std::nullopt}, LengthCase{"\xd9\xa1", std::nullopt},
                      LengthCase{"1\x7f", std::nullopt}, LengthCase{"1\n", std::nullopt}));

// Known codes map to their standard phrases, including 418 and 308. Every other number, such as
// 299, 0 or 1000, gives the placeholder text.
TEST(ReasonPhraseTest, StandardPhrasesAndUnknownCodes) {
    EXPECT_EQ(http_reason_phrase(404), "Not Found");
    EXPECT_EQ(http_reason_phrase(418), "I'm a teapot");
    EXPECT_EQ(http_reason_phrase(308), "Permanent Redirect");
    EXPECT_EQ(http_reason_phrase(299), "<unknown status code>");
    EXPECT_EQ(http_reason_phrase(0), "<unknown status code>");
    EXPECT_EQ(http_reason_phrase(1000), "<unknown status code>");
}

}  // namespace
}  // namespace halvane::update
