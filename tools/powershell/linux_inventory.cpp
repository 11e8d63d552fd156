// Gathering the inventory of a Linux machine from the kernel's own interfaces.
#include "linux_inventory.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "common/error.h"
#include "common/utf8.h"

namespace inventory::standin {
namespace {

namespace fs = std::filesystem;
using json::Value;

Value object() { return Value(json::Object{}); }

// Numbers are stored as json::Integer decimal text, so 64-bit byte counts keep every digit.
Value number(std::uint64_t n) { return Value(json::Integer{std::to_string(n)}); }

// Absent and empty values both become null. Other bytes pass through utf8::decode_lossy, so
// firmware text that is not valid UTF-8 still gives a string.
Value text_or_null(const std::optional<std::string>& s) {
    if (!s || s->empty()) return Value();
    return Value(utf8::decode_lossy(*s));
}

std::optional<std::string> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // nullopt covers a file that cannot be opened, which for the root-only DMI and firmware files
    // is the normal case without privileges.
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
}

// A one-value sysfs or proc file, trimmed; nullopt when absent or unreadable.
std::optional<std::string> read_value(const fs::path& path) {
    auto bytes = read_bytes(path);
    if (!bytes) return std::nullopt;
    auto value = utf8::trimmed(utf8::decode_lossy(*bytes));
    // A value that is only white space counts as absent, so callers never see an empty string.
    if (value.empty()) return std::nullopt;
    return value;
}

// This is for files the section cannot do without; its failure throws, and linux_inventory turns
// that into an Errors entry. errno may be 0 after a stream failure, hence the ENOENT fallback.
std::string read_required(const fs::path& path) {
    auto bytes = read_bytes(path);
    if (!bytes) throw Error(path.string() + ": " + std::strerror(errno ? errno : ENOENT));
    return *bytes;
}

// Local time with the machine's UTC offset. A +0530 zone ends up as +05:30 after the colon insert.
std::string iso_time(std::time_t t) {
    std::tm local{};
    ::localtime_r(&t, &local);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string s = buf;  // ...+0700; ISO 8601 extended form wants +07:00
    if (s.size() >= 5) s.insert(s.size() - 2, ":");
    return s;
}

std::string iso_date(std::time_t t) {
    std::tm local{};
    ::localtime_r(&t, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
    return buf;
}

// getline drops the newlines and a final newline adds no empty line. Blank lines inside are kept,
// because the cpuinfo and dpkg parsers end a block on them.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "key<TAB>: value" lines of /proc/cpuinfo and "Key: value" lines of dpkg and os-release.
std::pair<std::string, std::string> split_field(const std::string& line, char sep) {
    // Only the first separator splits, so "Time: 10:00" gives the value "10:00". A line without
    // the separator becomes the key with an empty value.
    const auto at = line.find(sep);
    if (at == std::string::npos) return {utf8::trimmed(line), {}};
    return {utf8::trimmed(line.substr(0, at)), utf8::trimmed(line.substr(at + 1))};
}

std::string unquote(std::string s) {
    // One pair of matching outer quotes is removed, since os-release values may be quoted;
    // mismatched quotes are left in place.
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
        return s.substr(1, s.size() - 2);
    }
    return s;
}

const fs::path DMI = "/sys/class/dmi/id";

// Values firmware vendors leave in place of a real one (the collector's list, see
// resources/inventory-format.md), compared trimmed and without regard to case.
bool is_placeholder(const std::optional<std::string>& value) {
    // An absent value counts as a placeholder, so the cleaned identifier is null.
    if (!value) return true;
    std::string t = utf8::trimmed(*value);
    if (t.find_first_not_of("0 \t") == std::string::npos) return true;  // empty, zeros, spaces
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::set<std::string> placeholders = {
        "to be filled by o.e.m.", "default string", "system serial number", "system product name",
        "system manufacturer", "none", "not specified", "not applicable", "n/a", "123456789",
        "00000000-0000-0000-0000-000000000000", "ffffffff-ffff-ffff-ffff-ffffffffffff"};
    return placeholders.contains(t);
}

// Sets `name` to the value, or null for a placeholder, and `name`Raw to the value as read.
void set_identifier(Value& v, const std::string& name, const std::optional<std::string>& value) {
    // Only the cleaned field is nulled for a placeholder. A serial of "To Be Filled By O.E.M."
    // gives SerialNumber null and SerialNumberRaw the text as read; Raw is null only when nothing
    // could be read.
    v.set(name, is_placeholder(value) ? Value() : text_or_null(value));
    v.set(name + "Raw", value ? Value(utf8::decode_lossy(*value)) : Value());
}

// ---- Sections --------------------------------------------------------------------------

// The SMBIOS values the Windows collector reads, from the kernel's copy (most are readable
// by root only).
Value identity() {
    utsname u{};
    if (::uname(&u) != 0) throw Error(std::string("uname: ") + std::strerror(errno));
    const auto bios_serial = read_value(DMI / "product_serial");
    const auto enclosure_serial = read_value(DMI / "chassis_serial");
    Value v = object();
    set_identifier(v, "SmbiosUuid", read_value(DMI / "product_uuid"));
    set_identifier(v, "Manufacturer", read_value(DMI / "sys_vendor"));
    set_identifier(v, "Model", read_value(DMI / "product_name"));
    // The BIOS serial is preferred unless it is a placeholder and the chassis serial is not. A
    // BIOS "System Serial Number" with chassis "ABC123" gives ABC123; if both are placeholders,
    // the BIOS one is used and so the result is null.
    const bool bios_usable = !is_placeholder(bios_serial) || is_placeholder(enclosure_serial);
    set_identifier(v, "SerialNumber", bios_usable ? bios_serial : enclosure_serial);
    set_identifier(v, "BiosSerial", bios_serial);
    set_identifier(v, "EnclosureSerial", enclosure_serial);
    set_identifier(v, "AssetTag", read_value(DMI / "chassis_asset_tag"));
    Value chassis;
    // Only decimal text shorter than six digits is accepted, so stoull cannot throw or overflow
    // here. Anything else leaves ChassisTypes null instead of a one-element array.
    if (const auto type = read_value(DMI / "chassis_type");
        type && type->find_first_not_of("0123456789") == std::string::npos && type->size() < 6) {
        chassis = Value(json::Array{number(std::stoull(*type))});
    }
    v.set("ChassisTypes", std::move(chassis));
    v.set("BoardManufacturer", text_or_null(read_value(DMI / "board_vendor")));
    v.set("BoardProduct", text_or_null(read_value(DMI / "board_name")));
    set_identifier(v, "BoardSerial", read_value(DMI / "board_serial"));
    // Unlike Computer.Name, an empty host name becomes null here.
    v.set("ComputerName", text_or_null(std::string(u.nodename)));
    const std::string domain = u.domainname;
    // The kernel reports "(none)" when no domain name is set.
    v.set("Domain", domain == "(none)" ? Value() : text_or_null(domain));
    return v;
}

Value computer() {
    utsname u{};
    if (::uname(&u) != 0) throw Error(std::string("uname: ") + std::strerror(errno));
    Value v = object();
    // Name is always a string, even when empty.
    v.set("Name", Value(std::string(u.nodename)));
    v.set("Manufacturer", text_or_null(read_value(DMI / "sys_vendor")));
    v.set("Model", text_or_null(read_value(DMI / "product_name")));
    std::string domain = u.domainname;
    v.set("Domain", domain == "(none)" ? Value() : text_or_null(domain));
    // The person at the machine, not the account the collector was raised to.
    std::optional<std::string> user;
    // Under sudo, SUDO_USER holds the invoking user. Otherwise the name of the real user id is
    // used; if getpwuid finds no entry, UserName is null.
    if (const char* sudo_user = std::getenv("SUDO_USER")) user = sudo_user;
    if (!user) {
        if (const passwd* pw = ::getpwuid(::getuid())) user = pw->pw_name;
    }
    v.set("UserName", text_or_null(user));
    return v;
}

Value bios() {
    Value v = object();
    v.set("Manufacturer", text_or_null(read_value(DMI / "bios_vendor")));
    v.set("Version", text_or_null(read_value(DMI / "bios_version")));
    // The firmware writes MM/DD/YYYY.
    auto date = read_value(DMI / "bios_date");
    // Only the exact MM/DD/YYYY shape is rearranged, taking characters 6-9, then 0-1, then 3-4.
    // Any other text passes through as read.
    if (date && date->size() == 10 && (*date)[2] == '/' && (*date)[5] == '/') {
        date = date->substr(6, 4) + "-" + date->substr(0, 2) + "-" + date->substr(3, 2);
    }
    v.set("ReleaseDate", text_or_null(date));
    // Readable by root only on most systems.
    v.set("SerialNumber", text_or_null(read_value(DMI / "product_serial")));
    return v;
}

Value operating_system() {
    utsname u{};
    if (::uname(&u) != 0) throw Error(std::string("uname: ") + std::strerror(errno));
    std::optional<std::string> caption;
    // The last PRETTY_NAME line wins. Without one, or without the file, Caption falls back to the
    // kernel name from uname.
    if (auto release = read_bytes("/etc/os-release")) {
        for (const auto& line : lines_of(*release)) {
            auto [key, value] = split_field(line, '=');
            if (key == "PRETTY_NAME") caption = unquote(value);
        }
    }
    Value v = object();
    v.set("Caption", text_or_null(caption ? caption : std::optional<std::string>(u.sysname)));
    v.set("Version", Value(std::string(u.release)));
    // Version holds the kernel release and BuildNumber the kernel's build string.
    v.set("BuildNumber", Value(std::string(u.version)));
    v.set("Architecture", Value(std::string(u.machine)));
    // The birth time of the root folder is the nearest thing to an installation date.
    struct statx sx {};
    // The birth time is used only when the call succeeds, the file system reports it in the mask,
    // and it is positive; otherwise InstallDate is null.
    if (::statx(AT_FDCWD, "/", 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) &&
        sx.stx_btime.tv_sec > 0) {
        v.set("InstallDate", Value(iso_time(static_cast<std::time_t>(sx.stx_btime.tv_sec))));
    } else {
        v.set("InstallDate", Value());
    }
    const std::string uptime = read_required("/proc/uptime");
    // The first field of /proc/uptime is seconds since boot, and strtod stops at the space after
    // it. The fraction is dropped by the cast, so the boot time can be up to a second late.
    const double up = std::strtod(uptime.c_str(), nullptr);
    v.set("LastBootUpTime", Value(iso_time(std::time(nullptr) - static_cast<std::time_t>(up))));
    return v;
}

Value processors() {
    const std::string info = read_required("/proc/cpuinfo");
    struct Package {
        std::string name, vendor;
        std::uint64_t cores = 0, logical = 0;
        double mhz = 0;
    };
    std::map<std::string, Package> packages;  // by physical id
    std::map<std::string, std::string> block;
    // Each cpuinfo block is one logical processor, so flush counts blocks per package. The first
    // block sets the name, from model name, else Model, else Processor, and the vendor; later
    // blocks only update cores and speed.
    const auto flush = [&] {
        if (block.empty()) return;
        // Blocks without a physical id all join package "0", so such machines show a single
        // processor.
        Package& p = packages[block.count("physical id") ? block["physical id"] : "0"];
        if (p.name.empty()) {
            p.name = block.count("model name") ? block["model name"]
                     : block.count("Model")    ? block["Model"]
                                               : block["Processor"];
        }
        if (p.vendor.empty()) p.vendor = block["vendor_id"];
        // stoull throws on non-numeric text; the whole section then ends up null with an entry in
        // Errors.
        if (block.count("cpu cores")) p.cores = std::stoull(block["cpu cores"]);
        ++p.logical;
        // The highest current speed seen across the package's logical processors is kept.
        if (block.count("cpu MHz")) p.mhz = std::max(p.mhz, std::stod(block["cpu MHz"]));
        block.clear();
    };
    for (const auto& line : lines_of(info)) {
        // A blank line ends a block. The flush after the loop handles a last block with no blank
        // line after it.
        if (utf8::trim(line).empty()) {
            flush();
            continue;
        }
        auto [key, value] = split_field(line, ':');
        block[key] = value;
    }
    flush();
    std::optional<std::uint64_t> max_mhz;
    if (auto khz = read_value("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")) {
        // cpufreq reports kHz, so 3600000 becomes 3600. This value is read for cpu0 only and
        // applied to every package, taking precedence over the cpuinfo speeds.
        max_mhz = std::stoull(*khz) / 1000;
    }
    json::Array list;
    for (const auto& [id, p] : packages) {
        Value v = object();
        v.set("Name", text_or_null(p.name));
        v.set("Manufacturer", text_or_null(p.vendor));
        // Without a "cpu cores" field, Cores falls back to the logical count.
        v.set("Cores", p.cores ? number(p.cores) : number(p.logical));
        v.set("LogicalProcessors", number(p.logical));
        if (max_mhz) {
            v.set("MaxClockSpeedMHz", number(*max_mhz));
        } else {
            v.set("MaxClockSpeedMHz", p.mhz > 0 ? number(static_cast<std::uint64_t>(std::llround(p.mhz)))
                                                : Value());
        }
        list.push_back(std::move(v));
    }
    return Value(std::move(list));
}

// SMBIOS type 17 (memory device) records; the firmware tables are readable by root only.
json::Array memory_modules() {
    json::Array modules;
    const fs::path entries = "/sys/firmware/dmi/entries";
    std::error_code ec;
    std::vector<fs::path> records;
    // The error_code form turns an unreadable or missing folder into an empty module list rather
    // than an exception.
    for (const auto& e : fs::directory_iterator(entries, ec)) {
        if (e.path().filename().string().starts_with("17-")) records.push_back(e.path());
    }
    // Names sort as text, so 17-10 comes before 17-2; the order is stable but not numeric.
    std::sort(records.begin(), records.end());
    for (const auto& record : records) {
        auto raw = read_bytes(record / "raw");
        // At least 0x1C bytes are required, so the fixed fields read below stay inside the record.
        if (!raw || raw->size() < 0x1C) continue;
        const auto* b = reinterpret_cast<const unsigned char*>(raw->data());
        // b[1] is the length of the formatted part. The string table starts right after it, so
        // that length must lie within the bytes read.
        const std::size_t formatted = b[1];
        if (formatted < 0x1B || formatted > raw->size()) continue;
        // SMBIOS words are little-endian.
        const auto word = [&](std::size_t at) { return static_cast<unsigned>(b[at] | b[at + 1] << 8); };
        std::vector<std::string> strings;
        // The string table holds NUL-terminated strings ending in an empty one. The loop also
        // stops on a missing terminator.
        for (std::size_t pos = formatted; pos < raw->size() && b[pos] != 0;) {
            const std::size_t end = raw->find('\0', pos);
            if (end == std::string::npos) break;
            strings.push_back(utf8::trimmed(utf8::decode_lossy(raw->substr(pos, end - pos))));
            pos = end + 1;
        }
        // String fields hold 1-based indexes into the table; 0 or an index past the end gives
        // null.
        const auto str = [&](std::size_t at) -> Value {
            const unsigned index = b[at];
            if (index == 0 || index > strings.size()) return Value();
            return text_or_null(strings[index - 1]);
        };
        const unsigned size = word(0x0C);
        if (size == 0 || size == 0xFFFF) continue;  // empty slot, or size unknown
        std::uint64_t bytes;
        // 0x7FFF means the size is in the 32-bit extended field at 0x1C, counted in MiB with the
        // top bit masked off. A value of 0x10000 MiB gives 64 GiB.
        if (size == 0x7FFF && formatted >= 0x20) {
            const std::uint64_t mb = b[0x1C] | b[0x1D] << 8 | b[0x1E] << 16 |
                                     static_cast<std::uint64_t>(b[0x1F] & 0x7F) << 24;
            bytes = mb << 20;
        } else {
            // Otherwise bit 15 selects the unit: set means KiB, clear means MiB. 0x4000 gives 16
            // GiB, and 0x8200 gives 512 KiB.
            bytes = (size & 0x8000) ? std::uint64_t(size & 0x7FFF) << 10
                                    : std::uint64_t(size) << 20;
        }
        Value m = object();
        m.set("Slot", str(0x10));
        m.set("Manufacturer", str(0x17));
        m.set("PartNumber", formatted > 0x1A ? str(0x1A) : Value());
        m.set("SerialNumber", str(0x18));
        m.set("CapacityBytes", number(bytes));
        // A zero speed word means unknown and gives null.
        m.set("SpeedMHz", word(0x15) ? number(word(0x15)) : Value());
        modules.push_back(std::move(m));
    }
    return modules;
}

Value memory() {
    const std::string info = read_required("/proc/meminfo");
    std::optional<std::uint64_t> total;
    for (const auto& line : lines_of(info)) {
        auto [key, value] = split_field(line, ':');
        // stoull reads the digits before " kB", so "16384 kB" becomes 16777216 bytes.
        if (key == "MemTotal") total = std::stoull(value) * 1024;  // the kernel counts kB
    }
    Value v = object();
    v.set("TotalBytes", total ? number(*total) : Value());
    // Modules is an empty array when the firmware tables cannot be read, while TotalBytes still
    // comes from /proc/meminfo.
    v.set("Modules", Value(memory_modules()));
    return v;
}

Value disks() {
    json::Array list;
    std::error_code ec;
    std::vector<fs::path> devices;
    for (const auto& e : fs::directory_iterator("/sys/block", ec)) devices.push_back(e.path());
    // An unreadable /sys/block fails the whole Disks section.
    if (ec) throw Error("/sys/block: " + ec.message());
    std::sort(devices.begin(), devices.end());
    for (const auto& dev : devices) {
        const std::string name = dev.filename().string();
        // Loop, RAM and mapper devices have no "device" link; they are not hardware.
        if (!fs::exists(dev / "device", ec)) continue;
        // canonical follows the /sys/block link to the device's real sysfs path, whose components
        // reveal the bus. If it fails, real is empty and only the name prefixes decide.
        const std::string real = fs::canonical(dev, ec).string();
        std::string bus = "Unknown";
        // The order of checks matters. A USB stick named sdb reports USB, and an ATA disk named
        // sda reports SATA before the sd prefix would call it SCSI.
        if (real.find("/usb") != std::string::npos) bus = "USB";
        else if (name.starts_with("nvme")) bus = "NVMe";
        else if (name.starts_with("vd")) bus = "Virtual";
        else if (real.find("/ata") != std::string::npos) bus = "SATA";
        else if (name.starts_with("sd")) bus = "SCSI";
        else if (name.starts_with("mmcblk")) bus = "SD";
        // The serial is tried from the device, then the block device, then the wwid, and the first
        // readable one is used.
        auto serial = read_value(dev / "device" / "serial");
        if (!serial) serial = read_value(dev / "serial");
        if (!serial) serial = read_value(dev / "device" / "wwid");
        auto rotational = read_value(dev / "queue" / "rotational");
        auto sectors = read_value(dev / "size");  // always in 512-byte units
        Value v = object();
        v.set("Name", Value(name));
        v.set("Model", text_or_null(read_value(dev / "device" / "model")));
        v.set("SerialNumber", text_or_null(serial));
        // "1" gives HDD; any other value gives SSD.
        v.set("MediaType", rotational ? Value(*rotational == "1" ? "HDD" : "SSD") : Value());
        v.set("BusType", Value(bus));
        v.set("SizeBytes", sectors ? number(std::stoull(*sectors) * 512) : Value());
        list.push_back(std::move(v));
    }
    return Value(std::move(list));
}

// /proc/mounts writes blanks in paths as octal escapes.
std::string unescape_mount(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape is a backslash and three octal digits, so \040 becomes a space and
        // "/mnt/my\040disk" becomes "/mnt/my disk".
        if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Labels from /dev/disk/by-label, keyed by the device they point at.
std::map<std::string, std::string> volume_labels() {
    std::map<std::string, std::string> labels;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/dev/disk/by-label", ec)) {
        // Links that cannot be resolved are skipped. The key is the canonical device path, which
        // volumes looks up the same way.
        auto target = fs::canonical(e.path(), ec);
        if (ec) continue;
        std::string label = e.path().filename().string();
        // udev writes unsafe characters as \xNN
        std::string decoded;
        for (std::size_t i = 0; i < label.size(); ++i) {
            // "My\x20Disk" decodes to "My Disk". Two hex digits are read after \x and the index
            // skips past them.
            if (label.compare(i, 2, "\\x") == 0 && i + 3 < label.size()) {
                decoded += static_cast<char>(std::stoi(label.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else {
                decoded += label[i];
            }
        }
        labels[target.string()] = decoded;
    }
    return labels;
}

Value volumes() {
    const std::string mounts = read_required("/proc/mounts");
    const auto labels = volume_labels();
    json::Array list;
    std::set<std::string> seen;
    for (const auto& line : lines_of(mounts)) {
        std::istringstream in(line);
        std::string device, mount_point, type;
        if (!(in >> device >> mount_point >> type)) continue;
        if (!device.starts_with("/dev/")) continue;  // only file systems on block devices
        mount_point = unescape_mount(mount_point);
        // Only the first mount of each mount point is kept.
        if (!seen.insert(mount_point).second) continue;
        struct statvfs st {};
        if (::statvfs(mount_point.c_str(), &st) != 0) continue;
        std::error_code ec;
        // The device is resolved to its canonical path, so by-uuid or mapper links match the keys
        // of volume_labels.
        const auto real = fs::canonical(unescape_mount(device), ec);
        const auto label = ec ? labels.end() : labels.find(real.string());
        Value v = object();
        v.set("Name", Value(utf8::decode_lossy(mount_point)));
        v.set("Label", label == labels.end() ? Value() : text_or_null(label->second));
        v.set("FileSystem", Value(type));
        // FreeBytes uses f_bavail, the space open to unprivileged users, so reserved blocks count
        // as used.
        v.set("SizeBytes", number(std::uint64_t(st.f_blocks) * st.f_frsize));
        v.set("FreeBytes", number(std::uint64_t(st.f_bavail) * st.f_frsize));
        list.push_back(std::move(v));
    }
    return Value(std::move(list));
}

Value network_adapters() {
    ifaddrs* head = nullptr;
    if (::getifaddrs(&head) != 0) throw Error(std::string("getifaddrs: ") + std::strerror(errno));
    std::vector<std::string> order;
    std::map<std::string, json::Array> addresses;
    for (const ifaddrs* a = head; a != nullptr; a = a->ifa_next) {
        if ((a->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const std::string name = a->ifa_name;
        // getifaddrs gives one entry per address. The first entry of a name records its position
        // and creates an empty address list, so adapters without addresses still reach the filter
        // below.
        if (!addresses.count(name)) {
            order.push_back(name);
            addresses[name];
        }
        if (a->ifa_addr == nullptr) continue;
        char buf[INET6_ADDRSTRLEN] = {};
        if (a->ifa_addr->sa_family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, buf, sizeof buf);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr, buf, sizeof buf);
        } else {
            // Entries of other address families, such as link-layer entries, add no address.
            continue;
        }
        addresses[name].push_back(Value(std::string(buf)));
    }
    ::freeifaddrs(head);
    json::Array list;
    for (const auto& name : order) {
        const fs::path sys = fs::path("/sys/class/net") / name;
        std::error_code ec;
        const auto driver = fs::read_symlink(sys / "device" / "driver", ec);
        // Like the IP-enabled adapters on Windows: hardware, or anything with an address.
        if (ec && addresses[name].empty()) continue;
        auto mac = read_value(sys / "address");
        if (mac) std::transform(mac->begin(), mac->end(), mac->begin(), ::toupper);
        Value v = object();
        v.set("Name", Value(name));
        // Description is the name of the driver the device link points to.
        v.set("Description", ec ? Value() : Value(driver.filename().string()));
        v.set("MACAddress", text_or_null(mac));
        v.set("IPAddresses", Value(std::move(addresses[name])));
        list.push_back(std::move(v));
    }
    return Value(std::move(list));
}

// With connectors true, entries like card0-HDMI-A-1 (containing '-') are returned; with false, the
// cards themselves like card0.
std::vector<fs::path> drm_entries(bool connectors) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/sys/class/drm", ec)) {
        const std::string n = e.path().filename().string();
        if (!n.starts_with("card")) continue;
        if ((n.find('-') != std::string::npos) == connectors) found.push_back(e.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

Value graphics() {
    json::Array list;
    for (const auto& card : drm_entries(false)) {
        auto vendor = read_value(card / "device" / "vendor");
        auto device = read_value(card / "device" / "device");
        std::error_code ec;
        const auto driver = fs::read_symlink(card / "device" / "driver", ec);
        std::optional<std::string> version;
        if (!ec) version = read_value(fs::path("/sys/module") / driver.filename() / "version");
        Value v = object();
        // The sysfs ids read like "0x1234"; the text after the 'x' is kept, giving names such as
        // "PCI 1234:abcd".
        v.set("Name", vendor && device ? Value("PCI " + vendor->substr(vendor->find('x') + 1) + ":" +
                                               device->substr(device->find('x') + 1))
                                       : Value());
        v.set("DriverVersion", text_or_null(version));
        v.set("VideoProcessor", ec ? Value() : Value(driver.filename().string()));
        v.set("AdapterRAMBytes", Value());
        list.push_back(std::move(v));
    }
    return Value(std::move(list));
}

// Manufacturer, model and serial number from a monitor's EDID block.
Value monitors() {
    json::Array list;
    for (const auto& connector : drm_entries(true)) {
        auto edid = read_bytes(connector / "edid");
        if (!edid || edid->size() < 128) continue;
        const auto* b = reinterpret_cast<const unsigned char*>(edid->data());
        // Bytes 8-9 hold three 5-bit letters, big-endian, with 1 meaning 'A'. Letters 1, 2, 3 pack
        // to 0x0443 and give "ABC".
        const unsigned id = b[8] << 8 | b[9];
        std::string maker;
        for (int shift : {10, 5, 0}) maker += static_cast<char>('A' - 1 + ((id >> shift) & 0x1F));
        std::optional<std::string> name, serial;
        // The four 18-byte descriptors sit at 54, 72, 90 and 108. A text descriptor has its tag at
        // byte 3 and up to 13 characters from byte 5, ended by a newline.
        for (std::size_t at : {54u, 72u, 90u, 108u}) {
            if (b[at] != 0 || b[at + 1] != 0) continue;  // a timing, not a descriptor
            std::string text(reinterpret_cast<const char*>(b + at + 5), 13);
            text = text.substr(0, text.find('\n'));
            text = utf8::trimmed(utf8::decode_lossy(text));
            if (b[at + 3] == 0xFC) name = text;
            if (b[at + 3] == 0xFF) serial = text;
        }
        // The numeric serial at bytes 12-15 is little-endian and is used only when no text serial
        // exists and it is non-zero.
        const std::uint32_t number_serial = b[12] | b[13] << 8 | b[14] << 16 | std::uint32_t(b[15]) << 24;
        if (!serial && number_serial != 0) serial = std::to_string(number_serial);
        Value v = object();
        v.set("Manufacturer", Value(maker));
        // Without a name descriptor, the model is the little-endian product code at bytes 10-11 in
        // decimal.
        v.set("Model", text_or_null(name ? name : std::to_string(b[10] | b[11] << 8)));
        v.set("SerialNumber", text_or_null(serial));
        list.push_back(std::move(v));
    }
    return Value(std::move(list));
}

// Installed Debian packages stand for the programs in the uninstall registry keys.
Value software() {
    const std::string status = read_required("/var/lib/dpkg/status");
    json::Array list;
    std::map<std::string, std::string> fields;
    const auto flush = [&] {
        // Only records whose Status is exactly "install ok installed" are listed; removed or
        // half-configured packages are skipped.
        if (fields.count("Package") && fields["Status"] == "install ok installed") {
            std::optional<std::string> date;
            // The install date is the modification time of the package's file list. Packages
            // installed for a specific architecture name it package:arch.list, so both names are
            // tried.
            const std::string suffixes[] = {".list", ":" + fields["Architecture"] + ".list"};
            for (const auto& suffix : suffixes) {
                struct stat st {};
                const std::string list_file = "/var/lib/dpkg/info/" + fields["Package"] + suffix;
                if (::stat(list_file.c_str(), &st) == 0) {
                    date = iso_date(st.st_mtime);
                    break;
                }
            }
            Value v = object();
            v.set("Name", Value(utf8::decode_lossy(fields["Package"])));
            v.set("Version", text_or_null(fields["Version"]));
            v.set("Publisher", text_or_null(fields["Maintainer"]));
            v.set("InstallDate", text_or_null(date));
            list.push_back(std::move(v));
        }
        fields.clear();
    };
    for (const auto& line : lines_of(status)) {
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == ' ' || line[0] == '\t') continue;  // continuation of a long field
        auto [key, value] = split_field(line, ':');
        // Continuation lines are skipped, so multi-line fields keep only their first line.
        fields[key] = value;
    }
    // The last record may lack a trailing blank line.
    flush();
    return Value(std::move(list));
}

}  // namespace

std::string iso_now() { return iso_time(std::time(nullptr)); }

json::Value linux_inventory() {
    Value doc = object();
    doc.set("CollectedAt", Value(iso_now()));
    Value collector = object();
    collector.set("Name", "collect-device-inventory.ps1");
    collector.set("Version", "1.0.0");
    collector.set("Host", "Linux stand-in for Windows PowerShell");
    doc.set("Collector", std::move(collector));

    json::Array errors;
    const std::pair<const char*, std::function<Value()>> sections[] = {
        {"Identity", identity},
        {"Computer", computer},
        {"Bios", bios},
        {"OperatingSystem", operating_system},
        {"Processors", processors},
        {"Memory", memory},
        {"Disks", disks},
        {"Volumes", volumes},
        {"NetworkAdapters", network_adapters},
        {"Graphics", graphics},
        {"Monitors", monitors},
        {"Software", software},
    };
    // Each section runs in its own try. A failure sets that section to null and adds a
    // Section/Message pair to Errors, and the remaining sections are still gathered. For example,
    // with no /var/lib/dpkg/status, only Software is null.
    for (const auto& [name, gather] : sections) {
        try {
            doc.set(name, gather());
        } catch (const std::exception& e) {
            doc.set(name, Value());
            Value error = object();
            error.set("Section", name);
            error.set("Message", utf8::decode_lossy(e.what()));
            errors.push_back(std::move(error));
        }
    }
    // Errors is always present and is an empty array when every section succeeded.
    doc.set("Errors", Value(std::move(errors)));
    return doc;
}

}  // namespace inventory::standin
