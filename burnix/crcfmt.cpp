// burnix's record format with a running CRC.
#include "crcfmt.h"

#include <ctime>
#include <vector>

#include "alert.h"

namespace {

// A field of `width` bytes through the byte-order map, back to front with -V.
void put_field(const CrcState& cs, std::vector<uint8_t>& b, uint32_t v, int width, const ObjOrder& o) {
    uint8_t f[4] = {0, 0, 0, 0};
    const uint8_t* map = width == 4 ? o.map32 : o.map16;
    for (int k = 0; k < width; k++) {
        // The mask keeps the position inside the field, which works because width is 2 or 4. With
        // map {0, 1}, 0x1234 is laid out as 34 12, and with reverse set as 12 34.
        int pos = (cs.reverse ? map[width - 1 - k] : map[k]) & (width - 1);
        f[pos] = static_cast<uint8_t>(v >> (8 * k));
    }
    b.insert(b.end(), f, f + width);
}

// Writes the bytes of a record, first running them through the CRC if counted is set. The date,
// its check and the final CRC are written uncounted.
void emit(CrcState& cs, const std::vector<uint8_t>& b, bool counted) {
    if (counted)
        for (uint8_t c : b) cs.crc = crcfmt_update(cs.crc, c);
    if (fwrite(b.data(), 1, b.size(), cs.out) != b.size())
        alert_fatal(413 /* "write error on \"%s\"" */, cs.outName.c_str());
}

// Names must match whole and in lower case. Class 0, for any other name, also changes the kind
// that crcfmt_symbol picks.
int psect_class(std::string_view p) {
    if (p == "data" || p == "bss") return 3;
    if (p == "rbss" || p == "rdata" || p == "strings") return 2;
    if (p == "rbit") return 5;
    if (p == "text" || p == "code") return 1;
    return 0;
}

}  // namespace

// Each data bit is compared with the register's top bit, and the polynomial goes in when they
// differ. From 0, the byte 0x01 gives 0x8005 after its first bit and 0x8303 after all eight; a
// zero byte leaves 0 as it is.
uint16_t crcfmt_update(uint16_t r, uint8_t b) {
    for (int i = 0; i < 8; i++) {
        unsigned bit = (b >> i) & 1u;
        if (((r >> 15) & 1u) != bit)
            r = static_cast<uint16_t>((r << 1) ^ 0x8005);
        else
            r = static_cast<uint16_t>(r << 1);
    }
    return r;
}

// Must come before the other writers, since emit needs the stream and the name. The CRC is not
// reset here but in crcfmt_header.
void crcfmt_begin(CrcState& cs, FILE* o, const std::string& name, bool reverse) {
    cs.out = o;
    cs.outName = name;
    cs.reverse = reverse;
}

void crcfmt_header(CrcState& cs, const ObjOrder& order) {
    time_t now = time(nullptr);
    struct tm lt {};
    localtime_r(&now, &lt);
    // tm_mon counts from 0, hence the + 1, while tm_year counts from 1900 and is stored so: 2024
    // becomes 124.
    uint8_t day = static_cast<uint8_t>(lt.tm_mday), month = static_cast<uint8_t>(lt.tm_mon + 1),
            year = static_cast<uint8_t>(lt.tm_year);
    std::vector<uint8_t> date = {'M', day, month, year};
    emit(cs, date, false);
    // This check is separate from the running CRC and covers the four date bytes plus the "?" that
    // opens the check record itself.
    uint16_t check = 0;
    for (uint8_t c : {uint8_t('M'), day, month, year, uint8_t('?')}) check = crcfmt_update(check, c);
    std::vector<uint8_t> dc = {'?'};
    put_field(cs, dc, check, 2, order);
    emit(cs, dc, false);
    // The output's name up to its last ".", cut so its length fits its byte.
    std::string base = cs.outName;
    size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.erase(dot);
    if (base.size() > 120) base.resize(120);
    bool little = order.map16[0] == 0 && order.map16[1] == 1;
    std::vector<uint8_t> name = {0x01,  0x04, static_cast<uint8_t>(little ? 3 : 2), 0x10, day,
                                 month, year, static_cast<uint8_t>(base.size())};
    name.insert(name.end(), base.begin(), base.end());
    // Restarting here, after the date records, makes the name record the first one the final CRC
    // covers.
    cs.crc = 0;
    emit(cs, name, true);
}

void crcfmt_symbol(CrcState& cs, const ObjSym& s, const ObjOrder& order) {
    int cls = psect_class(s.psect);
    // Globals get 5 if external, else 1 without a known class and 2 with one; the rest get 3 or 4
    // likewise. A global defined in "text" is thus kind 2.
    int kind;
    if (s.flags & OBJ_SYM_GLOBAL)
        kind = (s.flags & OBJ_SYM_TYPEMASK) == OBJ_ST_EXTERN ? 5 : cls == 0 ? 1 : 2;
    else
        kind = cls == 0 ? 3 : 4;
    std::string name;
    // A name that begins with a digit is marked, "12" becoming "#12". The mark goes in before the
    // cut to 255, so the length still fits its byte.
    if (!s.name.empty() && s.name[0] >= '0' && s.name[0] <= '9') name.push_back('#');
    name.append(s.name);
    if (name.size() > 255) name.resize(255);
    std::vector<uint8_t> b = {'L', static_cast<uint8_t>(kind)};
    put_field(cs, b, static_cast<uint32_t>(cls), 2, order);
    put_field(cs, b, s.value, 4, order);
    b.push_back(static_cast<uint8_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), 3, 0);
    emit(cs, b, true);
}

// The count is stored in one byte, so n must not exceed 255. An address record precedes each
// call's data, even where the data follows on from the last.
void crcfmt_data(CrcState& cs, uint32_t address, const uint8_t* data, uint32_t n, const ObjOrder& order) {
    std::vector<uint8_t> a = {'Q', 0x01};
    put_field(cs, a, address, 4, order);
    emit(cs, a, true);
    std::vector<uint8_t> d = {'9', static_cast<uint8_t>(n)};
    d.insert(d.end(), data, data + n);
    emit(cs, d, true);
}

void crcfmt_end(CrcState& cs, uint32_t start, const ObjOrder& order) {
    std::vector<uint8_t> e = {'=', 0x00, 0x00};
    put_field(cs, e, start, 4, order);
    // The end record has to be counted before cs.crc is read below, because the stored CRC covers
    // the start address too.
    emit(cs, e, true);
    std::vector<uint8_t> c;
    put_field(cs, c, cs.crc, 2, order);
    c.push_back(0xFF);
    emit(cs, c, false);
}
