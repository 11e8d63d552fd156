// Choosing the failure message: which captured text becomes the message of a non-zero exit status.
#include <string>

#include <gtest/gtest.h>

#include "pipeline/collect_steps.h"

namespace inventory::collection {
namespace {

TEST(FailureMessage, ChoosesErrorThenOutputThenTheFixedTextAndTrimsAfterwards) {
    struct Case {
        const char* name;
        std::string err;
        std::string out;
        std::string message;
    };
    // The error text is chosen whenever it is non-empty, even if it is only white space. Otherwise
    // the output is chosen when non-empty, and COLLECTOR_FAILED_MESSAGE only when both are empty.
    // Trimming comes after the choice, so a newline and spaces chosen over output give an empty
    // message. Trimming removes Unicode white space such as no-break, ideographic and
    // line-separator spaces and NEL, but not a zero-width space or U+FEFF, and it keeps inner line
    // breaks.
    const Case cases[] = {
        {"error output wins", "Access denied.\n", "progress\n", "Access denied."},
        {"output when error is empty", "", "word\n", "word"},
        {"carriage return is white space too", "", "word\r\n", "word"},
        {"fixed text when both are empty", "", "", std::string(COLLECTOR_FAILED_MESSAGE)},
        {"white space alone is chosen and trims to nothing", "\n   ", "output", ""},
        {"white-space output is chosen over the fixed text", "", " \t ", ""},
        {"lines stay, the last line end goes", "one\ntwo\nthree\n", "", "one\ntwo\nthree"},
        {"wide white space is trimmed", "\u00A0\u3000\u2028failed\u205F\u0085", "", "failed"},
        {"zero-width characters are not white space", "\u200Bfailed\uFEFF", "",
         "\u200Bfailed\uFEFF"},
        {"replacement characters pass", "bad \uFFFD byte", "", "bad \uFFFD byte"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_message(c.err, c.out), c.message) << c.name;
    }
}

}  // namespace
}  // namespace inventory::collection
