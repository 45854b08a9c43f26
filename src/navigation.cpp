/*
 * Classifies main-window navigations by host, scheme and port, and the first check that matches
 * decides.
 */
#include "navigation.h"

#include <cstdint>

namespace halvane {

namespace {

constexpr std::string_view kUpdateHost = "halvane-update";
constexpr std::string_view kServerHost = "localhost";
constexpr uint16_t kServerPort = 8910;

}  // namespace

NavigationDecision decide_main_navigation(const platform::Url& address) {
    if (address.has_host() && address.host == kUpdateHost) {
        return NavigationDecision::request_update_check;
    }
    if (address.scheme == "http" && address.has_host() && address.host == kServerHost &&
        address.port == kServerPort) {
        return NavigationDecision::allow;
    }
    if (address.scheme != "http" && address.scheme != "https") {
        return NavigationDecision::allow;
    }
    return NavigationDecision::open_in_browser;
}

}  // namespace halvane
