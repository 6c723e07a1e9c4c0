// SHA-1 and SHA-256: the standard test vectors, every length from 0 to 300
// bytes (and around larger powers of two) and a large file against
// sha1sum/sha256sum, piecewise updates, and digests of files from their
// current position; the vectors and tools in both block forms.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "shahash.h"
#include "testsupport.h"

namespace {

// A piece of 0 hands the message over in one update; any other value cuts it into updates of that
// size.
std::string sha1Of(const std::string& data, size_t piece = 0)
{
    Sha1Ctx c;
    sha1_init(&c);
    if (piece == 0) {
        sha1_update(&c, data.data(), data.size());
    } else {
        // The last piece is cut to what remains. An empty message never enters the loop, so the
        // digest then comes from init and final alone.
        for (size_t i = 0; i < data.size(); i += piece)
            sha1_update(&c, data.data() + i, std::min(piece, data.size() - i));
    }
    uint8_t d[SHA1_DIGEST_SIZE];
    sha1_final(&c, d);
    return sha1_toHex(d);
}

std::string sha256Of(const std::string& data, size_t piece = 0)
{
    Sha256Ctx c;
    sha256_init(&c);
    if (piece == 0) {
        sha256_update(&c, data.data(), data.size());
    } else {
        for (size_t i = 0; i < data.size(); i += piece)
            sha256_update(&c, data.data() + i, std::min(piece, data.size() - i));
    }
    uint8_t d[SHA256_DIGEST_SIZE];
    sha256_final(&c, d);
    return sha256_toHex(d);
}

// Each of these runs with the portable block form and, where the processor
// has them, with its SHA instructions.
class DigestFiles : public ::testing::TestWithParam<bool> {
protected:
    // Has to stand before dir, because members are initialised in the order of their declaration
    // and dir takes its value from here.
    ScratchDir scratch{"digest_test"};
    std::string dir = scratch.path();
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the instruction form is never
        // tested by quietly falling back to the portable one.
        if (GetParam() && !shahash_hasShaInstructions())
            GTEST_SKIP() << "no SHA instructions on this processor";
        shahash_reset(GetParam());
        // Confirms that the requested form is really in use; without this both parameter values
        // could pass on the same code.
        ASSERT_EQ(shahash_usingShaInstructions(), GetParam());
    }
    // The choice of block form is shared by the whole process, so it is set back to allowing the
    // instructions for the tests that follow.
    void TearDown() override { shahash_reset(true); }
    std::string put(const std::string& name, const std::string& data)
    {
        std::string p = dir + "/" + name;
        FILE* fp = fopen(p.c_str(), "wb");
        fwrite(data.data(), 1, data.size(), fp);
        fclose(fp);
        return p;
    }
};

INSTANTIATE_TEST_SUITE_P(Forms, DigestFiles, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "sha_ni" : "portable"; });

TEST_P(DigestFiles, StandardVectors)
{
    // This message has 56 bytes. Its end marker byte and 8-byte length bring it to 65, one more
    // than a block holds, so the padding spills into a second block.
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const std::string four =
        "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
    // A million bytes are exactly 15625 blocks of 64, so the padding makes up a block of its own.
    const std::string million(1000000, 'a'), empty, abc = "abc";
    struct {
        const std::string* data;
        const char* s1;
        const char* s256;
    } cases[] = {
        {&empty, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {&abc, "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {&two, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {&four, "a49b2446a02c645bf419f995b67091253a04a259",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {&million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(sha1Of(*c.data), c.s1) << c.data->size();
        EXPECT_EQ(sha256Of(*c.data), c.s256) << c.data->size();
        // Any way of cutting the message gives the same digest.
        for (size_t piece : {1, 3, 63, 64, 65, 1000}) {
            // Sizes 63, 64 and 65 lie around the block length, 1 and 3 fill a block bit by bit,
            // and 1000 gives 15 whole blocks with 40 bytes left over.
            EXPECT_EQ(sha1Of(*c.data, piece), c.s1) << c.data->size() << "/" << piece;
            EXPECT_EQ(sha256Of(*c.data, piece), c.s256) << c.data->size() << "/" << piece;
        }
    }
}

// "hex  path" lines of a *sum tool, by path.
std::map<std::string, std::string> sums(const std::string& tool, const std::vector<std::string>& files)
{
    ChildRun r = run_program(tool, files, merged_output());
    EXPECT_EQ(r.status, 0) << r.out;
    std::map<std::string, std::string> out;
    std::istringstream in(r.out);
    std::string line;
    // The digest ends at the first blank and the path starts behind the first pair of blanks.
    // Later blanks in a path do no harm.
    while (std::getline(in, line))
        out[line.substr(line.find("  ") + 2)] = line.substr(0, line.find(' '));
    return out;
}

std::string fileHex(const std::string& p, bool sha1)
{
    FILE* fp = fopen(p.c_str(), "rb");
    // The digest comes back in allocated memory that the caller frees. The hex text is copied into
    // a string before that happens.
    uint8_t* d = sha1 ? sha1_file(fp) : sha256_file(fp);
    fclose(fp);
    std::string hex = sha1 ? sha1_toHex(d) : sha256_toHex(d);
    free(d);
    return hex;
}

TEST_P(DigestFiles, EveryLengthAroundBlockBoundariesAgainstTheStandardTools)
{
    if (access("/usr/bin/sha1sum", X_OK) != 0 || access("/usr/bin/sha256sum", X_OK) != 0)
        GTEST_SKIP() << "no sha1sum/sha256sum";
    std::vector<int> lengths;
    // These lengths pass through every remainder of the 64-byte block several times, including 55
    // and 56, where the padding starts to need another block.
    for (int n = 0; n <= 300; n++)
        lengths.push_back(n);
    // around the file pieces and many whole blocks handed over in one call
    for (int base : {1024, 4096, 16384, 65536})
        for (int n = base - 65; n <= base + 65; n++)
            lengths.push_back(n);
    std::vector<std::string> files;
    for (int n : lengths) {
        std::string data;
        // The bytes depend on the position and on the length, so neighbouring files differ in
        // their contents too and not just in their size.
        for (int i = 0; i < n; i++)
            data.push_back(static_cast<char>((i * 131 + n * 7) & 0xFF));
        files.push_back(put("len" + std::to_string(n), data));
    }
    // One run of each tool covers all 825 files, 301 short ones and 131 around each of four bases,
    // instead of one process per file.
    auto s1 = sums("/usr/bin/sha1sum", files);
    auto s256 = sums("/usr/bin/sha256sum", files);
    for (const std::string& f : files) {
        // A path missing from the tool's output reads as an empty string from the map and fails
        // the comparison.
        EXPECT_EQ(fileHex(f, true), s1[f]) << f;
        EXPECT_EQ(fileHex(f, false), s256[f]) << f;
        EXPECT_EQ(sha256_pathHex(f.c_str()), s256[f]) << f;
    }
}

TEST_P(DigestFiles, LargeFileAgainstTheStandardTools)
{
    if (access("/usr/bin/sha1sum", X_OK) != 0 || access("/usr/bin/sha256sum", X_OK) != 0)
        GTEST_SKIP() << "no sha1sum/sha256sum";
    // 24 MiB plus an odd tail, so that the last 16 KiB piece is partial.
    std::string data(24 * 1024 * 1024 + 12345, '\0');
    // A fixed seed makes the data the same on every run. The unsigned arithmetic wraps by
    // definition, and the top byte is used because the low bits of such a generator repeat
    // quickly.
    uint32_t x = 12345;
    for (char& c : data) {
        x = x * 1103515245 + 12345;
        c = static_cast<char>(x >> 24);
    }
    std::string p = put("large", data);
    EXPECT_EQ(fileHex(p, true), sums("/usr/bin/sha1sum", {p})[p]);
    EXPECT_EQ(fileHex(p, false), sums("/usr/bin/sha256sum", {p})[p]);
}

TEST_P(DigestFiles, FileDigestStartsAtTheDescriptorsPosition)
{
    std::string p = put("tail", "0123456789abcdef");
    FILE* fp = fopen(p.c_str(), "rb");
    // The descriptor is moved before the stream has read anything, so no buffered data interferes
    // and the digest covers the six bytes from offset 10, "abcdef".
    ASSERT_EQ(lseek(fileno(fp), 10, SEEK_SET), 10);
    uint8_t* d = sha256_file(fp);
    EXPECT_EQ(sha256_toHex(d), sha256Of("abcdef"));
    free(d);
    fclose(fp);
    EXPECT_EQ(sha1_file(nullptr), nullptr);

    // A directory opens but cannot be read: no digest.
    FILE* dirfp = fopen(dir.c_str(), "rb");
    // Where opening a directory for reading is refused there is nothing to check, so the test goes
    // on without it.
    if (dirfp) {
        EXPECT_EQ(sha256_file(dirfp), nullptr);
        fclose(dirfp);
    }
}

TEST(Digest, HexText)
{
    uint8_t d[32];
    // The bytes run 01, 09, 11 and so on up to f9. Small ones show that leading zeros are kept,
    // and sha1_toHex must stop after 20 bytes, at 99.
    for (int i = 0; i < 32; i++)
        d[i] = static_cast<uint8_t>(i * 8 + 1);
    EXPECT_STREQ(sha1_toHex(d), "0109111921293139414951596169717981899199");
    EXPECT_EQ(strlen(sha256_toHex(d)), 64u);
    // Skipping 40 digits skips 20 bytes, so the rest starts with byte 20: 20 * 8 + 1 is 161, or
    // a1.
    EXPECT_EQ(std::string(sha256_toHex(d)).substr(40), "a1a9b1b9c1c9d1d9e1e9f1f9");
}

TEST(DigestDeath, UnopenableFileEndsTheProgram)
{
    // Unlike sha256_file, which returns null on failure, this call ends the process with status 1.
    // The pattern is matched against what the child wrote to stderr.
    EXPECT_EXIT(sha256_pathHex("/no/such/file/here"), ::testing::ExitedWithCode(1),
                "!! Cannot open file \"/no/such/file/here\"");
}

}  // namespace
