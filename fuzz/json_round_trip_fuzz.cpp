// Fuzzes the JSON reader with both writers: whatever is read, each writer writes back.
//
// A value without lone surrogates is read back equal from either writer's text, and
// writing it again gives the same text. A value with one is refused by the one-line
// writer, which is the one whose text leaves the machine.
#include <string>

#include "common/error.h"
#include "common/json.h"
#include "common/utf8.h"
#include "fuzz_support.h"

using namespace inventory;

namespace {

void check_writer(const json::Value& value, const std::string& written, const char* writer) {
    json::Value reread;
    try {
        reread = json::parse(written);
    } catch (const Error& e) {
        fuzz::fail(writer, std::string("text not readable: ") + e.what() + "\n" + written);
    }
    fuzz::check(reread == value, writer, written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    json::Value value;
    try {
        value = json::parse(fuzz::bytes_of(data, size));
    } catch (const Error&) {
        return 0;
    }
    const std::string indented = json::write_indented(value);
    if (fuzz::has_lone_surrogate(value)) {
        bool refused = false;
        try {
            (void)json::write_compact(value);
        } catch (const Error&) {
            refused = true;
        }
        fuzz::check(refused, "write_compact wrote a lone surrogate");
        fuzz::check(utf8::has_surrogate(indented), "write_indented lost a lone surrogate");
        return 0;
    }
    const std::string compact = json::write_compact(value);
    check_writer(value, compact, "write_compact");
    check_writer(value, indented, "write_indented");
    fuzz::check(json::write_compact(json::parse(compact)) == compact, "write_compact unstable");
    fuzz::check(json::write_indented(json::parse(indented)) == indented, "write_indented unstable");
    return 0;
}
