// Line readers: long lines, line ends kept, a last line without a line feed,
// the buffer sizes the caller sees, and the carriage return at a piece
// boundary of the interned reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "getline.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File stream_of(const std::string& text) {
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return File(f);
}

enum class Reader { Grow, Cache, Dup };

// Every line a reader returns until end of file.
std::vector<std::string> read_all(const std::string& text, Reader r) {
    File f = stream_of(text);
    std::vector<std::string> lines;
    for (;;) {
        if (r == Reader::Grow) {
            std::size_t len = 0, size = 0;
            char* l = getline_grow(f.get(), &len, &size);
            if (!l) break;
            lines.emplace_back(l, len);
            std::free(l);
        } else if (r == Reader::Cache) {
            const char* l = cache_readLine(f.get());
            if (!l) break;
            lines.emplace_back(l);
        } else {
            char* out = nullptr;
            char* l = readline_dup(&out, f.get());
            if (!l) break;
            EXPECT_EQ(l, out);
            lines.emplace_back(l);
            std::free(l);
        }
    }
    return lines;
}

}  // namespace

TEST(LineReaders, EveryReaderGivesTheSameLines) {
    const std::string longLine(5000, 'x');
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"last line without line feed", "one\nabc", {"one\n", "abc"}},
        {"only a line without line feed", "abc", {"abc"}},
        {"CR LF kept", "a\r\nb\r\n", {"a\r\n", "b\r\n"}},
        {"empty lines", "\n\n", {"\n", "\n"}},
        {"long line", longLine + "\nz\n", {longLine + "\n", "z\n"}},
        {"long last line without line feed", longLine, {longLine}},
    };
    for (const Case& c : cases) {
        for (Reader r : {Reader::Grow, Reader::Cache, Reader::Dup}) {
            SCOPED_TRACE(::testing::Message() << c.what << " reader " << int(r));
            EXPECT_EQ(read_all(c.text, r), c.lines);
        }
    }
}

TEST(LineReaders, GrowReportsLengthAndAStepSizedBuffer) {
    // The buffer is a multiple of 150 bytes that holds the line, 149
    // characters per step.
    struct Case {
        std::size_t chars;  // line feed included
        std::size_t size;
    };
    const Case cases[] = {{1, 150}, {149, 150}, {150, 300}, {298, 300}, {299, 450}, {301, 450}, {1000001, 1006800}};
    for (const Case& c : cases) {
        std::string line(c.chars - 1, 'a');
        line += '\n';
        File f = stream_of(line + "next\n");
        std::size_t len = 0, size = 0;
        char* l = getline_grow(f.get(), &len, &size);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(len, c.chars);
        EXPECT_EQ(size, c.size) << c.chars;
        EXPECT_EQ(std::string(l), line);
        EXPECT_EQ(l[len], '\0');
        std::free(l);
        std::size_t len2 = 0;
        l = getline_readLen(f.get(), &len2);
        EXPECT_STREQ(l, "next\n");
        EXPECT_EQ(len2, 5u);
        std::free(l);
        EXPECT_EQ(getline_read(f.get()), nullptr);
    }
}

TEST(LineReaders, CacheReadLineInternsTheWholeLine) {
    std::string line(5000, 'k');
    line += '\n';
    File f = stream_of(line);
    const char* l = cache_readLine(f.get());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(std::strlen(l), 5001u);
    EXPECT_EQ(l, cache_string(line.c_str()));
    EXPECT_EQ(cache_readLine(f.get()), nullptr);
}

TEST(LineReaders, CarriageReturnEndingAPieceEndsTheLine) {
    // 1022 characters and a CR fill the first 1023-byte piece: the line
    // ends there and its LF comes back alone. Elsewhere a CR is ordinary.
    std::string head(1022, 'p');
    std::string text = head + "\r\nq\rr\n";
    EXPECT_EQ(read_all(text, Reader::Cache), (std::vector<std::string>{head + "\r", "\n", "q\rr\n"}));
    std::string second(2045, 's');  // the second piece ends at 2046
    EXPECT_EQ(read_all(second + "\r\n", Reader::Cache), (std::vector<std::string>{second + "\r", "\n"}));
    // The byte-buffer reader has no pieces.
    EXPECT_EQ(read_all(text, Reader::Grow), (std::vector<std::string>{head + "\r\n", "q\rr\n"}));
}

TEST(LineReaders, ReadlineDupLeavesTheOutStringAloneAtEnd) {
    File f = stream_of("");
    char sentinel[] = "untouched";
    char* out = sentinel;
    EXPECT_EQ(readline_dup(&out, f.get()), nullptr);
    EXPECT_EQ(out, sentinel);
}
