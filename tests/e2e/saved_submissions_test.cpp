// Collect now, send later: --save-to without any server, then --send-saved to the reference server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/inventory_client.h"
#include "common/json.h"
#include "pipeline/submit.h"
#include "reference_server.h"
#include "run_program.h"
#include "test_folder.h"

namespace fs = std::filesystem;
using inventory::test::ReferenceServer;
using inventory::test::ReferenceServerConfig;

namespace {

// run checks that this key never shows in stdout or stderr, whatever the outcome.
const std::string kKey = "e2e-saved-key-7c2d";
const std::string kUnit = "Xã Tân Phú";
const std::string kDepartment = "2. Phòng Kinh tế";
const std::string kUser = "Nguyễn Văn A";
const std::string kScanning = "Đang quét thông tin thiết bị (Cần cấp quyền Admin)...\n";
const std::string kSending = "Đang gửi dữ liệu về server...\n";
// The saved file's expected name is built from the Computer name, the unit written in ASCII with
// hyphens, and CollectedAt's date and time.
const std::string kName = "PC-KT01-Xa-Tan-Phu-20261215-083000.inventory-submission.json";

// Written in the payload's own compact form, so that its size in the payload is its size here.
std::string document(const std::string& padding = "") {
    // The padding lets a test grow the document to a chosen size; the default gives "Padding": "".
    return R"({"CollectedAt": "2026-12-15T08:30:00+07:00", "Computer": {"Name": "PC-KT01"}, )"
           R"("Serial": "VN-Đ01", "Bytes": 123456789012345678901234567890, "Padding": ")" +
           padding + "\"}";
}

// Sorted so comparisons do not depend on directory iteration order.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SavedSubmissions : public ::testing::Test {
protected:
    void SetUp() override {
        if (inventory::build_secrets()) GTEST_SKIP() << "this build carries its own settings unit";
    }

    ProgramRun run(const std::vector<std::string>& args, const std::string& server_url,
                   const std::string& doc = document(), const std::string& shell_prefix = "") {
        // runs_ is incremented here, before the document file is named, so the first run uses
        // scratch0 with doc1.json, the second scratch1 with doc2.json.
        const fs::path scratch = tmp_.path() / ("scratch" + std::to_string(runs_++));
        fs::create_directories(scratch);
        const fs::path doc_file = tmp_.write("doc" + std::to_string(runs_) + ".json", doc);
        const std::vector<std::string> env{
            "PATH=" + std::string(INVENTORY_BINARY_DIR) + "/standin:/usr/bin:/bin",
            "TAMBRIL_SERVER_URL=" + server_url, "TAMBRIL_API_KEY=" + kKey,
            "STANDIN_DOCUMENT=" + doc_file.string()};
        const fs::path exe = fs::path(INVENTORY_BINARY_DIR) / "inventory-client";
        ProgramRun r;
        if (shell_prefix.empty()) {
            r = run_program(exe, args, scratch, env);
        } else {
            // sh runs the prefix and then replaces itself with the client ($0 is the client path,
            // $@ its arguments). Limits and trap settings made by the prefix thus hold for the
            // client process itself.
            std::vector<std::string> wrapped{"-c", shell_prefix + "; exec \"$0\" \"$@\"", exe.string()};
            wrapped.insert(wrapped.end(), args.begin(), args.end());
            r = run_program("/bin/sh", wrapped, scratch, env);
        }
        EXPECT_EQ(r.out.find(kKey), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(kKey), std::string::npos) << r.err;
        return r;
    }

    // Saving is given a server address where nothing listens: it must not be needed.
    ProgramRun save(const fs::path& folder, const std::string& department = kDepartment,
                    const std::string& doc = document(), const std::string& shell_prefix = "") {
        return run({"--cli-submit", "--unit", kUnit, "--department", department, "--machine-user", kUser,
                    "--save-to", folder.string()},
                   "http://127.0.0.1:9", doc, shell_prefix);
    }

    ProgramRun send(const fs::path& folder, const std::string& server_url) {
        return run({"--send-saved", folder.string()}, server_url);
    }

    TestFolder tmp_;
    int runs_ = 0;
};

}  // namespace

TEST_F(SavedSubmissions, SavedWithoutServerThenSentStoresOneRowAndMovesTheFile) {
    const fs::path folder = tmp_.path() / "usb" / "E" / "kiemke";  // made with its parents
    const ProgramRun saved = save(folder);
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.err, "");
    const fs::path file = folder / kName;
    // Saving prints the scanning line and then the saved path, but never the sending line.
    EXPECT_EQ(saved.out, kScanning + "Đã lưu dữ liệu kiểm kê vào tệp " + file.string() + "\n");
    ASSERT_EQ(names_in(folder), std::vector<std::string>{kName});
    // Exactly the body that the submission would have sent, and no key.
    const std::string body = slurp(file);
    // The saved file holds the exact payload_text for these fields and the parsed document.
    EXPECT_EQ(body, inventory::payload_text(kUnit, kDepartment, kUser, inventory::json::parse(document())));
    EXPECT_EQ(body.find(kKey), std::string::npos);

    ReferenceServer server(ReferenceServerConfig{kKey});
    const ProgramRun sent = send(folder, server.base_url());
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(sent.err, "");
    const auto rows = server.stored_submissions();
    ASSERT_EQ(rows.size(), 1u);
    // The send report lists the count and folder, then for each file "[i/n] name", the sending
    // line and the server's answer, and last a summary of sent and failed counts.
    EXPECT_EQ(sent.out, "Gửi 1 tệp trong " + folder.string() + ":\n[1/1] " + kName + "\n" + kSending +
                            "{\n  \"id\": " + std::to_string(rows[0].id) +
                            "\n}\nĐã gửi 1 tệp, không gửi được 0 tệp.\n");
    EXPECT_EQ(rows[0].unit_name, kUnit);
    EXPECT_EQ(rows[0].department, kDepartment);
    EXPECT_EQ(rows[0].machine_user, kUser);
    EXPECT_EQ(rows[0].client_collected_at, "\"2026-12-15T08:30:00+07:00\"");
    // Equal to document() byte for byte, because that text is already in the compact form the
    // payload carries.
    EXPECT_EQ(rows[0].inventory, document());
    // On success the file moves into sent/ with its content unchanged, and the folder keeps only
    // sent/.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"sent"});
    EXPECT_EQ(slurp(folder / "sent" / kName), body);
}

// Needs the server's answer to a byte-identical body: 200 with the id stored the first time.
// A run cut off between the server's answer and the move into sent/ leaves the file in place;
// running again must store nothing new.
TEST_F(SavedSubmissions, TheSameFileSentAgainStoresNothingNew) {
    const fs::path folder = tmp_.path() / "kiemke";
    ASSERT_EQ(save(folder).status, 0);
    ReferenceServer server(ReferenceServerConfig{kKey});
    const ProgramRun first = send(folder, server.base_url());
    ASSERT_EQ(first.status, 0) << first.err;
    // The copy puts the file back as if the earlier run had stopped before moving it.
    fs::copy_file(folder / "sent" / kName, folder / kName);

    const ProgramRun again = send(folder, server.base_url());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(server.stored_submissions().size(), 1u);
    EXPECT_EQ(again.out, first.out);  // the same id printed
    // Nothing in sent/ is replaced: the second copy lies beside the first.
    EXPECT_EQ(names_in(folder / "sent"),
              (std::vector<std::string>{"PC-KT01-Xa-Tan-Phu-20261215-083000-2.inventory-submission.json",
                                        kName}));
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"sent"});
}

TEST_F(SavedSubmissions, AFileTheServerRefusesStaysAndTheOthersAreSent) {
    const fs::path folder = tmp_.path() / "kiemke";
    // Oldest first: the refused file is the second of three. This server takes bodies of at
    // most 3000 bytes; the second one is larger.
    const std::vector<fs::path> files{folder / kName,
                                      folder / "PC-KT01-Xa-Tan-Phu-20261215-083000-2.inventory-submission.json",
                                      folder / "PC-KT01-Xa-Tan-Phu-20261215-083000-3.inventory-submission.json"};
    // Same computer and collection time each save, so the three names are kName, then "-2" and
    // "-3". The second document carries 4000 bytes of padding, beyond the 3000-byte limit.
    ASSERT_EQ(save(folder, "Phòng 1").status, 0);
    ASSERT_EQ(save(folder, "Phòng 2", document(std::string(4000, 'x'))).status, 0);
    ASSERT_EQ(save(folder, "Phòng 3").status, 0);
    const auto now = fs::file_time_type::clock::now();
    // File i gets now minus (10 - i) minutes: 10, 9 and 8 minutes ago. Oldest-first order thus
    // matches the order of saving.
    for (std::size_t i = 0; i < files.size(); ++i) {
        fs::last_write_time(files[i], now - std::chrono::minutes(10 - static_cast<int>(i)));
    }
    ReferenceServer server(ReferenceServerConfig{kKey, "3000"});
    const ProgramRun r = send(folder, server.base_url());
    EXPECT_EQ(r.status, 1);
    const auto rows = server.stored_submissions();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].department, "Phòng 1");
    EXPECT_EQ(rows[1].department, "Phòng 3");
    const auto answer = [](long long id) { return "{\n  \"id\": " + std::to_string(id) + "\n}\n"; };
    // The refused file shows its name and sending line but no answer; its error goes to stderr
    // instead.
    EXPECT_EQ(r.out, "Gửi 3 tệp trong " + folder.string() + ":\n" +                       //
                         "[1/3] " + files[0].filename().string() + "\n" + kSending + answer(rows[0].id) +  //
                         "[2/3] " + files[1].filename().string() + "\n" + kSending +                 //
                         "[3/3] " + files[2].filename().string() + "\n" + kSending + answer(rows[1].id) +  //
                         "Đã gửi 2 tệp, không gửi được 1 tệp. Các tệp chưa gửi vẫn ở trong " +
                         folder.string() + "; chạy lại lệnh này để gửi lại.\n");
    EXPECT_TRUE(r.err.starts_with("Không gửi được tệp " + files[1].string() + ": Server trả lỗi HTTP 413: "))
        << r.err;
    // A single stderr line: only the refused file is reported there.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    // The refused file stays in the folder while both sent files move into sent/.
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{files[1].filename().string(), "sent"}));
    EXPECT_EQ(names_in(folder / "sent").size(), 2u);
}

TEST_F(SavedSubmissions, FilesThatAreNoSavedSubmissionAreReportedAndNeverSent) {
    const fs::path folder = tmp_.path() / "kiemke";
    ASSERT_EQ(save(folder).status, 0);
    // The a-, b- and c- prefixes fix the order among these files. notes.txt lacks the listed
    // suffix, so it is neither counted nor reported.
    const fs::path not_json = tmp_.write("kiemke/a-not-json.inventory-submission.json", "<html>");
    const fs::path five = tmp_.write(
        "kiemke/b-five-members.inventory-submission.json",
        R"({"unitName": "U", "department": "", "machineUser": "M", "clientVersion": "0.3.0", "inventory": {}})");
    const fs::path dangling = folder / "c-unreadable.inventory-submission.json";
    // A link to a path that does not exist, so reading the file fails.
    fs::create_symlink(folder / "nowhere", dangling);
    tmp_.write("kiemke/notes.txt", "not listed");
    // An hour-old time puts these two before the freshly saved file in the send order.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(not_json, old);
    fs::last_write_time(five, old);

    ReferenceServer server(ReferenceServerConfig{kKey});
    const ProgramRun r = send(folder, server.base_url());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(server.stored_submissions().size(), 1u);
    // The unreadable link comes first, then the two old files by name, then the saved one.
    EXPECT_TRUE(r.out.starts_with("Gửi 4 tệp trong " + folder.string() + ":\n[1/4] " +
                                  dangling.filename().string() + "\n[2/4] " +
                                  not_json.filename().string() + "\n[3/4] " +
                                  five.filename().string() + "\n[4/4] " + kName + "\n" + kSending))
        << r.out;
    EXPECT_TRUE(r.out.ends_with("Đã gửi 1 tệp, không gửi được 3 tệp. Các tệp chưa gửi vẫn ở trong " +
                                folder.string() + "; chạy lại lệnh này để gửi lại.\n"))
        << r.out;
    const std::string skipped = "; tệp được để nguyên, không gửi.\n";
    // The parse error text is cut out of stderr itself, so this check does not pin the JSON
    // reader's own wording.
    EXPECT_EQ(r.err,
              "Không đọc được tệp " + dangling.string() + ": No such file or directory\n" +
                  "Bỏ qua tệp " + not_json.string() + ": không phải dữ liệu kiểm kê đã lưu (không phải JSON: " +
                  r.err.substr(r.err.find("JSON: ") + 6, r.err.find(")" + skipped) - r.err.find("JSON: ") - 6) +
                  ")" + skipped + "Bỏ qua tệp " + five.string() +
                  ": không phải dữ liệu kiểm kê đã lưu (cần một đối tượng JSON với đúng sáu mục unitName, "
                  "department, machineUser, clientVersion, clientCollectedAt và inventory)" + skipped);
    // Only the valid file moved into sent/. The refused files and notes.txt stay where they were.
    EXPECT_EQ(names_in(folder),
              (std::vector<std::string>{not_json.filename().string(), five.filename().string(),
                                        dangling.filename().string(), "notes.txt", "sent"}));
    // A refused file is left byte for byte as it was.
    EXPECT_EQ(slurp(not_json), "<html>");
}

TEST_F(SavedSubmissions, FoldersThatCannotBeUsed) {
    const fs::path file = tmp_.write("a-file", "x");
    const fs::path empty = tmp_.path() / "empty";
    fs::create_directories(empty);
    tmp_.write("empty/notes.txt", "x");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    // A missing folder gets a hint to check the USB drive and path, and a file gives the system's
    // message. A folder without listed files exits 0 with a zero summary.
    const Case cases[] = {
        {"missing", {"--send-saved", (tmp_.path() / "missing").string()}, 1, "",
         "Không có thư mục " + (tmp_.path() / "missing").string() +
             ". Hãy kiểm tra ổ USB đã cắm và đường dẫn đúng.\n"},
        {"a file", {"--send-saved", file.string()}, 1, "",
         "Không đọc được thư mục " + file.string() + ": Not a directory\n"},
        {"nothing saved", {"--send-saved", empty.string()}, 0,
         "Không có tệp *.inventory-submission.json nào trong " + empty.string() +
             ".\nĐã gửi 0 tệp, không gửi được 0 tệp.\n",
         ""},
        // Refused before the collection: a wrong folder costs no wait.
        {"save below a file",
         {"--cli-submit", "--unit", kUnit, "--machine-user", kUser, "--save-to", (file / "kiemke").string()},
         1, "", "Không lưu được dữ liệu kiểm kê: " + (file / "kiemke").string() + ": Not a directory\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run(c.args, "http://127.0.0.1:9");
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
    EXPECT_EQ(names_in(empty), std::vector<std::string>{"notes.txt"});  // no sent/ for nothing
}

// A disk that fills up while the file is written: a file-size limit of 8 blocks of 512 bytes
// lets the collector write its 3.9 kB document and makes the 4.1 kB body fail.
TEST_F(SavedSubmissions, ADiskFullWhileSavingLeavesNoFile) {
    const fs::path folder = tmp_.path() / "kiemke";
    std::string doc = document();
    // If document() is N bytes, padding of 3950 - N bytes makes the document exactly 3950 bytes.
    doc = document(std::string(3950 - doc.size(), 'x'));
    // ulimit -f 8 allows 4096 bytes per file. Ignoring SIGXFSZ makes the oversized write fail with
    // "File too large" instead of killing the client.
    const ProgramRun r = save(folder, kDepartment, doc, "trap '' XFSZ; ulimit -f 8");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kScanning);
    EXPECT_EQ(r.err, "Không lưu được dữ liệu kiểm kê: " + (folder / kName).string() + ": File too large\n");
    // The failed save leaves not even a partial file behind.
    EXPECT_TRUE(names_in(folder).empty());
}
