// The pipeline's thread stack against the deepest JSON documents the reader accepts.
#include <exception>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "common/error.h"
#include "common/json.h"
#include "pipeline/run_stack.h"
#include "platform/thread.h"

namespace inventory {
namespace {

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Read, written in both forms and destroyed on a thread of exactly RUN_STACK_SIZE,
// as a run does with the inventory and the server's answer. Too small a stack ends the
// test program with a stack overflow.
TEST(RunStack, HoldsTheDeepestAcceptedDocuments) {
    struct Case {
        const char* name;
        std::string open, close;
        std::size_t levels_per_piece;
    };
    const Case cases[] = {
        {"arrays", "[", "]", 1},
        {"objects", "{\"a\": ", "}", 1},
        {"objects in arrays", "[{\"k\": ", "}]", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t pieces = json::MAX_DEPTH / c.levels_per_piece;
        const std::string text = repeated(c.open, pieces) + "1" + repeated(c.close, pieces);
        EXPECT_THROW(json::parse("[" + text + "]"), Error) << "not the deepest accepted";

        std::promise<std::string> written;
        std::future<std::string> result = written.get_future();
        platform::start_detached_thread(RUN_STACK_SIZE, [&text, &written] {
            try {
                const json::Value document = json::parse(text);
                (void)json::write_indented(document);
                written.set_value(json::write_compact(document));
            } catch (...) {
                written.set_exception(std::current_exception());
            }
        });
        EXPECT_EQ(result.get(), text);
    }
}

}  // namespace
}  // namespace inventory
