// Benchmark of reading an inventory document and of building and serialising its payload,
// beside nlohmann/json doing the same work in the same run.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/json.h"
#include "pipeline/submit_detail.h"

namespace {

namespace json = inventory::json;
using json::Array;
using json::Object;
using json::Value;

// The unit, department and user texts given to both payload builders, so that our builder and the
// nlohmann one serialise the same header fields, Vietnamese letters included.
const std::string UNIT = "Phường Tân Phú, Thành phố Thủ Đức";
const std::string DEPARTMENT = "2. Phòng Kinh tế";
const std::string USER = "Nguyễn Văn A";

// One installed program as the collector lists it: texts with Vietnamese letters and
// backslashes, whole numbers, a fraction, booleans and null.
Value software_entry(std::size_t i) {
    // Numbering each entry's texts keeps the entries distinct, so neither reader gets to handle
    // the same short strings over and over.
    const std::string n = std::to_string(i);
    return Object{
        {"Name", "Phần mềm kế toán MISA SME.NET 2023 bản " + n},
        {"Version", "27.1." + n + ".0"},
        {"Publisher", "Công ty Cổ phần MISA"},
        {"InstallLocation", "C:\\Program Files (x86)\\MISA\\SME.NET " + n + "\\"},
        {"InstallDate", "20240105"},
        {"EstimatedSizeKB", Value::integer(20512 + static_cast<long long>(i))},
        {"RatingScore", 3.75 + static_cast<double>(i % 7) / 8},
        {"Is64Bit", i % 2 == 0},
        {"SystemComponent", false},
        {"UninstallString", "MsiExec.exe /X{6E1C0B3A-" + n + "-4C55-9D31-2A7B8C9D0E1F}"},
        {"Comments", i % 5 == 0 ? Value("Cài đặt bởi \"Quản trị\"\nlần " + n) : Value()},
    };
}

// An inventory document whose file (indented, as the collector writes it) is about `bytes` long.
Value make_document(std::size_t bytes) {
    // Builds one document with `programs` software entries under a fixed header; make_document
    // calls it twice, once to measure and once for real.
    const auto build = [](std::size_t programs) {
        Array software;
        for (std::size_t i = 0; i < programs; ++i) software.push_back(software_entry(i));
        return Value(Object{
            {"CollectedAt", "2024-05-01T08:30:00+07:00"},
            {"ComputerName", "PC-KETOAN-01"},
            {"OperatingSystem", Object{{"Caption", "Microsoft Windows 10 Pro"},
                                       {"Version", "10.0.19045"},
                                       {"BuildNumber", Value::integer(19045)}}},
            {"Hardware", Object{{"Cpu", "Intel(R) Core(TM) i5-10400 CPU @ 2.90GHz"},
                                {"Cores", Value::integer(6)},
                                {"MemoryGB", 15.87},
                                {"Disks", Array{Object{{"Model", "Samsung SSD 980 500GB"},
                                                       {"SizeGB", 465.76},
                                                       {"Healthy", true}}}}}},
            {"Software", std::move(software)},
        });
    };
    // The size is found by proportion: 200 programs are written once and the count is scaled
    // linearly. For example, if 200 programs take 100,000 bytes, a 1 MB target gives 200 * 1048576
    // / 100000 = 2097 programs. The fixed header is scaled along with the entries, so the result
    // is close to `bytes` but not exact.
    const std::size_t probe = 200;
    const std::size_t probe_size = json::write_indented(build(probe)).size();
    // Multiplying before dividing keeps the integer division from dropping most of the precision
    // of the ratio.
    return build(probe * bytes / probe_size);
}

// Each size is held as text and as both parsed trees, which are built once in main, so the payload
// benchmarks measure only building and serialising, not reading.
struct Document {
    std::string label;
    std::string text;  // the collector's file
    Value ours;
    nlohmann::ordered_json theirs;
};

// Builds with nlohmann the same header fields, then the whole inventory under "inventory", and
// dumps it compactly; ordered_json keeps the members in insertion order.
std::string payload_with_nlohmann(const nlohmann::ordered_json& inventory) {
    nlohmann::ordered_json payload;
    payload["unitName"] = UNIT;
    payload["department"] = DEPARTMENT;
    payload["machineUser"] = USER;
    payload["clientVersion"] = "0.3.0";
    const auto collected_at = inventory.find("CollectedAt");
    // A document without CollectedAt gets an empty string here, not null.
    payload["clientCollectedAt"] = collected_at != inventory.end() ? *collected_at : "";
    payload["inventory"] = inventory;
    return payload.dump();
}

// One measurement; `work` runs once per iteration. Throughput is counted in bytes of the
// document file for every entry, so that the figures of one size compare directly.
template <typename Work>
void add(const std::string& name, std::int64_t bytes, Work work) {
    // `bytes` and `work` are captured by value because this lambda runs long after add has
    // returned.
    benchmark::RegisterBenchmark(name.c_str(), [bytes, work](benchmark::State& state) {
        for (auto _ : state) {
            auto result = work();
            benchmark::DoNotOptimize(result);
        }
        // Bytes are counted from the document file even for the payload entries, whose output is
        // larger, so every entry of one size shares a single reference.
        state.SetBytesProcessed(state.iterations() * bytes);
    })->Unit(benchmark::kMillisecond);
}

void register_all(const std::vector<Document>& documents) {
    for (const Document& doc : documents) {
        const auto bytes = static_cast<std::int64_t>(doc.text.size());
        // The lambdas hold references into `documents`; main keeps that vector alive and unchanged
        // until after RunSpecifiedBenchmarks.
        add("read/ours/" + doc.label, bytes, [&doc] { return json::parse(doc.text); });
        add("read/nlohmann_ordered/" + doc.label, bytes,
            [&doc] { return nlohmann::ordered_json::parse(doc.text); });
        // Reorders members, so it could not serve here; shown as the library's fastest form.
        add("read/nlohmann_unordered/" + doc.label, bytes,
            [&doc] { return nlohmann::json::parse(doc.text); });
        add("payload/ours/" + doc.label, bytes, [&doc] {
            return inventory::submit_detail::payload_text(UNIT, DEPARTMENT, USER, doc.ours);
        });
        add("payload/nlohmann_ordered/" + doc.label, bytes,
            [&doc] { return payload_with_nlohmann(doc.theirs); });
    }
}

}  // namespace

int main(int argc, char** argv) try {
    std::vector<Document> documents;
    // The targets are 1u << 20 = 1,048,576 and 10u << 20 = 10,485,760 bytes.
    for (const auto& [label, bytes] : {std::pair<std::string, std::size_t>{"1MB", 1u << 20},
                                       std::pair<std::string, std::size_t>{"10MB", 10u << 20}}) {
        Document doc;
        doc.label = label;
        // Both libraries parse the very text that is measured, so they read identical input.
        doc.text = json::write_indented(make_document(bytes));
        doc.ours = json::parse(doc.text);
        doc.theirs = nlohmann::ordered_json::parse(doc.text);
        // The actual sizes are printed because make_document only approximates the target.
        std::cout << "document " << label << ": " << doc.text.size() << " bytes, payload "
                  << inventory::submit_detail::payload_text(UNIT, DEPARTMENT, USER, doc.ours).size()
                  << " bytes\n";
        documents.push_back(std::move(doc));
    }
    // Registration happens before Initialize, so command-line filters apply to every registered
    // entry.
    register_all(documents);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
} catch (const std::exception& e) {
    // A failure while building or parsing the documents ends the run with status 1 before any
    // benchmark starts.
    std::cerr << "bench_payload: " << e.what() << "\n";
    return 1;
}
