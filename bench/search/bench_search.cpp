// Benchmark of the unit search on every key release, over a whole country's commune list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "plain_unit_search.h"
#include "search/unit_search.h"

namespace {

using inventory::normalize_text;
using inventory::rank_unit;
using Names = std::vector<std::string>;

using inventory::test::load_communes;
// The search written plainly: every name graded and normalised again on every call.
const auto find_units_plainly = inventory::test::find_units_as_written;

// The queries range from the empty query, which lists every name, to longer phrases, two-letter
// forms and a string of letters.
const char* const QUERIES[] = {"", "p", "phuong", "tan phu", "xa tan", "tp", "q1", "zzz"};

// Each search under its own name per query: the prepared list (names and indices), the
// four-argument call, and the plain form.
void register_all(const Names& units, const inventory::PreparedUnits& prepared) {
    for (const char* query : QUERIES) {
        // The label holds the query in quotes; for example, "tan phu" names the first entry
        // prepared/"tan phu".
        const std::string label = std::string("/\"") + query + "\"";
        // `prepared` and `units` are captured by reference; main keeps both alive for the whole
        // run.
        benchmark::RegisterBenchmark(("prepared" + label).c_str(), [&prepared, query](benchmark::State& state) {
            std::size_t found = 0;
            for (auto _ : state) {
                auto result = inventory::find_units(query, prepared);
                // Only the size of the last result is kept; it is reported as the "found" counter,
                // which shows how many names the query matched.
                found = result.size();
                benchmark::DoNotOptimize(result);
            }
            state.counters["found"] = static_cast<double>(found);
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("prepared_indices" + label).c_str(), [&prepared, query](benchmark::State& state) {
            for (auto _ : state) {
                auto result = inventory::find_unit_indices(query, prepared);
                benchmark::DoNotOptimize(result);
            }
        })->Unit(benchmark::kMicrosecond);
        // The prepared forms are timed in microseconds and the list and plain forms in
        // milliseconds, so the units differ between the groups when they are compared.
        benchmark::RegisterBenchmark(("list" + label).c_str(), [&units, query](benchmark::State& state) {
            for (auto _ : state) {
                auto result = inventory::find_units(query, units);
                benchmark::DoNotOptimize(result);
            }
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("plain" + label).c_str(), [&units, query](benchmark::State& state) {
            for (auto _ : state) {
                auto result = find_units_plainly(query, units);
                benchmark::DoNotOptimize(result);
            }
        })->Unit(benchmark::kMillisecond);
    }
    // The preparation is timed on its own so that its one-off cost can be weighed against the
    // per-query savings of the prepared entries.
    benchmark::RegisterBenchmark("prepare_units", [&units](benchmark::State& state) {
        for (auto _ : state) {
            auto result = inventory::prepare_units(units);
            benchmark::DoNotOptimize(result);
        }
    })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    const Names units = load_communes();
    // The list is prepared once, before registration, so that the prepared entries time only the
    // search.
    const inventory::PreparedUnits prepared = inventory::prepare_units(units);
    std::cout << "units: " << units.size() << '\n';
    register_all(units, prepared);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
