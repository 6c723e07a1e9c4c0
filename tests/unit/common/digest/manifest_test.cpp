// Installation manifest: the written list checked by sha256sum -c, the walk
// (links, loops, pipes, the manifest itself), reading and verifying lists.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "manifest.h"
#include "shahash.h"
#include "testsupport.h"
#include "vector.h"

namespace {

// Sorting makes the lines independent of the order in which the walk meets the directory entries.
std::vector<std::string> sortedLines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
}

// Runs the body inside a directory and comes back.
struct InDir {
    // Holds the starting directory between constructor and destructor. The working directory
    // belongs to the whole process, so a change left in place would reach later tests.
    char back[PATH_MAX];
    explicit InDir(const std::string& d)
    {
        EXPECT_NE(getcwd(back, sizeof back), nullptr);
        EXPECT_EQ(chdir(d.c_str()), 0);
    }
    // Runs on an early return too, so a failed ASSERT inside the block still brings the process
    // back.
    ~InDir() { EXPECT_EQ(chdir(back), 0); }
};

class Manifest : public ::testing::Test {
protected:
    // Both scratch directories come before the strings below, which are initialised from their
    // paths.
    ScratchDir treeDir{"manifest_tree"};
    ScratchDir workDir{"manifest_work"};
    std::string dir = treeDir.path();   // the tree
    std::string work = workDir.path();  // outputs outside it
    void put(const std::string& rel, const std::string& data)
    {
        std::ofstream(dir + "/" + rel, std::ios::binary) << data;
    }
    // Makes four regular files and one empty directory, which adds no line to a list. The ASSERT
    // macros return from this function only, not from the test that calls it.
    void tree()
    {
        put("a.txt", "alpha\n");
        ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir + "/sub/deeper").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir + "/empty").c_str(), 0755), 0);
        // The length is given because the text starts with a zero byte, where a plain literal
        // would end.
        put("sub/b.bin", std::string("\0\1\2", 3));
        put("sub/deeper/with blank.txt", "blank\n");
        put("sub/empty-file", "");
    }
};

TEST_F(Manifest, WrittenListPassesSha256sumCheck)
{
    tree();
    std::string out = work + "/manifest";
    {
        // The walk starts at ".", so the listed paths are relative to the tree and can be checked
        // from inside it.
        InDir in(dir);
        ASSERT_TRUE(shahash_writeListDefault(".", out.c_str()));
    }
    std::string text = read_file(out);
    std::vector<std::string> lines = sortedLines(text);
    ASSERT_EQ(lines.size(), 4u) << text;
    for (const std::string& l : lines) {
        // A line has 64 hex digits and then at least " *./", which makes 68 characters. The check
        // also keeps substr below within the line.
        ASSERT_GE(l.size(), 68u);
        EXPECT_EQ(l.substr(64, 4), " *./") << l;
    }
    EXPECT_NE(text.find(sha256_pathHex((dir + "/a.txt").c_str()) + std::string(" *./a.txt\n")), std::string::npos);
    EXPECT_NE(text.find(" *./sub/deeper/with blank.txt\n"), std::string::npos);

    if (access("/usr/bin/sha256sum", X_OK) == 0) {
        // sha256sum resolves the listed paths against its working directory, so it has to run
        // inside the tree. With --strict, a malformed line fails the run as well.
        InDir in(dir);
        ChildRun r = run_program("/usr/bin/sha256sum", {"-c", "--strict", out}, merged_output());
        EXPECT_EQ(r.status, 0) << r.out;
    }
    // Here the process is outside the tree, so the directory argument alone must lead to the
    // files.
    EXPECT_EQ(shahash_verifyListFile(dir.c_str(), out.c_str()), 1);
}

TEST_F(Manifest, StagedTreeManifestPassesSha256sumCheck)
{
    if (access("/usr/bin/sha256sum", X_OK) != 0 || access(QV_STAGE, F_OK) != 0)
        GTEST_SKIP() << "no sha256sum or no staged tree";
    std::string out = work + "/manifest";
    {
        InDir in(QV_STAGE);
        ASSERT_TRUE(shahash_writeListDefault(".", out.c_str()));
        ChildRun r = run_program("/usr/bin/sha256sum", {"-c", "--strict", "--quiet", out}, merged_output());
        EXPECT_EQ(r.status, 0) << r.out;
    }
    // Looks for one known file deep in the tree, because a list that missed whole directories
    // would still pass both checks.
    EXPECT_NE(read_file(out).find(" *./zor/dat/en_msgs.txt\n"), std::string::npos);
    EXPECT_EQ(shahash_verifyListFile(QV_STAGE, out.c_str()), 1);
}

// Linked directories are walked, inside the tree or out of it, each
// directory once (so a loop ends); pipes, dangling links and the manifest
// itself are never listed.
TEST_F(Manifest, WalkFollowsLinkedDirectoriesOnceAndSkipsPipesAndTheManifest)
{
    tree();
    ASSERT_EQ(mkdir((work + "/outside").c_str(), 0755), 0);
    ASSERT_EQ(write_file(work + "/outside/o.txt", "out\n"), true);
    ASSERT_EQ(symlink("sub", (dir + "/sublink").c_str()), 0);              // sub again: once
    ASSERT_EQ(symlink(".", (dir + "/sub/loop").c_str()), 0);               // a loop
    ASSERT_EQ(symlink((work + "/outside").c_str(), (dir + "/ext").c_str()), 0); // out of the tree
    ASSERT_EQ(symlink("a.txt", (dir + "/alink").c_str()), 0);              // a file link: hashed
    ASSERT_EQ(symlink("missing", (dir + "/dangling").c_str()), 0);         // nothing behind it
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);                   // never opened
    // An older manifest is already in place and is also the output file. Listing it would record a
    // digest that is wrong as soon as the next line is written.
    put("manifest", "old contents\n");

    std::string out = dir + "/manifest";
    {
        InDir in(dir);
        ASSERT_TRUE(shahash_writeListDefault(".", out.c_str()));
    }
    std::string text = read_file(out);
    // Six lines: the four files of the tree, alink and ext/o.txt. A file link gets a line of its
    // own even though a.txt is listed too.
    EXPECT_EQ(sortedLines(text).size(), 6u) << text;
    for (const char* present : {" *./alink\n", " *./ext/o.txt\n"})
        EXPECT_NE(text.find(present), std::string::npos) << present << "\n" << text;
    // the files of sub under one of its two names, each exactly once
    for (const char* name : {"/b.bin\n", "/deeper/with blank.txt\n", "/empty-file\n"}) {
        // sub may be reached by its own name or as sublink, whichever the walk meets first, so the
        // search uses the end of the path and then looks for a second hit.
        size_t first = text.find(name);
        EXPECT_NE(first, std::string::npos) << name << "\n" << text;
        EXPECT_EQ(text.find(name, first + 1), std::string::npos) << name << "\n" << text;
    }
    for (const char* absent : {"loop", "dangling", "pipe", "./manifest"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
    EXPECT_EQ(shahash_verifyListFile(dir.c_str(), out.c_str()), 1);
    // a file behind the outside link is checked: changing it is seen
    ASSERT_EQ(write_file(work + "/outside/o.txt", "changed\n"), true);
    // The path ext/o.txt leads through the link, so verification reads the changed outside file
    // and reports 0.
    EXPECT_EQ(shahash_verifyListFile(dir.c_str(), out.c_str()), 0);
    ASSERT_EQ(write_file(work + "/outside/o.txt", "out\n"), true);

    // Writing through a link to the manifest is recognised as well.
    ASSERT_EQ(symlink("manifest", (dir + "/mlink").c_str()), 0);
    {
        InDir in(dir);
        // The output is now named mlink while the file behind it is manifest. A comparison of
        // names would miss one of them, and mlink would be hashed like alink; both must stay out.
        ASSERT_TRUE(shahash_writeListDefault(".", (dir + "/mlink").c_str()));
    }
    text = read_file(out);
    EXPECT_EQ(text.find("manifest"), std::string::npos) << text;
    EXPECT_EQ(text.find("mlink"), std::string::npos) << text;
}

TEST_F(Manifest, PrefixSeparatorAndEmptyTree)
{
    put("f", "x");
    std::string out = work + "/m";
    // Without flags the directory argument is the prefix of the listed paths, so a full path gives
    // a list of full paths.
    ASSERT_TRUE(shahash_writeList(0, dir.c_str(), out.c_str()));
    EXPECT_EQ(read_file(out), std::string(sha256_pathHex((dir + "/f").c_str())) + " *" + dir + "/f\n");

    ASSERT_EQ(mkdir((dir + "/d").c_str(), 0755), 0);
    put("d/g", "y");
    {
        InDir in(dir);
        ASSERT_TRUE(shahash_writeList(SHAHASH_BACKSLASH_PATHS, ".", out.c_str()));
    }
    // The flag changes each separator in the listed path, the one after the dot as well as the one
    // between d and g.
    EXPECT_NE(read_file(out).find(" *.\\d\\g\n"), std::string::npos) << read_file(out);

    ASSERT_EQ(mkdir((work + "/empty").c_str(), 0755), 0);
    ASSERT_TRUE(shahash_writeListDefault((work + "/empty").c_str(), out.c_str()));
    // A tree without files is a successful write of an empty list. Reading or verifying that list
    // is a failure, so a manifest emptied by accident does not count as a match.
    EXPECT_EQ(read_file(out), "");
    EXPECT_EQ(shahash_verifyListFile(nullptr, out.c_str()), 0) << "an empty list verifies nothing";
    EXPECT_EQ(shahash_readList(out.c_str(), nullptr), nullptr);

    Vector* v = vec_new();
    process_dir(0, v, dir.c_str(), "P");
    // The files f and d/g are collected; the directory d gets no entry of its own.
    EXPECT_EQ(vec_size(v), 2u);
    shahash_freeList(v);
}

TEST_F(Manifest, FailedWriteIsReported)
{
    put("f", "x");
    if (access("/dev/full", W_OK) == 0) {
        // This device opens normally and fails when data is written. So short a list may sit in a
        // stream buffer until the flush or close, and the error has to be noticed there too.
        EXPECT_FALSE(shahash_writeListDefault(dir.c_str(), "/dev/full"));
    }
    // Here the output cannot even be opened, which must give the same result as a failed write.
    EXPECT_FALSE(shahash_writeListDefault(dir.c_str(), (work + "/no/such/dir/m").c_str()));
}

TEST_F(Manifest, ReadingLists)
{
    std::string h = sha256_pathHex("/dev/null");
    std::string list = work + "/list";
    // The first line has blanks inside the name, which stay, and two at its end, which are
    // dropped.
    std::ofstream(list) << h << " *a file with blanks.txt  \n" << h << " plain\n" << h << " **two\n";
    Vector* v = shahash_readList(list.c_str(), nullptr);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(vec_size(v), 3u);
    // Captures v by reference, so the same helper also reads the second list after v is assigned
    // again.
    auto at = [&](uint32_t i) { return static_cast<ShaListEntry*>(vec_elementAt(v, i)); };
    EXPECT_EQ(at(0)->hex, h);
    EXPECT_STREQ(at(0)->path, "a file with blanks.txt");
    EXPECT_STREQ(at(1)->path, "plain") << "the asterisk is optional";
    EXPECT_STREQ(at(2)->path, "*two") << "one asterisk is dropped";
    shahash_freeList(v);

    v = shahash_readList(list.c_str(), "/base");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(at(1)->path, "/base/plain");
    shahash_freeList(v);

    // One line without a blank spoils the whole list: the good first line is not handed back on
    // its own.
    std::ofstream(list) << h << " *ok\nnoblank\n";
    EXPECT_EQ(shahash_readList(list.c_str(), nullptr), nullptr);
    EXPECT_EQ(shahash_readList((work + "/absent").c_str(), nullptr), nullptr);
}

TEST_F(Manifest, VerifyingLists)
{
    put("f", "contents\n");
    put("with blank", "b\n");
    // Two files with different contents give two valid digests, so the wrong-digest row can use a
    // well-formed value that belongs to the other file.
    std::string hf = sha256_pathHex((dir + "/f").c_str());
    std::string hb = sha256_pathHex((dir + "/with blank").c_str());
    std::string upper = hf;
    // Hex digits are compared as text and case matters, so the upper-case form of a correct digest
    // is a mismatch in the list and in shahash_checkFile.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    struct {
        const char* what;
        std::string text;
        int expect;
    } cases[] = {
        {"good", hf + " *f\n" + hb + " *with blank\n", 1},
        {"no asterisk", hf + " f\n", 1},
        {"upper-case hex", upper + " *f\n", 0},
        {"missing file", hf + " *f\n" + hf + " *absent\n", 0},
        {"wrong digest", hb + " *f\n", 0},
        {"line without blank", hf + "\n", 0},
        {"a directory", hf + " *.\n", 0},
        {"empty", "", 0},
    };
    char before[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    for (auto& c : cases) {
        std::string list = work + "/list";
        std::ofstream(list) << c.text;
        EXPECT_EQ(shahash_verifyListFile(dir.c_str(), list.c_str()), c.expect) << c.what;
        char after[PATH_MAX];
        ASSERT_NE(getcwd(after, sizeof after), nullptr);
        // Compared after the failing rows too, so an early return on a bad line or a missing file
        // must also leave the working directory as it was.
        EXPECT_STREQ(after, before) << c.what << ": the directory is restored";
    }
    EXPECT_EQ(shahash_verifyListFile(dir.c_str(), (work + "/absent").c_str()), 0);
    EXPECT_EQ(shahash_verifyListFile((work + "/nodir").c_str(), (work + "/list").c_str()), 0);

    EXPECT_EQ(shahash_checkFile(hf.c_str(), (dir + "/f").c_str()), 1);
    EXPECT_EQ(shahash_checkFile(upper.c_str(), (dir + "/f").c_str()), 0);
    EXPECT_EQ(shahash_checkFile(hf.c_str(), (dir + "/absent").c_str()), 0);
    // A null digest or a null path counts as a mismatch and gives 0.
    EXPECT_EQ(shahash_checkFile(nullptr, (dir + "/f").c_str()), 0);
    EXPECT_EQ(shahash_checkFile(hf.c_str(), nullptr), 0);
}

}  // namespace
