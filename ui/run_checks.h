// The rules of a run from the window: its values, the five checks, and the texts of its result.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/units.h"
#include "common/json.h"

namespace inventory {

// The values of one run, trimmed when the run is asked for and fixed from then on.
struct RunValues {
    std::string unit;
    std::string department;
    std::string machine_user;
    std::string server_url;
    std::string api_key;
};

// Trims each value.
RunValues trimmed_values(const RunValues& raw);

// A failed check: the title and message of its error dialog.
struct CheckFailure {
    std::string_view title;
    std::string_view message;
};

inline constexpr std::size_t MAX_DEPARTMENT_LENGTH = 180;  // code points

// The first of the five checks that fails, in their fixed order, or nullopt when all pass.
std::optional<CheckFailure> check_run(const RunValues& values, const UnitList& units);

inline constexpr std::string_view STATUS_READY = "Sẵn sàng.";
inline constexpr std::string_view STATUS_STARTING = "Đang bắt đầu...";
inline constexpr std::string_view STATUS_DONE = "Hoàn tất.";
inline constexpr std::string_view STATUS_FAILED = "Có lỗi.";
inline constexpr std::string_view SUCCESS_TITLE = "Hoàn tất";
inline constexpr std::string_view FAILURE_TITLE = "Lỗi";

// "Đã gửi dữ liệu thành công.\nMã bản ghi: <id>" for an answer object. A text id is shown
// as its characters, a whole number as its digits, any other value as its JSON text, and
// a missing id as nothing. Throws Error when the answer is not an object: the server has
// then stored the data but gave no record id, and the message says so.
std::string success_message(const json::Value& answer);

}  // namespace inventory
