// Parse rate of the URL parser over the inputs of the web-platform-tests URL data.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/url/url.h"
#include "wpt_data.h"

namespace {

using halvane::platform::parse_url;
using halvane::platform::Url;

// One benchmark case: the text to parse and, when its test case names a base that itself parses,
// that parsed base.
struct Input {
    std::string text;
    std::optional<Url> base;
};

const std::vector<Input>& inputs() {
    // The vector is built once, on the first call, so reading the JSON and parsing the bases stay
    // outside the timed loops. Later calls return the same vector.
    static const std::vector<Input> all = [] {
        std::vector<Input> out;
        for (const auto& c : halvane::url_test::load_wpt_json("urltestdata.json")) {
            // Bare string entries carry no input and are skipped. Every other entry must have
            // "input" and "base" members, or at() throws.
            if (c.is_string())
                continue;
            Input in{c.at("input").get<std::string>(), std::nullopt};
            if (!c.at("base").is_null()) {
                auto base = parse_url(c.at("base").get<std::string>());
                // A base that fails to parse leaves the case without a base rather than dropping
                // it, so the case is still timed.
                if (base)
                    in.base = std::move(*base);
            }
            out.push_back(std::move(in));
        }
        return out;
    }();
    return all;
}

void parse_wpt_inputs(benchmark::State& state, bool with_href) {
    const auto& all = inputs();
    size_t parsed = 0;
    // Each timed iteration parses every case once. parsed counts cases, so the rate counter reads
    // cases per second.
    for (auto _ : state) {
        for (const Input& in : all) {
            auto url = parse_url(in.text, in.base ? &*in.base : nullptr);
            if (with_href && url) {
                auto href = url->href();
                benchmark::DoNotOptimize(href);
            }
            // The result is kept even when parsing failed, so failing parses are not optimised
            // away.
            benchmark::DoNotOptimize(url);
        }
        parsed += all.size();
    }
    state.counters["URLs/s"] =
        benchmark::Counter(static_cast<double>(parsed), benchmark::Counter::kIsRate);
}

void BM_ParseUrl(benchmark::State& state) {
    parse_wpt_inputs(state, false);
}
void BM_ParseUrlAndHref(benchmark::State& state) {
    parse_wpt_inputs(state, true);
}

// The kind of address the shell parses most: the local server's pages.
void BM_ParseLocalAddress(benchmark::State& state) {
    for (auto _ : state) {
        auto url = parse_url("http://localhost:8910/app/index.html?tab=2#top");
        benchmark::DoNotOptimize(url);
    }
    state.counters["URLs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ParseUrl);
BENCHMARK(BM_ParseUrlAndHref);
BENCHMARK(BM_ParseLocalAddress);
BENCHMARK_MAIN();
