// Saved submissions: their file names, the saving, the check and the sending of a folder.
#include "app/saved_submissions.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <vector>

#include "app/cli.h"
#include "common/error.h"
#include "common/utf8.h"
#include "pipeline/submit.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/fs.h"
#include "platform/system.h"

namespace inventory {
namespace {

namespace fs = std::filesystem;

// Each group: an ASCII letter, then the Vietnamese letters written as it in a file name.
constexpr std::array<std::u32string_view, 14> VIETNAMESE_LETTERS{
    U"aàáảãạăằắẳẵặâầấẩẫậ", U"AÀÁẢÃẠĂẰẮẲẴẶÂẦẤẨẪẬ", U"eèéẻẽẹêềếểễệ", U"EÈÉẺẼẸÊỀẾỂỄỆ",
    U"iìíỉĩị",             U"IÌÍỈĨỊ",             U"oòóỏõọôồốổỗộơờớởỡợ", U"OÒÓỎÕỌÔỒỐỔỖỘƠỜỚỞỠỢ",
    U"uùúủũụưừứửữự",       U"UÙÚỦŨỤƯỪỨỬỮỰ",       U"yỳýỷỹỵ",             U"YỲÝỶỸỴ",
    U"dđ",                 U"DĐ"};

bool is_ascii_alnum(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The ASCII letter or digit a code point is written as, 0 for a separator, or 1 for a
// combining mark, which is dropped (a name typed with decomposed accents).
char32_t ascii_form(char32_t c) {
    if (is_ascii_alnum(c)) return c;
    if (c >= 0x0300 && c <= 0x036F) return 1;
    for (const std::u32string_view group : VIETNAMESE_LETTERS) {
        if (group.find(c, 1) != std::u32string_view::npos) return group.front();
    }
    return 0;
}

// The text in ASCII letters, digits and single hyphens, at most 40 characters, no hyphen
// at either end.
std::string name_part(std::string_view text) {
    static constexpr std::size_t MAX = 40;
    std::string part;
    bool separator = false;
    for (std::size_t pos = 0; pos < text.size() && part.size() < MAX;) {
        const char32_t c = ascii_form(utf8::next(text, pos));
        if (c == 1) continue;
        if (c == 0) {
            separator = !part.empty();
            continue;
        }
        if (separator && part.size() + 1 < MAX) part += '-';
        separator = false;
        part += static_cast<char>(c);
    }
    return part;
}

std::string text_member(const json::Value* value) {
    return value != nullptr && value->is_string() ? value->as_string() : std::string();
}

// "YYYYMMDD-hhmmss" from the first fourteen digits of an ISO date and time
// ("2026-12-15T08:30:00+07:00"), or this computer's local clock when it has fewer.
std::string time_part(std::string_view collected_at) {
    std::string digits;
    for (const char c : collected_at.substr(0, 19)) {
        if (c >= '0' && c <= '9') digits += c;
    }
    if (digits.size() == 14) return digits.substr(0, 8) + "-" + digits.substr(8);
    const std::time_t now = std::time(nullptr);
    char stamp[32] = {};
    if (const std::tm* local = std::localtime(&now)) {
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", local);
    }
    return stamp;
}

bool has_saved_suffix(std::string_view name) {
    if (name.size() < SAVED_SUFFIX.size()) return false;
    const std::string_view tail = name.substr(name.size() - SAVED_SUFFIX.size());
    // Windows lists the names as written; letters of the suffix may be in capitals.
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
        if (c != SAVED_SUFFIX[i]) return false;
    }
    return true;
}

// Calls `place` with <folder>/<file_name>, then with "-2", "-3"... before the name's suffix,
// until `place` finds the name free (returns true); returns that path. A file is never
// put over another one.
template <class Place>
fs::path place_under_free_name(const fs::path& folder, const std::string& file_name, Place place) {
    static constexpr int MAX_TRIES = 1000;
    const std::size_t stem =
        has_saved_suffix(file_name) ? file_name.size() - SAVED_SUFFIX.size() : file_name.size();
    for (int n = 1; n <= MAX_TRIES; ++n) {
        const std::string name = n == 1 ? file_name
                                        : file_name.substr(0, stem) + "-" + std::to_string(n) +
                                              file_name.substr(stem);
        fs::path target = folder / platform::path_from_text(name);
        if (place(target)) return target;
    }
    throw Error(platform::path_text(folder / platform::path_from_text(file_name)) + ": đã có " +
                std::to_string(MAX_TRIES) + " tệp cùng tên.");
}

std::string summary(int sent, int failed, const fs::path& folder) {
    std::string line = "Đã gửi " + std::to_string(sent) + " tệp, không gửi được " +
                       std::to_string(failed) + " tệp.";
    if (failed > 0) {
        line += " Các tệp chưa gửi vẫn ở trong " + platform::path_text(folder) +
                "; chạy lại lệnh này để gửi lại.";
    }
    return line;
}

// One saved file: read, checked, posted, moved. True when it was sent and moved.
bool send_saved_file(const fs::path& file, const fs::path& sent_folder,
                     const ClientSettings& settings) {
    const std::string shown = platform::path_text(file);
    std::string body;
    // Whatever goes wrong with one file is reported, and the next file is still tried.
    try {
        body = platform::read_file(file);
    } catch (const std::exception& e) {
        cli_error("Không đọc được tệp " + std::string(e.what()));
        return false;
    }
    try {
        check_saved_submission(body);
    } catch (const std::exception& e) {
        cli_error("Bỏ qua tệp " + shown + ": không phải dữ liệu kiểm kê đã lưu (" + e.what() +
                  "); tệp được để nguyên, không gửi.");
        return false;
    }
    try {
        cli_log(json::write_indented(post_payload(settings.server_url, settings.api_key, body, cli_log)));
    } catch (const std::exception& e) {
        cli_error("Không gửi được tệp " + shown + ": " + e.what());
        return false;
    }
    try {
        place_under_free_name(sent_folder, platform::path_text(file.filename()),
                              [&](const fs::path& target) { return platform::move_file(file, target); });
        return true;
    } catch (const std::exception& e) {
        cli_error("Server đã nhận tệp " + shown + " nhưng không chuyển được tệp vào " +
                  platform::path_text(sent_folder) + ": " + e.what());
        return false;
    }
}

}  // namespace

std::string saved_file_name(const json::Value& inventory, std::string_view unit) {
    const json::Value* computer = inventory.find("Computer");
    std::string host = name_part(text_member(computer ? computer->find("Name") : nullptr));
    if (host.empty()) host = name_part(platform::get_env("COMPUTERNAME").value_or(""));
    if (host.empty()) host = "PC";
    std::string name = host;
    if (const std::string unit_part = name_part(unit); !unit_part.empty()) name += "-" + unit_part;
    name += "-" + time_part(text_member(inventory.find("CollectedAt")));
    return name + std::string(SAVED_SUFFIX);
}

fs::path save_submission(const fs::path& folder, std::string_view file_name, std::string_view body) {
    return place_under_free_name(folder, std::string(file_name), [&](const fs::path& target) {
        return platform::write_new_file(target, body);
    });
}

void check_saved_submission(std::string_view body) {
    static constexpr std::array<std::string_view, 6> MEMBERS{
        "unitName", "department", "machineUser", "clientVersion", "clientCollectedAt", "inventory"};
    json::Value value;
    try {
        value = json::parse(body);
    } catch (const Error& e) {
        throw Error(std::string("không phải JSON: ") + e.what());
    }
    const bool six = value.is_object() && value.as_object().size() == MEMBERS.size() &&
                     std::all_of(MEMBERS.begin(), MEMBERS.end(),
                                 [&](std::string_view name) { return value.find(name) != nullptr; });
    if (!six) {
        throw Error(
            "cần một đối tượng JSON với đúng sáu mục unitName, department, machineUser, "
            "clientVersion, clientCollectedAt và inventory");
    }
    for (const std::string_view name : std::array{MEMBERS[0], MEMBERS[1], MEMBERS[2], MEMBERS[3]}) {
        if (!value.find(name)->is_string()) throw Error("mục " + std::string(name) + " phải là văn bản");
    }
    if (!value.find("inventory")->is_object()) throw Error("mục inventory phải là một đối tượng JSON");
}

int run_send_saved(const fs::path& folder, const ClientSettings& settings) {
    const std::string shown = platform::path_text(folder);
    if (!platform::exists(folder)) {
        cli_error("Không có thư mục " + shown + ". Hãy kiểm tra ổ USB đã cắm và đường dẫn đúng.");
        return 1;
    }
    std::vector<fs::path> files;
    try {
        files = platform::list_files_oldest_first(folder, "*" + std::string(SAVED_SUFFIX));
    } catch (const Error& e) {
        cli_error("Không đọc được thư mục " + std::string(e.what()));
        return 1;
    }
    if (files.empty()) {
        cli_log("Không có tệp *" + std::string(SAVED_SUFFIX) + " nào trong " + shown + ".");
        cli_log(summary(0, 0, folder));
        return 0;
    }
    const fs::path sent_folder = folder / platform::path_from_text(SENT_FOLDER);
    try {
        platform::create_folders(sent_folder);
    } catch (const Error& e) {
        // Without it no file could be marked as sent, and each would be sent again next time.
        cli_error("Không tạo được thư mục cho các tệp đã gửi nên chưa gửi tệp nào: " +
                  std::string(e.what()));
        cli_log(summary(0, static_cast<int>(files.size()), folder));
        return 1;
    }
    cli_log("Gửi " + std::to_string(files.size()) + " tệp trong " + shown + ":");
    int sent = 0;
    int failed = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        cli_log("[" + std::to_string(i + 1) + "/" + std::to_string(files.size()) + "] " +
                platform::path_text(files[i].filename()));
        ++(send_saved_file(files[i], sent_folder, settings) ? sent : failed);
    }
    cli_log(summary(sent, failed, folder));
    return failed == 0 ? 0 : 1;
}

}  // namespace inventory
