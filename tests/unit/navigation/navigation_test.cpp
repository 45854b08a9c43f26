/*
 * Parameterized tests pin down decide_main_navigation. Each case parses its address with
 * platform::parse_url and compares the decision for the parsed URL with the expected one. The same
 * test runs under three instantiations. Plain http to localhost on port 8910 is allowed. The
 * update host asks for an update check under any scheme and port. Addresses that are not http or
 * https stay allowed, while http and https to anywhere else go to the browser. A case whose
 * address does not parse fails on its own assertion and never reaches the decision.
 */
#include <gtest/gtest.h>

#include <string>

#include "navigation.h"
#include "platform/url/url.h"

namespace halvane {
namespace {

using D = NavigationDecision;

// One row of a suite: the address as written and the decision expected for it.
struct NavigationCase {
    std::string address;
    D decision;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print a parameter, so
// a failing case is shown by its address.
void PrintTo(const NavigationCase& c, std::ostream* os) {
    *os << c.address;
}

class MainNavigation : public testing::TestWithParam<NavigationCase> {};

// Parsing is asserted first so a bad address is reported as a parse failure. On a wrong decision
// the message prints the parsed scheme, host and port, so the result can be traced to how the
// parser read an address such as a port written 08910.
TEST_P(MainNavigation, Decides) {
    auto url = platform::parse_url(GetParam().address);
    ASSERT_TRUE(url.has_value()) << GetParam().address;
    EXPECT_EQ(decide_main_navigation(*url), GetParam().decision)
        << "scheme=" << url->scheme << " host=" << url->host
        << " port=" << (url->port ? std::to_string(*url->port) : "none");
}

// Only an http address with host localhost and port 8910 is allowed, and upper case, a leading
// zero in the port, user info, a path, a query, a fragment or a percent-encoded letter in the host
// do not change that. The default port, any other port, a numeric loopback address, a trailing
// dot, a subdomain or https all open in the browser.
INSTANTIATE_TEST_SUITE_P(
    LocalServer, MainNavigation,
    testing::Values(NavigationCase{"http://localhost:8910/", D::allow},
                    NavigationCase{"http://localhost:8910", D::allow},
                    NavigationCase{"http://LOCALHOST:8910/any/path?q=1#part", D::allow},
                    NavigationCase{"http://localhost:08910/", D::allow},
                    NavigationCase{"http://user:pw@localhost:8910/", D::allow},
                    NavigationCase{"http://loc%61lhost:8910/", D::allow},
                    NavigationCase{"http://localhost/", D::open_in_browser},
                    NavigationCase{"http://localhost:80/", D::open_in_browser},
                    NavigationCase{"http://localhost:8911/", D::open_in_browser},
                    NavigationCase{"http://127.0.0.1:8910/", D::open_in_browser},
                    NavigationCase{"http://0x7f.1:8910/", D::open_in_browser},
                    NavigationCase{"http://[::1]:8910/", D::open_in_browser},
                    NavigationCase{"http://localhost.:8910/", D::open_in_browser},
                    NavigationCase{"http://sub.localhost:8910/", D::open_in_browser},
                    NavigationCase{"https://localhost:8910/", D::open_in_browser},
                    NavigationCase{"https://localhost/", D::open_in_browser}));

// The update host triggers an update check whatever the scheme, port, path, query or fragment,
// even with its hyphen percent-encoded. A trailing dot, a subdomain, a longer name, or the name
// appearing only in the path does not match.
INSTANTIATE_TEST_SUITE_P(
    UpdateHost, MainNavigation,
    testing::Values(NavigationCase{"http://halvane-update/", D::request_update_check},
                    NavigationCase{"https://halvane-update/check", D::request_update_check},
                    NavigationCase{"HTTP://HALVANE-UPDATE:99/x", D::request_update_check},
                    NavigationCase{"http://halvane-update:8910/?q#f", D::request_update_check},
                    NavigationCase{"http://halvane%2Dupdate/", D::request_update_check},
                    NavigationCase{"foo://halvane-update/", D::request_update_check},
                    NavigationCase{"file://halvane-update/x", D::request_update_check},
                    // Other schemes keep the host as written: capitals are another host.
                    NavigationCase{"foo://HALVANE-UPDATE/", D::allow},
                    NavigationCase{"http://halvane-update./", D::open_in_browser},
                    NavigationCase{"http://x.halvane-update/", D::open_in_browser},
                    NavigationCase{"http://halvane-update.example.com/", D::open_in_browser},
                    NavigationCase{"https://example.com/halvane-update", D::open_in_browser}));

// Non-web schemes, including ws to the local server's own host and port, are allowed in place. Any
// http or https address to another host opens in the browser, whatever its port or user info.
INSTANTIATE_TEST_SUITE_P(
    OtherAddresses, MainNavigation,
    testing::Values(NavigationCase{"about:blank", D::allow},
                    NavigationCase{"data:text/html,<p>hi</p>", D::allow},
                    NavigationCase{"file:///etc", D::allow},
                    NavigationCase{"mailto:someone@example.com", D::allow},
                    NavigationCase{"javascript:alert(1)", D::allow},
                    NavigationCase{"halvane://localhost/index.html", D::allow},
                    NavigationCase{"ws://localhost:8910/", D::allow},
                    NavigationCase{"https://example.com/", D::open_in_browser},
                    NavigationCase{"http://example.com:8910/", D::open_in_browser},
                    NavigationCase{"https://user@example.com:444/p?q#f", D::open_in_browser}));

}  // namespace
}  // namespace halvane
