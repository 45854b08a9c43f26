/*
 * Tests the http_get coroutine against the node fixture server, which is started once for the
 * suite with fresh test certificates. Each request is spawned on task_pool and waited for through
 * a future for at most kPatience. The tests cover answers, redirects, the error kind and fixed
 * message of each failure, and certificate trust from SSL_CERT_FILE and SSL_CERT_DIR. They also
 * cover rejected requests, time limits, workers stuck on hanging servers and process exit.
 * Environment variables are process-wide, so a test that changes them restores them.
 */
#include "platform/http/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "fixture_server.h"
#include "platform/task_runtime.h"

namespace halvane::platform {
namespace {

using testing::FixtureServer;
using testing::TestCertificates;
using namespace std::chrono_literals;

using HttpResult = std::expected<HttpResponse, HttpError>;

// Bounds every wait of the test thread, so that a hang fails instead of stalling the run.
constexpr auto kPatience = 30s;

// use_future turns the coroutine's result, or an exception it throws, into a std::future.
std::future<HttpResult> start_get(HttpRequest request) {
    return asio::co_spawn(task_pool(), http_get(std::move(request)), asio::use_future);
}

// When no answer comes in time, the test failure is recorded and a builder-kind error with the
// message "<no answer>" is returned, so the caller's expectations fail instead of blocking.
HttpResult get(HttpRequest request) {
    auto result = start_get(std::move(request));
    if (result.wait_for(kPatience) != std::future_status::ready) {
        ADD_FAILURE() << "request did not finish";
        return std::unexpected(HttpError{HttpErrorKind::builder, "<no answer>"});
    }
    return result.get();
}

HttpRequest request_for(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

HttpRequest with_header(HttpRequest request, std::string name, std::string value) {
    request.headers.emplace_back(std::move(name), std::move(value));
    return request;
}

HttpRequest with_agent(HttpRequest request, std::string agent) {
    request.user_agent = std::move(agent);
    return request;
}

HttpRequest with_timeout(HttpRequest request, std::chrono::milliseconds limit) {
    request.timeout = limit;
    return request;
}

HttpResult get(const std::string& url) {
    return get(request_for(url));
}

// The first header whose name matches ignoring ASCII case. "<absent>" makes a missing header show
// plainly in a failed comparison.
std::string header(const HttpResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers) {
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
            return value;
        }
    }
    return "<absent>";
}

// One mebibyte where byte i is (i * 7 + 3) % 251; for example, bytes 0 and 1 are 3 and 10. Because
// the values repeat only every 251 bytes, a lost or shifted block changes the bytes at that spot.
// The body also contains NUL bytes.
std::string big_body() {
    std::string body(1024 * 1024, '\0');
    for (size_t i = 0; i < body.size(); ++i) {
        body[i] = char((i * 7 + 3) % 251);
    }
    return body;
}

class HttpClientTest : public ::testing::Test {
  protected:
    // Proxy variables are removed so requests go straight to loopback. SSL_CERT_DIR is removed and
    // SSL_CERT_FILE points at the test CA, so only that CA source is in play. The certificates are
    // made before the server, which reads their folder.
    static void SetUpTestSuite() {
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "SSL_CERT_DIR"}) {
            unsetenv(name);
        }
        certificates_ = new TestCertificates();
        setenv("SSL_CERT_FILE", certificates_->ca_file().c_str(), 1);
        server_ = new FixtureServer(*certificates_);
    }

    // The server is deleted first, so node stops before its certificate folder is removed.
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        delete certificates_;
        certificates_ = nullptr;
    }

    // A failed ASSERT here skips the test body, so setup problems report once with their cause.
    void SetUp() override {
        ASSERT_TRUE(certificates_->ok()) << "openssl could not make the test certificates";
        ASSERT_TRUE(server_->running()) << "node could not start the fixture server";
    }

    static FixtureServer& server() { return *server_; }
    static TestCertificates& certificates() { return *certificates_; }

  private:
    static inline TestCertificates* certificates_ = nullptr;
    static inline FixtureServer* server_ = nullptr;
};

// The localhost URL also checks the certificate's DNS name. The X-Fixture value with two inner
// spaces must arrive unchanged.
TEST_F(HttpClientTest, OkResponseCarriesStatusHeadersAndBody) {
    for (const std::string& url :
         {server().trusted_url("/ok"), server().plain_url("/ok"),
          "https://localhost:" + std::to_string(server().trusted_port()) + "/ok"}) {
        SCOPED_TRACE(url);
        const auto result = get(url);
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->body, "hello, world\n");
        EXPECT_EQ(header(*result, "Content-Type"), "text/plain");
        EXPECT_EQ(header(*result, "X-Fixture"), "one  two");
        EXPECT_EQ(header(*result, "Content-Length"), "13");
    }
}

// A 204 or 404 is a normal answer with its status and body, not an error.
TEST_F(HttpClientTest, StatusesOtherThanOkAreAnswersNotErrors) {
    struct Case {
        std::string path;
        int status;
        std::string body;
    };
    for (const Case& c : {Case{"/empty", 204, ""}, Case{"/missing", 404, "nothing here"}}) {
        SCOPED_TRACE(c.path);
        const auto result = get(server().trusted_url(c.path));
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->body, c.body);
    }
}

// Only the final answer's headers are kept: X-Hop appears once with the value 0, and no Location
// header remains.
TEST_F(HttpClientTest, RedirectsAreFollowedToTheFinalResponse) {
    const auto chain = get(server().trusted_url("/hop/3"));
    ASSERT_TRUE(chain.has_value()) << chain.error().message;
    EXPECT_EQ(chain->status, 200);
    EXPECT_EQ(chain->body, "arrived");
    // Only the final response's headers: no Location or hop count of the redirects.
    EXPECT_EQ(header(*chain, "X-Hop"), "0");
    EXPECT_EQ(header(*chain, "Location"), "<absent>");
    EXPECT_EQ(std::count_if(chain->headers.begin(), chain->headers.end(),
                            [](const auto& h) { return h.first == "X-Hop"; }),
              1);

    const auto absolute = get(server().trusted_url("/to-ok"));
    ASSERT_TRUE(absolute.has_value()) << absolute.error().message;
    EXPECT_EQ(absolute->status, 200);
    EXPECT_EQ(absolute->body, "hello, world\n");
}

// The message names the target the client declined to follow next. For /loop that is itself, and
// for /hop/12 it is /hop/1, where the chain is cut off.
TEST_F(HttpClientTest, RedirectsThatCannotBeFollowedGiveTheRedirectText) {
    struct Case {
        std::string path;
        std::string target;
    };
    for (const Case& c :
         {Case{"/loop", server().trusted_url("/loop")},
          Case{"/hop/12", server().trusted_url("/hop/1")}, Case{"/bad-location", "http://[::1/x"},
          Case{"/ftp-location", "ftp://127.0.0.1/x"}}) {
        SCOPED_TRACE(c.path);
        const auto result = get(server().trusted_url(c.path));
        ASSERT_FALSE(result.has_value()) << result->status;
        EXPECT_EQ(result.error().kind, HttpErrorKind::redirect);
        EXPECT_EQ(result.error().message, "error following redirect for url (" + c.target + ")");
    }
}

// Each of these breaks the body after the status line, so each is a body-kind failure with one
// fixed message.
TEST_F(HttpClientTest, BodiesThatBreakOffGiveTheDecodeText) {
    for (const std::string path : {"/cut", "/chunk-cut", "/chunk-bad"}) {
        SCOPED_TRACE(path);
        const auto result = get(server().trusted_url(path));
        ASSERT_FALSE(result.has_value()) << result->status;
        EXPECT_EQ(result.error().kind, HttpErrorKind::body);
        EXPECT_EQ(result.error().message, "error decoding response body");
    }
}

// An untrusted CA, a wrong host, a refused connection and a close before any answer are all
// send-kind failures that name the URL. The last case takes the port from refused and passes it to
// the server as the redirect's port.
TEST_F(HttpClientTest, FailuresBeforeAnAnswerGiveTheSendTextWithTheUrl) {
    const std::string refused =
        "https://127.0.0.1:" + std::to_string(testing::unused_port()) + "/x";
    struct Case {
        std::string url;
        std::string failed;
    };
    for (const Case& c : {
             Case{server().untrusted_url("/ok"), server().untrusted_url("/ok")},
             Case{server().wronghost_url("/ok"), server().wronghost_url("/ok")},
             Case{refused, refused},
             Case{server().trusted_url("/close"), server().trusted_url("/close")},
             // After a redirect the failed request is the redirect's target.
             Case{server().trusted_url("/refused-location?port=" +
                                       refused.substr(refused.rfind(':') + 1, 5)),
                  refused},
         }) {
        SCOPED_TRACE(c.url);
        const auto result = get(c.url);
        ASSERT_FALSE(result.has_value()) << result->status;
        EXPECT_EQ(result.error().kind, HttpErrorKind::send);
        EXPECT_EQ(result.error().message, "error sending request for url (" + c.failed + ")");
    }
}

// The variables are changed back before any ASSERT runs, so a failure here cannot leave
// SSL_CERT_FILE unset for later tests.
TEST_F(HttpClientTest, CertificateFolderFromSslCertDirIsTrusted) {
    // Without SSL_CERT_FILE the test CA is not in the store; SSL_CERT_DIR brings it back.
    const std::string file = certificates().ca_file().string();
    unsetenv("SSL_CERT_FILE");
    const auto untrusted = get(server().trusted_url("/ok"));
    setenv("SSL_CERT_DIR", certificates().hashed_dir().c_str(), 1);
    const auto trusted = get(server().trusted_url("/ok"));
    unsetenv("SSL_CERT_DIR");
    setenv("SSL_CERT_FILE", file.c_str(), 1);

    ASSERT_FALSE(untrusted.has_value());
    EXPECT_EQ(untrusted.error().kind, HttpErrorKind::send);
    ASSERT_TRUE(trusted.has_value()) << trusted.error().message;
    EXPECT_EQ(trusted->status, 200);
}

// Each request is rejected before sending, as builder kind: a bad or unsupported URL, a missing
// host, a relative URL, a NUL inside the URL, an invalid or empty header name, and CR or LF in a
// header value or the user agent.
TEST_F(HttpClientTest, RequestsTheClientCannotBuildGiveTheBuilderText) {
    const std::string ok = server().trusted_url("/ok");
    const std::vector<HttpRequest> requests = {
        request_for("not a url"),
        request_for("ftp://127.0.0.1/x"),
        request_for("https://"),
        request_for("/ok"),
        request_for(ok + std::string("\0/other", 7)),
        with_header(request_for(ok), "Bad Name", "x"),
        with_header(request_for(ok), "X-Evil", "a\r\nInjected: yes"),
        with_header(request_for(ok), "", "x"),
        with_agent(request_for(ok), "agent\nInjected: yes"),
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.url);
        const auto result = get(request);
        ASSERT_FALSE(result.has_value()) << result->status;
        EXPECT_EQ(result.error().kind, HttpErrorKind::builder);
        EXPECT_EQ(result.error().message, "builder error");
    }
}

// /echo sends back the headers it received as "Name: value" lines. A custom Accept must replace
// the client's default, and no Accept-Encoding may be sent.
TEST_F(HttpClientTest, RequestHeadersArriveAsSent) {
    auto request = with_agent(request_for(server().trusted_url("/echo")), "halvane-updater/1.1.5");
    request.headers = {{"Accept", "application/json"}, {"X-Custom", "a b"}, {"X-Empty", ""}};
    const auto result = get(request);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    const std::string& seen = result->body;
    EXPECT_NE(seen.find("Accept: application/json\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("User-Agent: halvane-updater/1.1.5\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("X-Custom: a b\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("X-Empty: \n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("*/*"), std::string::npos) << "curl's own Accept must be replaced";
    EXPECT_EQ(seen.find("Accept-Encoding"), std::string::npos) << "no compression is asked for";
}

// The same body is checked with a Content-Length and with chunked encoding.
TEST_F(HttpClientTest, MebibyteBodyArrivesWhole) {
    const std::string expected = big_body();
    for (const std::string path : {"/big", "/big?chunked=1"}) {
        SCOPED_TRACE(path);
        const auto result = get(server().trusted_url(path));
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_EQ(result->status, 200);
        // The size is asserted first, and == inside EXPECT_TRUE keeps a failure from printing a
        // mebibyte of bytes.
        ASSERT_EQ(result->body.size(), expected.size());
        EXPECT_TRUE(result->body == expected) << "body bytes differ";
    }
}

// A limit hit before the head arrives is a send failure; a limit hit while the body is still
// coming is a decode failure.
TEST_F(HttpClientTest, TimeLimitEndsARequestThatGetsNoAnswerOrNoWholeBody) {
    const auto head = get(with_timeout(request_for(server().trusted_url("/hang")), 200ms));
    ASSERT_FALSE(head.has_value()) << head->status;
    EXPECT_EQ(head.error().message,
              "error sending request for url (" + server().trusted_url("/hang") + ")");

    const auto body = get(with_timeout(request_for(server().trusted_url("/stall")), 200ms));
    ASSERT_FALSE(body.has_value()) << body->status;
    EXPECT_EQ(body.error().message, "error decoding response body");
}

// A separate server, so that its /stats counts only these requests and stopping it leaves the
// suite's server running.
TEST_F(HttpClientTest, HangingServersLeaveEveryWorkerFree) {
    FixtureServer hanging(certificates());
    ASSERT_TRUE(hanging.running());
    // At least one request per worker of the pool, and some more.
    const int workers = int(std::max(2u, std::thread::hardware_concurrency()));
    const int count = workers + 2;
    std::vector<std::future<HttpResult>> stuck;
    for (int i = 0; i < count; ++i) {
        stuck.push_back(start_get(request_for(hanging.trusted_url("/hang"))));
    }
    // Wait until the server holds every one of them unanswered.
    std::string stats;
    // Polls up to 300 times, 20 ms apart, about six seconds, until the server reports every
    // request held.
    for (int attempt = 0; attempt < 300; ++attempt) {
        const auto result = get(hanging.trusted_url("/stats"));
        ASSERT_TRUE(result.has_value()) << result.error().message;
        stats = result->body;
        if (stats == "{\"hanging\":" + std::to_string(count) + "}") {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(stats, "{\"hanging\":" + std::to_string(count) + "}");

    // Another coroutine on the pool still runs...
    auto other = asio::co_spawn(
        task_pool(), []() -> asio::awaitable<int> { co_return 42; }, asio::use_future);
    ASSERT_EQ(other.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(other.get(), 42);
    // ...and so does a request to a server that answers.
    const auto answered = get(server().trusted_url("/ok"));
    ASSERT_TRUE(answered.has_value()) << answered.error().message;
    EXPECT_EQ(answered->status, 200);
    // wait_for(0s) confirms that each stuck request is still pending while other work finished.
    for (auto& request : stuck) {
        EXPECT_EQ(request.wait_for(0s), std::future_status::timeout);
    }

    // The server going away before it answered is a send failure for each of them.
    hanging.stop();
    // Killing the server drops every held connection, and each future must then finish with a send
    // failure that names the URL.
    for (auto& request : stuck) {
        ASSERT_EQ(request.wait_for(kPatience), std::future_status::ready);
        const auto result = request.get();
        ASSERT_FALSE(result.has_value()) << result->status;
        EXPECT_EQ(result.error().kind, HttpErrorKind::send);
        EXPECT_EQ(result.error().message,
                  "error sending request for url (" + hanging.trusted_url("/hang") + ")");
    }
}

// Requests still waiting when the process ends are dropped with it, without a crash.
TEST_F(HttpClientTest, ProcessEndsCleanlyWithRequestsInFlight) {
    // The threadsafe style runs the death-test child as a fresh run of the test binary instead of
    // only forking, which matters because the pool's threads are already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must end with exit code 7 and no crash; its stderr is not checked.
    EXPECT_EXIT(
        {
            std::vector<std::future<HttpResult>> abandoned;
            for (int i = 0; i < 3; ++i) {
                abandoned.push_back(start_get(request_for(server().trusted_url("/hang"))));
                abandoned.push_back(start_get(request_for(server().trusted_url("/big"))));
            }
            std::this_thread::sleep_for(50ms);
            // exit() skips the suite's tear-down; the server has read its keys already.
            std::error_code ignored;
            std::filesystem::remove_all(certificates().dir(), ignored);
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace halvane::platform
