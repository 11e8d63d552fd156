// The five checks of a run and the texts of its result.
#include "ui/run_checks.h"

#include "common/error.h"
#include "common/utf8.h"

namespace inventory {

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Compact JSON where it can be written; a text holding a lone surrogate cannot, and is
// then shown in the indented form with "?" in its place.
std::string display_json(const json::Value& value) {
    try {
        return json::write_compact(value);
    } catch (const Error&) {
        return utf8::replace_surrogates(json::write_indented(value));
    }
}

std::string record_id_text(const json::Value& answer) {
    const json::Value* id = answer.find("id");
    if (id == nullptr) return {};
    switch (id->kind()) {
        case json::Value::Kind::String:
            return id->as_string();
        case json::Value::Kind::Integer:
            return id->as_integer().digits;
        default:
            return display_json(*id);
    }
}

}  // namespace

RunValues trimmed_values(const RunValues& raw) {
    return RunValues{utf8::trimmed(raw.unit), utf8::trimmed(raw.department),
                     utf8::trimmed(raw.machine_user), utf8::trimmed(raw.server_url),
                     utf8::trimmed(raw.api_key)};
}

std::optional<CheckFailure> check_run(const RunValues& values, const UnitList& units) {
    if (!units.contains(values.unit)) {
        return CheckFailure{"Thiếu đơn vị", "Vui lòng chọn đơn vị hợp lệ."};
    }
    if (utf8::length(values.department) > MAX_DEPARTMENT_LENGTH) {
        return CheckFailure{"Sai phòng ban", "Tên phòng ban quá dài."};
    }
    if (values.machine_user.empty()) {
        return CheckFailure{"Thiếu người dùng", "Vui lòng nhập tên người sử dụng máy."};
    }
    if (!starts_with_ignoring_case(values.server_url, "http://") &&
        !starts_with_ignoring_case(values.server_url, "https://")) {
        return CheckFailure{"Lỗi cấu hình",
                            "Cấu hình server không hợp lệ. Vui lòng tải lại app client mới."};
    }
    if (values.api_key.empty()) {
        return CheckFailure{
            "Lỗi cấu hình",
            "Cấu hình bảo mật client không hợp lệ. Vui lòng tải lại app client mới."};
    }
    return std::nullopt;
}

std::string success_message(const json::Value& answer) {
    if (!answer.is_object()) {
        // The submission was stored; saying so keeps the operator from sending it twice.
        throw Error("Server đã nhận dữ liệu nhưng câu trả lời không có mã bản ghi:\n" +
                    display_json(answer));
    }
    return "Đã gửi dữ liệu thành công.\nMã bản ghi: " + record_id_text(answer);
}

}  // namespace inventory
