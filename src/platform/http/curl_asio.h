#pragma once

// The glue between libcurl's multi interface and Asio.

#include <curl/curl.h>

#include <asio/awaitable.hpp>

namespace halvane::platform::http_detail {

// Sets libcurl up once per process; false when it cannot be initialised.
bool curl_ready();

// Runs `easy` to its end on a multi handle of its own. Every curl call of the transfer happens
// on one strand of the awaiting coroutine's executor; sockets and curl's timer are waited on
// through that executor's reactor, so no thread blocks on the network. Installs its own
// CURLOPT_CLOSESOCKETFUNCTION on `easy` for the duration.
asio::awaitable<CURLcode> perform(CURL* easy);

}  // namespace halvane::platform::http_detail
