// Fuzzes the reading of the server's answer body: lossy UTF-8 decoding, then JSON.
#include <string>

#include "common/error.h"
#include "common/json.h"
#include "common/utf8.h"
#include "fuzz_support.h"

using namespace inventory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = fuzz::bytes_of(data, size);
    const std::string text = utf8::decode_lossy(body);
    fuzz::check(utf8::is_valid(text), "lossy decoding left invalid UTF-8", text);
    if (utf8::is_valid(body)) fuzz::check(text == body, "lossy decoding changed valid UTF-8");
    try {
        const json::Value answer = json::parse(text);
        // What the unattended mode prints for it: after the "?" for lone surrogates, the
        // bytes on standard output are valid UTF-8.
        const std::string printed = utf8::replace_surrogates(json::write_indented(answer));
        fuzz::check(utf8::is_valid(printed), "printed answer is not valid UTF-8", printed);
    } catch (const Error&) {
    }
    return 0;
}
