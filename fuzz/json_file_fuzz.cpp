// Fuzzes the reading of the collector's output file and the payload built from what it gives.
//
// The bytes go through the collection's own pick-up (a real file in a scratch folder): one
// byte-order mark dropped, strict UTF-8, JSON. Whatever document it accepts must reach the
// payload unchanged, or be refused before sending when it holds a lone surrogate.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/error.h"
#include "common/json.h"
#include "common/utf8.h"
#include "fuzz_support.h"
#include "pipeline/collect_steps.h"
#include "pipeline/submit_detail.h"
#include "platform/fs.h"

namespace fs = std::filesystem;
using namespace inventory;

namespace {

// One scratch folder for the whole run, removed at exit.
const fs::path& scratch_folder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "inventory-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] { platform::remove_tree(scratch_folder()); });
        return fs::path(pattern);
    }();
    return folder;
}

void check_payload(const json::Value& document) {
    const bool lone_surrogate = fuzz::has_lone_surrogate(document);
    std::string payload;
    try {
        payload = submit_detail::payload_text("Xã Tân Phú", "Phòng\t1", "Nguyễn Văn A", document);
    } catch (const Error&) {
        // Refused before anything is sent: right for a non-object or a lone surrogate.
        fuzz::check(!document.is_object() || lone_surrogate, "payload refused a clean object");
        return;
    }
    fuzz::check(document.is_object() && !lone_surrogate, "payload written for a bad document",
                payload);
    fuzz::check(utf8::is_valid(payload), "payload is not valid UTF-8", payload);
    fuzz::check(payload.find('\n') == std::string::npos, "payload holds a line break", payload);
    const json::Value sent = json::parse(payload);
    const json::Value* inventory = sent.find("inventory");
    fuzz::check(inventory != nullptr && *inventory == document, "inventory changed on the way",
                payload);
    const json::Value* collected = sent.find("clientCollectedAt");
    const json::Value* original = document.find("CollectedAt");
    fuzz::check(collected != nullptr && *collected == (original ? *original : json::Value("")),
                "clientCollectedAt is not the document's CollectedAt", payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytes_of(data, size);
    const fs::path& folder = scratch_folder();
    {
        std::ofstream out(folder / "fuzz-inventory.json", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) std::abort();
    }
    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

    json::Value document;
    try {
        document = collection::pick_up(folder);
    } catch (const Error&) {
        return 0;
    }
    fuzz::check(utf8::is_valid(text), "invalid UTF-8 accepted");
    fuzz::check(!text.starts_with("\xEF\xBB\xBF"), "a second byte-order mark accepted");
    check_payload(document);
    return 0;
}
