// Byte-order file I/O: integers of fixed width stored little- or big-endian
// on binary streams (object, metadata and library files).
#include "osdep_io.h"

#include "contract.h"

namespace {

[[noreturn]] void io_fail(const char* func, const char* what) { contract_fail(what, func, __FILE__, __LINE__); }

// Building the value by shifts makes the result independent of the host's own byte order. For the
// bytes 12 34 (hex) read as 16 bits, big-endian shifts the first by 8 and the second by 0, giving
// 0x1234; little-endian shifts by 0 and 8, giving 0x3412.
template <class T> int read_value(const char* func, FILE* f, T* v, bool big) {
    if (!f) io_fail(func, "stream != NULL");
    if (!v) io_fail(func, "value != NULL");
    unsigned char b[sizeof(T)] = {};
    // One item of sizeof(T) bytes is asked for, so n is 1 or 0, and a file that ends in mid-value
    // counts as 0.
    size_t n = fread(b, sizeof(T), 1, f);
    T x = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        x |= static_cast<T>(static_cast<T>(b[i]) << (8 * (big ? sizeof(T) - 1 - i : i)));
    // Only a complete item is stored: a short read leaves the value as it was.
    if (n == 1) *v = x;
    return static_cast<int>(n);
}

// The mirror of read_value: byte i is taken with the same shift that read_value puts it back with,
// so the two must change together.
template <class T> int write_value(const char* func, FILE* f, T v, bool big) {
    if (!f) io_fail(func, "stream != NULL");
    unsigned char b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<unsigned char>(v >> (8 * (big ? sizeof(T) - 1 - i : i)));
    // A result of 1 means the stream accepted the bytes; with buffering, a disk error may only
    // show at a later flush or close.
    return static_cast<int>(fwrite(b, sizeof(T), 1, f));
}

}  // namespace

// __func__ is passed down so that an abort names the public function. For a single byte the order
// flag makes no difference.
int osdep_readU8(FILE* f, uint8_t* v) { return read_value(__func__, f, v, false); }
int osdep_writeU8(FILE* f, uint8_t v) { return write_value(__func__, f, v, false); }
int osdep_readLEU16(FILE* f, uint16_t* v) { return read_value(__func__, f, v, false); }
int osdep_writeLEU16(FILE* f, uint16_t v) { return write_value(__func__, f, v, false); }
int osdep_readBEU16(FILE* f, uint16_t* v) { return read_value(__func__, f, v, true); }
int osdep_writeBEU16(FILE* f, uint16_t v) { return write_value(__func__, f, v, true); }
int osdep_readLEU32(FILE* f, uint32_t* v) { return read_value(__func__, f, v, false); }
int osdep_writeLEU32(FILE* f, uint32_t v) { return write_value(__func__, f, v, false); }
int osdep_readBEU32(FILE* f, uint32_t* v) { return read_value(__func__, f, v, true); }
int osdep_writeBEU32(FILE* f, uint32_t v) { return write_value(__func__, f, v, true); }
int osdep_readLEU64(FILE* f, uint64_t* v) { return read_value(__func__, f, v, false); }
int osdep_writeLEU64(FILE* f, uint64_t v) { return write_value(__func__, f, v, false); }
int osdep_readBEU64(FILE* f, uint64_t* v) { return read_value(__func__, f, v, true); }
int osdep_writeBEU64(FILE* f, uint64_t v) { return write_value(__func__, f, v, true); }
