// Test helpers: metadata files assembled byte by byte from the file layout
// (so that the reader is checked against the layout, not against our own
// writer), and streams over byte buffers.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "metadata.h"

struct MdBytes {
    std::vector<uint8_t> b;

    MdBytes& u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    MdBytes& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    MdBytes& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    MdBytes& u64(uint64_t v) { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }
    MdBytes& str(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return u8(0);
    }
    MdBytes& raw(const void* p, size_t n)
    {
        auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
        return *this;
    }
    MdBytes& tag(const char* t) { return raw(t, 8); }
    MdBytes& zeros(size_t n)
    {
        b.insert(b.end(), n, 0);
        return *this;
    }
    // Magic, a title, version 1.0 and the reserved area.
    MdBytes& header(const std::string& title = "test title")
    {
        raw("!QVTMETA", 8);
        std::string t = title;
        t.resize(128, '\0');
        raw(t.data(), 128);
        return u16(1).u16(0).zeros(128);
    }
    size_t size() const { return b.size(); }
};

// A stream positioned at the start of the bytes (a temporary file, so that
// empty and binary contents behave like a real file).
inline FILE* md_streamOf(const std::vector<uint8_t>& bytes)
{
    FILE* fp = tmpfile();
    if (!bytes.empty())
        fwrite(bytes.data(), 1, bytes.size(), fp);
    rewind(fp);
    return fp;
}

inline std::vector<uint8_t> md_bytesOf(FILE* fp)
{
    std::vector<uint8_t> out;
    rewind(fp);
    int c;
    while ((c = getc(fp)) != EOF)
        out.push_back(static_cast<uint8_t>(c));
    return out;
}

// The object's file image (empty when md_write fails).
inline std::vector<uint8_t> md_image(Metadata* md)
{
    FILE* fp = tmpfile();
    std::vector<uint8_t> out;
    if (md_write(md, fp))
        out = md_bytesOf(fp);
    fclose(fp);
    return out;
}

inline std::string md_dumpText(Metadata* md)
{
    FILE* fp = tmpfile();
    md_dump(md, fp);
    std::vector<uint8_t> b = md_bytesOf(fp);
    fclose(fp);
    return std::string(b.begin(), b.end());
}

// Reads bytes into a new object; the result and the error code.
inline bool md_readBytes(Metadata* md, const std::vector<uint8_t>& bytes)
{
    FILE* fp = md_streamOf(bytes);
    bool ok = md_read(md, fp);
    fclose(fp);
    return ok;
}
