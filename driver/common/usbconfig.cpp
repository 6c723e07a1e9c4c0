// The USB descriptor generator: a ".usb" text description of devices,
// configurations, interfaces, endpoints, DFU function descriptors and
// strings, written as a C file of constant descriptor tables.
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <strings.h>
#include <vector>

#include "alert.h"
#include "reports.h"
#include "strcache.h"

namespace {
// Works in two passes over the shared state usb. First, usb_next_line puts one keyword line at a
// time into usb.cur, and nested block readers, one per block kind, consume lines up to their own
// END keyword or the end of the file, filling a tree of device, configuration, interface and
// endpoint records. Then write_device prints each device as one byte array plus tables of offsets
// into it. Descriptor sizes are counted twice, in total_length while reading and in a running
// offset while writing, so a change to a descriptor's size must be made in both places.
struct UsbEndpoint {
    uint32_t number = 0;
    uint32_t direction = 0;  // 0x80 in, 0 out
    uint32_t type = 0;       // 0 control, 1 isochronous, 2 bulk, 3 interrupt
    uint32_t packet_size = 0;
    uint32_t interval = 0;
};
// Values for the 9-byte DFU functional descriptor; timeout, transfer and version are each written
// as two bytes.
struct UsbFunction {
    uint32_t attributes = 0;
    uint32_t timeout = 0;
    uint32_t transfer = 0;
    uint32_t version = 0;  // major * 256 + minor
};
struct UsbInterface {
    std::vector<UsbEndpoint> endpoints;
    std::vector<UsbFunction> functions;
    uint32_t number = 0;
    uint32_t cls = 0, subclass = 0, protocol = 0;
    uint32_t name = 0;
};
struct UsbConfig {
    std::vector<UsbInterface> interfaces;
    // Bit 7 is reserved in the USB standard and must be 1; POWER and WAKEUP only touch bits 0x40
    // and 0x20.
    uint32_t attributes = 0x80;
    uint32_t max_power = 0;  // units of 2 mA
    uint32_t id = 0;
    uint32_t name = 0;
    // Starts at the configuration descriptor's own 9 bytes. The readers add 9 for each interface,
    // 7 for each endpoint and 9 for each DFU function, so one interface with two endpoints gives 9
    // + 9 + 14 = 32.
    uint32_t total_length = 9;
    // Byte position in the device's array, set by write_configuration and read by
    // write_access_tables.
    uint32_t offset = 0;
};
struct UsbDevice {
    std::string name;
    uint32_t cls = 0, subclass = 0, protocol = 0;
    uint32_t packet_size = 64;
    uint32_t usb_version = 0;
    uint32_t vid = 0, pid = 0, release = 0;
    uint32_t manufacturer = 0, product = 0, serial = 0;
    std::vector<UsbConfig> configs;
    // Index 0 is kept for the language id descriptor, which also lets a string field of 0 mean "no
    // string".
    std::vector<std::string> strings;  // index i + 1
    uint32_t next_interface = 0;
};

// One keyword line.
struct UsbLine {
    std::string keyword;
    // Tells a keyword without a separator from one whose value is empty; needed_value reports
    // both.
    bool has_value = false;
    std::string value;
};

struct UsbState {
    // A deque, because adding a device at its end leaves references to the earlier ones valid.
    std::deque<UsbDevice> devices;
    bool has_default_serial = false;
    std::string default_serial;
    // alert_setLocation is given the address of this counter, so it must stay in place while the
    // description is read.
    uint32_t line = 0;  // the description's line counter (messages' line)
    const char* path = nullptr;
    FILE* in = nullptr;
    // The device whose block is being read. usb_string_index and the block readers use it
    // unchecked, so it must be set before they run.
    UsbDevice* current = nullptr;
    UsbLine cur;
};
UsbState usb;

// A string descriptor holds at most 126 UTF-16 code units (bLength is a byte).
constexpr size_t kMaxStringUnits = 126;

bool same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// UTF-8 to UTF-16 code units; a byte that does not start a valid sequence
// becomes U+FFFD.
std::vector<uint16_t> utf16_of(const std::string& s) {
    std::vector<uint16_t> out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size();
    for (size_t i = 0; i < n;) {
        uint32_t c = p[i];
        // The lead byte's top bits give the sequence length; 0 marks a byte that cannot start one,
        // such as a stray continuation byte.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        uint32_t cp = 0xFFFD;
        if (len == 1) {
            cp = c;
        } else if (len && i + len <= n) {
            // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
            // For C3 A9 this gives 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
            cp = c & (0x7F >> len);
            bool ok = true;
            for (size_t k = 1; k < len; k++) {
                if ((p[i + k] & 0xC0) != 0x80) ok = false;
                cp = (cp << 6) | (p[i + k] & 0x3F);
            }
            // Smallest code point that needs each length; anything below it is an overlong form,
            // such as C0 80 for 0, and is refused.
            static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                cp = 0xFFFD;
                // Only the lead byte is consumed, so decoding picks up again at the next byte and
                // does not swallow valid text after a broken sequence.
                len = 1;
            }
        } else {
            len = 1;
        }
        i += len;
        if (cp >= 0x10000) {
            // Splits a code point above 0xFFFF into a surrogate pair: U+1F600 leaves 0xF600, which
            // gives 0xD83D and 0xDE00.
            cp -= 0x10000;
            out.push_back(uint16_t(0xD800 | (cp >> 10)));
            out.push_back(uint16_t(0xDC00 | (cp & 0x3FF)));
        } else {
            out.push_back(uint16_t(cp));
        }
    }
    return out;
}

// The units a string descriptor carries: cut so that no surrogate pair is split.
std::vector<uint16_t> descriptor_units(const std::string& s) {
    std::vector<uint16_t> u = utf16_of(s);
    if (u.size() > kMaxStringUnits) {
        // 126 units take 2 * 126 + 2 = 254 bytes, which still fits the length byte. If the cut
        // falls after a high surrogate, that unit goes too and 125 remain.
        u.resize(kMaxStringUnits);
        if (u.back() >= 0xD800 && u.back() <= 0xDBFF) u.pop_back();
    }
    return u;
}

void error_1236(const char* keyword, const char* text) {
    alert_raise(1236 /* "invalid argument to %s: %s" */, keyword, text);
}

// ---- lines --------------------------------------------------------------------------
bool usb_next_line() {
    std::string raw;
    for (;;) {
        raw.clear();
        int c;
        while ((c = std::fgetc(usb.in)) != EOF && c != '\n') raw.push_back(char(c));
        if (raw.empty() && c == EOF) return false;
        // Counts blank and comment lines as well, so that messages show the line's true place in
        // the file.
        usb.line++;
        // Drops the carriage return of a CRLF file, which would otherwise end up in the value.
        size_t cut = raw.find_first_of("\r\n");
        if (cut != std::string::npos) raw.resize(cut);
        size_t b = raw.find_first_not_of(" \t\f\v");
        // Blank lines and lines starting with '#' or ';' carry no keyword and are passed over.
        if (b == std::string::npos || raw[b] == '#' || raw[b] == ';') {
            if (c == EOF) return false;
            continue;
        }
        std::string rest = raw.substr(b);
        // The keyword ends at the first space or '='. Further '=' signs right after it are
        // skipped, and another one later ends the value: "VID=0x1234" gives "VID" and "0x1234".
        size_t k = rest.find_first_of(" =");
        // Clears the previous line's value, so a keyword standing alone does not inherit it.
        usb.cur = UsbLine{};
        usb.cur.keyword = rest.substr(0, k);
        if (k != std::string::npos) {
            size_t v = k + 1;
            while (v < rest.size() && rest[v] == '=') v++;
            size_t e = rest.find('=', v);
            usb.cur.value = rest.substr(v, e == std::string::npos ? std::string::npos : e - v);
            usb.cur.has_value = true;
        }
        return true;
    }
}

// The value of a keyword that needs one; a line without one is reported and
// read as empty text.
const std::string& needed_value() {
    // The returned reference points into usb.cur and holds only until the next usb_next_line.
    if (!usb.cur.has_value || usb.cur.value.empty()) error_1236(usb.cur.keyword.c_str(), "missing value");
    return usb.cur.value;
}

uint32_t number_value() {
    const std::string& v = needed_value();
    // Base 0 lets the prefix choose the base: "0x10" is 16, "010" is 8 and "10" is 10. Text
    // without a number gives 0.
    return uint32_t(std::strtoul(v.c_str(), nullptr, 0));
}

// "%u.%u"; false when there is no number.
bool version_value(uint32_t* out) {
    unsigned major = 0, minor = 0;
    int n = std::sscanf(needed_value().c_str(), "%u.%u", &major, &minor);
    // A major number alone is enough: "2" gives 0x200, and so does "2.0". On failure the caller's
    // value is left as it was.
    if (n < 1) return false;
    *out = major * 256 + (n > 1 ? minor : 0);
    return true;
}

// On any other word *out is not written, so callers must use it only when the result is true.
bool yes_no(const char* keyword, bool* out) {
    const std::string& v = needed_value();
    if (same(v, "yes")) *out = true;
    else if (same(v, "no")) *out = false;
    else {
        error_1236(keyword, "expected \"yes\" or \"no\"");
        return false;
    }
    return true;
}

// class[,subclass[,protocol]]
void class_value(uint32_t* cls, uint32_t* subclass, uint32_t* protocol) {
    const std::string& v = needed_value();
    const char* p = v.c_str();
    char* end = nullptr;
    unsigned long n = std::strtoul(p, &end, 0);
    // Without a leading number nothing is stored and the earlier class values stay.
    if (end == p) {
        error_1236("CLASS", "");
        return;
    }
    *cls = uint32_t(n);
    uint32_t* rest[] = {subclass, protocol};
    // Subclass and protocol are optional: "2,2" sets class and subclass and leaves protocol alone,
    // because the loop returns at the first missing comma or number.
    for (uint32_t* slot : rest) {
        while (*end == ' ' || *end == '\t') end++;
        if (*end != ',') return;
        p = end + 1;
        n = std::strtoul(p, &end, 0);
        if (end == p) return;
        *slot = uint32_t(n);
    }
}

// Returns the 1-based index that a descriptor field stores, or 0 for empty text. Equal texts share
// one entry, so repeating a name does not add a second string descriptor.
uint32_t usb_string_index(const std::string& text) {
    if (text.empty()) return 0;
    std::vector<std::string>& t = usb.current->strings;
    for (size_t i = 0; i < t.size(); i++)
        if (t[i] == text) return uint32_t(i + 1);
    // The full text is kept even when it is too long; descriptor_units does the cutting at write
    // time.
    if (utf16_of(text).size() > kMaxStringUnits)
        error_1236(usb.cur.keyword.c_str(), "string too long for its descriptor");
    t.push_back(text);
    return uint32_t(t.size());
}

uint32_t string_value() { return usb_string_index(needed_value()); }

void unknown_keyword() { alert_raise(1235 /* "unknown keyword %s" */, usb.cur.keyword.c_str()); }

// ---- blocks ---------------------------------------------------------------------------
void read_function(UsbConfig& cfg, UsbFunction& f) {
    // Attribute bits of the DFU functional descriptor. Each keyword sets or clears only its own
    // bit, so their order in the block does not matter.
    static constexpr struct {
        const char* keyword;
        uint32_t bit;
    } kBits[] = {{"DETACH", 0x08}, {"TOLERANT", 0x04}, {"UPLOAD", 0x02}, {"DOWNLOAD", 0x01}};
    while (usb_next_line()) {
        const std::string& k = usb.cur.keyword;
        bool done = false, matched = false;
        for (const auto& b : kBits)
            if (same(k, b.keyword)) {
                matched = true;
                // Left unset because yes_no fills it whenever it returns true, and it is read only
                // then.
                bool on;
                if (yes_no(b.keyword, &on)) f.attributes = on ? (f.attributes | b.bit) : (f.attributes & ~b.bit);
            }
        if (matched) continue;
        if (same(k, "TIMEOUT")) f.timeout = number_value();
        else if (same(k, "TRANSFER")) {
            f.transfer = number_value();
            // Compared with the device's packet size as read so far, so a PACKETSIZE line only
            // counts here if it comes before this block.
            if (f.transfer > usb.current->packet_size) error_1236("TRANSFER", "");
        } else if (same(k, "VERSION")) {
            if (!version_value(&f.version)) error_1236("VERSION", "expected version number");
        } else if (same(k, "ENDFUNCTION")) done = true;
        else unknown_keyword();
        if (done) break;
    }
    // The descriptor counts whether its block ended by ENDFUNCTION or not.
    cfg.total_length += 9;
}

// The caller has already stored the endpoint's number and counted its 7 bytes, so a block cut
// short by the end of the file still matches what is written.
void read_endpoint(UsbEndpoint& ep) {
    while (usb_next_line()) {
        const std::string& k = usb.cur.keyword;
        if (same(k, "DIR")) {
            const std::string& v = needed_value();
            // 0x80 is the direction bit of the endpoint address; write_endpoint merges it with the
            // number.
            if (same(v, "in")) ep.direction = 0x80;
            else if (same(v, "out")) ep.direction = 0;
            else error_1236("DIR", "expected \"in\" or \"out\"");
        } else if (same(k, "TYPE")) {
            const std::string& v = needed_value();
            // The codes are the USB transfer type values and are written out unchanged. An unknown
            // word is reported and the earlier type stays.
            if (same(v, "control")) ep.type = 0;
            else if (same(v, "iso") || same(v, "isosynchronous")) ep.type = 1;
            else if (same(v, "bulk")) ep.type = 2;
            else if (same(v, "interrupt")) ep.type = 3;
            else error_1236("TYPE", "");
        } else if (same(k, "PACKETSIZE")) {
            ep.packet_size = number_value();
            if (ep.packet_size > 1024) error_1236("PACKETSIZE", "must be <= 1024");
        } else if (same(k, "INTERVAL")) {
            ep.interval = number_value();
            if (ep.interval > 255) error_1236("INTERVAL", "must be <= 255");
        } else if (same(k, "ENDENDPOINT")) return;
        else unknown_keyword();
    }
}

void read_interface(UsbConfig& cfg, UsbInterface& itf) {
    while (usb_next_line()) {
        // Refers into usb.cur, which a nested block reader overwrites. Nothing in the chain tests
        // it after such a call, and additions must keep to that.
        const std::string& k = usb.cur.keyword;
        if (same(k, "CLASS")) class_value(&itf.cls, &itf.subclass, &itf.protocol);
        else if (same(k, "ENDPOINT")) {
            itf.endpoints.emplace_back();
            UsbEndpoint& ep = itf.endpoints.back();
            ep.number = number_value();
            // Endpoint 0 is the control endpoint that every USB device has, so it is not declared
            // in a descriptor. The entry is reported but still stored and counted.
            if (ep.number == 0) alert_raise(1237 /* "endpoint 0 is pre-defined" */);
            cfg.total_length += 7;
            read_endpoint(ep);
        } else if (same(k, "DFU_FUNCTION")) {
            itf.functions.emplace_back();
            read_function(cfg, itf.functions.back());
        } else if (same(k, "ENDINTERFACE")) return;
        else unknown_keyword();
    }
}

// The configuration's id and name are already set by usb_read_description; this adds power,
// wake-up and the interfaces, while total_length grows with each nested block.
void read_config(UsbConfig& cfg) {
    while (usb_next_line()) {
        const std::string& k = usb.cur.keyword;
        if (same(k, "POWER")) {
            const std::string& v = needed_value();
            size_t comma = v.find(',');
            // Without a comma the whole value is the word and the current counts as 0, which is
            // reported below.
            std::string word = v.substr(0, comma);
            if (same(word, "self")) cfg.attributes |= 0x40;
            else if (!same(word, "bus")) error_1236("POWER", "expected \"bus\" or \"self\"");
            long ma = comma == std::string::npos ? 0 : std::strtol(v.c_str() + comma + 1, nullptr, 0);
            // Rounds odd values up to the next 2 mA unit: 99 becomes 50, or 100 mA, and 510
            // becomes 255, the largest value one byte holds.
            if (ma > 0 && ma <= 510) cfg.max_power = uint32_t((ma + 1) / 2);
            else if (ma > 510) error_1236("POWER", "must be <= 510");  // one byte of 2 mA units
            else error_1236("POWER", "expected current draw in mA > 0");
        } else if (same(k, "WAKEUP")) {
            bool on;
            if (yes_no("WAKEUP", &on)) cfg.attributes = on ? (cfg.attributes | 0x20) : (cfg.attributes & ~0x20u);
        } else if (same(k, "INTERFACE")) {
            cfg.interfaces.emplace_back();
            // This reference stays valid during read_interface, which adds endpoints and functions
            // but no further interfaces to the vector.
            UsbInterface& itf = cfg.interfaces.back();
            itf.number = usb.current->next_interface++;
            itf.name = string_value();
            cfg.total_length += 9;
            read_interface(cfg, itf);
        } else if (same(k, "ENDCONFIG")) return;
        else unknown_keyword();
    }
}

// A device name prefixes C identifiers: anything but letters, digits and '_'
// (or a leading digit) is reported and replaced, so the C file stays sound.
std::string identifier_of(const std::string& name) {
    std::string id = name;
    // The cast is needed because isdigit and isalnum are undefined for negative char values, which
    // bytes above 0x7F can have.
    bool bad = id.empty() || std::isdigit(static_cast<unsigned char>(id[0]));
    for (char& c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
            c = '_';
            bad = true;
        }
    if (bad) {
        error_1236("DEVICE", "expected a C identifier");
        // Replacing characters does not cure a leading digit or an empty name, so those get a
        // prefix: "3port" becomes "usb_3port", while "my-dev" is already "my_dev".
        if (id.empty() || std::isdigit(static_cast<unsigned char>(id[0]))) id = "usb_" + id;
    }
    return id;
}

void usb_read_description(const std::string& name) {
    usb.devices.emplace_back();
    UsbDevice& dev = usb.devices.back();
    // Must come before any line of the block is read, because string and transfer keywords work on
    // usb.current.
    usb.current = &dev;
    dev.name = identifier_of(name);
    while (usb_next_line()) {
        const std::string& k = usb.cur.keyword;
        if (same(k, "USB")) {
            if (!version_value(&dev.usb_version)) error_1236("USB", "expected version number");
        } else if (same(k, "CLASS")) class_value(&dev.cls, &dev.subclass, &dev.protocol);
        else if (same(k, "PACKETSIZE")) {
            dev.packet_size = number_value();
            if (dev.packet_size > 1024) error_1236("PACKETSIZE", "must be <= 1024");
        } else if (same(k, "VID")) dev.vid = number_value();
        else if (same(k, "PID")) dev.pid = number_value();
        else if (same(k, "RELEASE")) dev.release = number_value();
        else if (same(k, "MANUFACTURER")) dev.manufacturer = string_value();
        else if (same(k, "PRODUCT")) dev.product = string_value();
        else if (same(k, "SERIAL")) dev.serial = string_value();
        else if (same(k, "CONFIG")) {
            dev.configs.emplace_back();
            UsbConfig& cfg = dev.configs.back();
            // Taken after the new entry is added, so ids start at 1; in USB, configuration value 0
            // means "not configured".
            cfg.id = uint32_t(dev.configs.size());
            cfg.name = string_value();
            read_config(cfg);
        } else if (same(k, "ENDDEVICE")) break;
        else unknown_keyword();
    }
    // Runs at the end of the block, so the device's own SERIAL wins. The default in force is the
    // one read before this DEVICE block.
    if (!dev.serial && usb.has_default_serial) dev.serial = usb_string_index(usb.default_serial);
}

// ---- writing ----------------------------------------------------------------------------
const char* string_text(const UsbDevice& d, uint32_t index) {
    // Index 0 and an index past the list both give empty text for the generated comment.
    return (index && index <= d.strings.size()) ? d.strings[index - 1].c_str() : "";
}

// USB stores multi-byte fields low byte first, so the writers print lo before hi.
unsigned lo(uint32_t v) { return v & 0xFF; }
unsigned hi(uint32_t v) { return (v >> 8) & 0xFF; }

// Opens the array that the configuration and string writers continue; write_device closes it. The
// fields must add up to the 18 bytes at which write_device starts its offset.
void write_device_descriptor(FILE* out, const UsbDevice& d) {
    const char* n = d.name.c_str();
    std::fprintf(out, "// USB Device \"%s\"\n\n", n);
    std::fprintf(out, "static USB_CONST unsigned char %s_data[] = {\n", n);
    std::fprintf(out, "\t%d, 1,\t\t\t// %d byte device descriptor \n", 18, 18);
    std::fprintf(out, "\t0x%2.2X, 0x%2.2X,\t\t// USB version\n", lo(d.usb_version), hi(d.usb_version));
    std::fprintf(out, "\t0x%2.2X,0x%2.2X,0x%2.2X,\t\t// class,subclass,protocol\n", lo(d.cls), lo(d.subclass),
                 lo(d.protocol));
    std::fprintf(out, "\t%d,\t\t\t// max packet size\n", int(d.packet_size));
    std::fprintf(out, "\t0x%2.2X, 0x%2.2X,\t\t// Vendor ID: 0x%X/%d\n", lo(d.vid), hi(d.vid), d.vid, int(d.vid));
    std::fprintf(out, "\t0x%2.2X, 0x%2.2X,\t\t// Product ID: 0x%X/%d\n", lo(d.pid), hi(d.pid), d.pid, int(d.pid));
    std::fprintf(out, "\t0x%2.2X, 0x%2.2X,\t\t// Product release: 0x%X/%d\n", lo(d.release), hi(d.release), d.release,
                 int(d.release));
    std::fprintf(out, "\t%d,\t\t\t// manufacturer: \"%s\"\n", int(d.manufacturer), string_text(d, d.manufacturer));
    std::fprintf(out, "\t%d,\t\t\t// product: \"%s\"\n", int(d.product), string_text(d, d.product));
    if (d.serial)
        std::fprintf(out, "\t%d,\t\t\t// serial: \"%s\"\n", int(d.serial), string_text(d, d.serial));
    else
        std::fprintf(out, "\t%d,\t\t\t// Custom serial\n", int(d.strings.size() + 1));
    std::fprintf(out, "\t%d,\t\t\t// number of configurations\n\n", int(d.configs.size()));
}

// Prints exactly 7 bytes, the amount write_interface and read_interface add for an endpoint.
void write_endpoint(FILE* out, const UsbEndpoint& e) {
    static constexpr const char* kTypes[] = {" control", " isosynchronous", " bulk", " interrupt"};
    std::fprintf(out, "\t\t\t// Endpoint %d\n", int(e.number));
    std::fprintf(out, "\t\t\t\t%d, 5,\t\t// %d byte endpoint descriptor \n", 7, 7);
    std::fprintf(out, "\t\t\t\t0x%2.2X,\t\t// Endpoint number (%s)\n", lo(e.number | e.direction),
                 e.direction ? "in" : "out");
    std::fprintf(out, "\t\t\t\t0x%2.2X,\t\t//%s\n", e.type, kTypes[e.type & 3]);
    std::fprintf(out, "\t\t\t\t0x%2.2X, 0x%2.2X,\t// Max packet size %d\n", lo(e.packet_size), hi(e.packet_size),
                 int(e.packet_size));
    std::fprintf(out, "\t\t\t\t%d,\t\t// Latency/polling interval\n", int(lo(e.interval)));
}

void write_function(FILE* out, const UsbFunction& f) {
    std::fputs("\n\t\t\t// Function descriptor\n", out);
    std::fprintf(out, "\t\t\t\t%d, 0x%X,\t// length and type\n\t\t\t", 9, 0x21);
    // The order is fixed by the DFU descriptor layout: attributes, detach timeout, transfer size,
    // version. With the length and type bytes this makes 9.
    const unsigned bytes[] = {lo(f.attributes), lo(f.timeout),  hi(f.timeout), lo(f.transfer),
                              hi(f.transfer),   lo(f.version), hi(f.version)};
    for (unsigned b : bytes) std::fprintf(out, "0x%2.2X, ", b);
    std::fputs("\n\n", out);
}

// One interface with its endpoints and functions; `o` counts the bytes of
// the table so far.
void write_interface(FILE* out, const UsbDevice& d, const UsbInterface& i, unsigned long& o) {
    std::fprintf(out, "\t\t// Interface %d\n", int(i.number));
    std::fprintf(out, "\t\t\t%d, 4,\t\t// %d byte interface descriptor \n", 9, 9);
    std::fprintf(out, "\t\t\t%d,\t\t// interface identifier\n", int(i.number));
    std::fputs("\t\t\t0,\t\t// alternate identifier\n", out);
    // DFU function descriptors are not endpoints and stay out of this count.
    std::fprintf(out, "\t\t\t%d,\t\t// number of endpoints\n", int(i.endpoints.size()));
    std::fprintf(out, "\t\t\t0x%2.2X,0x%2.2X,0x%2.2X,\t// class,subclass,protocol\n", lo(i.cls), lo(i.subclass),
                 lo(i.protocol));
    std::fprintf(out, "\t\t\t%d,\t\t// interface name: \"%s\"\n", int(i.name), string_text(d, i.name));
    o += 9;
    for (const UsbEndpoint& e : i.endpoints) {
        write_endpoint(out, e);
        o += 7;
    }
    for (const UsbFunction& f : i.functions) {
        write_function(out, f);
        o += 9;
    }
}

// One configuration and its interfaces; its offset in the table is kept
// for the access tables.
void write_configuration(FILE* out, const UsbDevice& d, UsbConfig& c, unsigned long& o) {
    // Must be taken before anything is added to o. The first configuration lands at 18; if it is
    // 32 bytes long, the next one starts at 50.
    c.offset = uint32_t(o);
    std::fprintf(out, "\t// Configuration %d\n\n", int(c.id));
    std::fprintf(out, "\t\t%d, 2,\t\t// %d byte configuration descriptor \n", 9, 9);
    // This is the sum built up while reading and must equal what o grows by in this function.
    std::fprintf(out, "\t\t0x%2.2X, 0x%2.2X,\t// total size of conf/interface/endpoint descriptors = %d\n",
                 lo(c.total_length), hi(c.total_length), int(c.total_length));
    std::fprintf(out, "\t\t%d,\t\t// number of interfaces in this configuration\n", int(c.interfaces.size()));
    std::fprintf(out, "\t\t%d,\t\t// configuration identifier\n", int(c.id));
    std::fprintf(out, "\t\t%d,\t\t// configuration name: \"%s\"\n", int(c.name), string_text(d, c.name));
    std::fprintf(out, "\t\t0x%2.2X,\t\t// attributes: ", lo(c.attributes));
    std::fputs((c.attributes & 0x20) ? "Wakeup=yes; " : "Wakeup=no; ", out);
    std::fputs((c.attributes & 0x40) ? "self powered\n" : "bus powered\n", out);
    std::fprintf(out, "\t\t0x%2.2X,\t\t// power=%dmA\n\n", lo(c.max_power), int(c.max_power * 2));
    o += 9;
    for (const UsbInterface& i : c.interfaces) write_interface(out, d, i, o);
}

// The string descriptors in UTF-16LE, language ids first; returns the
// offset of each in the table.
std::vector<unsigned long> write_strings(FILE* out, const UsbDevice& d, unsigned long& o) {
    std::vector<unsigned long> offsets;
    std::fputs("\t// string descriptor 0: language ids\n", out);
    // A 4-byte string descriptor (type 3) that holds the one language id 0x0409, US English, low
    // byte first.
    std::fputs("\t4, 3, 9, 4,\n", out);
    offsets.push_back(o);
    o += 4;
    for (size_t s = 0; s < d.strings.size(); s++) {
        std::vector<uint16_t> units = descriptor_units(d.strings[s]);
        std::fprintf(out, "\t// string descriptor %d: \"%s\"\n", int(s + 1), d.strings[s].c_str());
        // Length byte, type 3, then the units low byte first: "AB" becomes 6, 3, 65, 0, 66, 0.
        std::fprintf(out, "\t%d, 3, ", int(2 * units.size() + 2));
        for (uint16_t u : units) std::fprintf(out, "%d, %d, ", int(u & 0xFF), int(u >> 8));
        std::fputc('\n', out);
        // Stored in string order after the language entry, so the position in offsets equals the
        // index used in the descriptors.
        offsets.push_back(o);
        o += 2 * units.size() + 2;
    }
    return offsets;
}

// The tables that point into the data: configurations, their sizes, the
// strings (a custom serial's slot last), and the device's table of them.
void write_access_tables(FILE* out, const UsbDevice& d, const std::vector<unsigned long>& offsets) {
    const char* n = d.name.c_str();
    const bool custom_serial = d.serial == 0;
    std::fputs("// Access tables for this device\n", out);
    std::fprintf(out, "\nstatic USB_CONST unsigned char * USB_CONST\t%s_configurations[] =\n{\n", n);
    for (const UsbConfig& c : d.configs) std::fprintf(out, "\t%s_data+%u,\n", n, c.offset);
    std::fputs("};\n", out);
    std::fprintf(out, "\nstatic USB_CONST unsigned short %s_conf_sizes[] =\n{\n", n);
    for (const UsbConfig& c : d.configs) std::fprintf(out, "\t%u,\n", c.total_length);
    std::fputs("};\n", out);
    std::fprintf(out, "\nstatic USB_CONST unsigned char * USB_CONST\t%s_strings[] =\n{\n", n);
    for (unsigned long off : offsets) std::fprintf(out, "\t%s_data+%lu,\n", n, off);
    // The null entry takes the index that the device descriptor gave for the custom serial.
    if (custom_serial) std::fputs("\t0,\n", out);
    std::fputs("};\n", out);
    std::fprintf(out, "USB_CONST USB_descriptor_table\t%s_table =\n{\n", n);
    std::fprintf(out, "\t%s_data,\n\t%s_configurations,\n\t%s_strings,\n\t%s_conf_sizes,", n, n, n, n);
    // The string count includes the language entry and, when there is one, the null serial slot.
    std::fprintf(out, "\t%u, %u,\n};\n", unsigned(d.configs.size()), unsigned(offsets.size() + (custom_serial ? 1 : 0)));
}

// The order is fixed: device descriptor, configurations, strings, then the tables. o has to
// advance by exactly the bytes printed, or the generated offsets would point into the wrong
// descriptor.
void write_device(FILE* out, UsbDevice& d) {
    write_device_descriptor(out, d);
    unsigned long o = 18;  // the device descriptor's bytes
    for (UsbConfig& c : d.configs) write_configuration(out, d, c, o);
    std::vector<unsigned long> offsets = write_strings(out, d, o);
    std::fprintf(out, "\n};\n");
    // Puts the expected size into the C file, where it can be compared with the array's real size.
    std::fprintf(out, "// sizeof table above should be %lu\n\n", o);
    write_access_tables(out, d, offsets);
}
}  // namespace

// Drops the records without closing usb.in, so the stream must be closed first.
void usb_reset() { usb = UsbState{}; }

// Returns 1 when the C file was written completely, 0 when either file cannot be opened or writing
// fails. The output is opened only after the whole description is read, so a missing description
// leaves an existing C file untouched.
int usb_write_descriptors(const char* description_path, const char* c_path) {
    usb_reset();
    usb.path = cache_string(description_path ? description_path : "");
    usb.in = description_path ? std::fopen(description_path, "r") : nullptr;
    if (!usb.in) {
        alert_raise(140 /* "can't open %s file \"%s\": %m" */, "USB", usb.path);
        return 0;
    }
    alert_setLocation(usb.path, &usb.line, nullptr, nullptr);
    // The description: DEVICE blocks and default serial texts.
    while (usb_next_line()) {
        if (same(usb.cur.keyword, "DEVICE")) {
            // A copy, because the returned reference points into usb.cur, which reading the block
            // overwrites.
            std::string name = needed_value();
            usb_read_description(name);
        } else if (same(usb.cur.keyword, "SERIAL")) {
            // A SERIAL line outside a device block applies to the devices after it until another
            // replaces it; an empty value turns the default off.
            usb.default_serial = needed_value();
            usb.has_default_serial = !usb.default_serial.empty();
        } else {
            unknown_keyword();
        }
    }
    std::fclose(usb.in);
    usb.in = nullptr;
    // Messages from here on concern the output, so they must no longer be tied to a description
    // line.
    alert_setLocation(static_cast<const char*>(nullptr), static_cast<const uint32_t*>(nullptr), nullptr, nullptr);
    FILE* out = c_path ? std::fopen(c_path, "w") : nullptr;
    if (!out) {
        alert_raise(140 /* "can't open %s file \"%s\": %m" */, "USB output", c_path ? c_path : "");
        return 0;
    }
    // The guard in the generated text lets a build define USB_CONST itself before this point.
    std::fputs("#ifndef USB_CONST\n#define\tUSB_CONST\tconst\n#endif\n\n\n", out);
    std::fputs("#include\t<obusb.h>\n\n", out);
    std::fputs("/* This structure is defined in obusb.h, here for reference only\n\n", out);
    std::fputs("typedef struct\n{\n\tUSB_CONST unsigned char *\t\t\t\tdevice,\n\t\t\t\t\t\t\t* USB_CONST *\tconfigurations,"
               "\n\t\t\t\t\t\t\t* USB_CONST *\tstrings;\n\tUSB_CONST unsigned short*\t\t\t\tconf_sizes;\n\tunsigned "
               "char\t\t\t\t\t\t\tconf_cnt, string_cnt;\n}\tUSB_descriptor_table;\n",
               out);
    std::fputs("*/\n\n", out);
    for (UsbDevice& d : usb.devices) write_device(out, d);
    // Asked before fclose, which ends the stream. fclose flushes the last buffered bytes, so its
    // own failure counts as a write error too.
    bool ok = !std::ferror(out);
    if (std::fclose(out) != 0 || !ok) {
        alert_raise(140 /* "can't open %s file \"%s\": %m" */, "USB output", c_path);
        return 0;
    }
    return 1;
}
