// Fuzzes the option parser on argument vectors (the input cut at NUL bytes).
//
// Every vector ends in exactly one outcome; an accepted value is always one argument, or
// the text after the first "=" of one, never a mix; saving only comes with one submission and
// sending saved files alone; errors and help start with the usage line.
#include <string>
#include <vector>

#include "app/inventory_client.h"
#include "fuzz_support.h"

using namespace inventory;

namespace {

bool came_from_arguments(const std::string& value, const std::vector<std::string>& args) {
    if (value.empty()) return true;  // the default, or an explicit empty value
    for (const std::string& arg : args) {
        if (arg == value) return true;
        const std::size_t eq = arg.find('=');
        if (eq != std::string::npos && arg.compare(eq + 1, std::string::npos, value) == 0) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> args = fuzz::split_at_nul(fuzz::bytes_of(data, size));
    const ParseOutcome outcome = parse_arguments(args);
    switch (outcome.kind) {
        case ParseOutcome::Kind::Ok: {
            fuzz::check(outcome.text.empty(), "text on success", outcome.text);
            const Options& o = outcome.options;
            for (const std::string* value : {&o.unit, &o.department, &o.machine_user}) {
                fuzz::check(came_from_arguments(*value, args), "value from nowhere", *value);
            }
            for (const auto* folder : {&o.save_to, &o.send_saved}) {
                if (!folder->has_value()) continue;
                fuzz::check(!(*folder)->empty(), "empty folder", "");
                fuzz::check(came_from_arguments(**folder, args), "folder from nowhere", **folder);
            }
            fuzz::check(!o.save_to || o.cli_submit, "saving without --cli-submit", "");
            fuzz::check(!(o.send_saved && (o.save_to || o.cli_submit)), "two modes at once", "");
            break;
        }
        case ParseOutcome::Kind::Help:
        case ParseOutcome::Kind::Error:
            fuzz::check(outcome.text.starts_with(usage_line() + "\n"), "no usage line", outcome.text);
            fuzz::check(outcome.text.ends_with("\n"), "no final line end", outcome.text);
            break;
        default: fuzz::fail("unknown outcome");
    }
    return 0;
}
