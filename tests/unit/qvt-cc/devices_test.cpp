// Device lists: reading deviceSupport.xml (every attribute a name, kinds
// filtered by the request mask), the staged file against the device data,
// the four-per-line layout and the order of the Vexa built-ins.
#include "devices.h"

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "machdep.h"
#include "strcache.h"
#include "vector.h"

namespace {

using Words = std::vector<std::string>;

// Copies the names out and then destroys the vector, so a caller passes the result of
// getDeviceListFromXML straight in and must not use that vector again.
Words take(Vector* v) {
    Words w;
    for (uint32_t i = 0; i < vec_size(v); ++i) w.emplace_back(static_cast<const char*>(vec_elementAt(v, i)));
    vec_destroy(v);
    return w;
}

// The file lives in a folder of this run's own, so parallel runs never share it.
struct TempFile {
    // Members are initialised in the order of declaration, so dir has to stand before path, which
    // is built from it.
    std::string dir = made_dir();
    std::string path = dir + "/devices.xml";
    // The unnamed stream is closed at the end of the statement, so the text is complete on disk
    // before a test reads the file.
    explicit TempFile(const std::string& text) { std::ofstream(path) << text; }
    ~TempFile() {
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
    static std::string made_dir() {
        char t[] = "/tmp/qvdevtestXXXXXX";
        // mkdtemp fills in the X characters of t itself, so t holds the real name on success. On
        // failure the name is of a folder that should not exist, and reading the file then fails
        // the test.
        return mkdtemp(t) ? t : "/nonexistent";
    }
};

TEST(DeviceSupportXml, AttributesKindsAndOrder) {
    TempFile f(
        "<?xml version=\"1.0\"?>\n"
        "<list>\n"
        " <a><d n=\"18W2410\" alias=\"16W724\"/><d n=\"VEXA8A16\"/></a>\n"
        " <b x=\"12w310\"><d n=\"bogus\"/><d n=\"ZOR10W102\"/></b>\n"
        "</list>\n");
    // Both attributes of one element count; group attributes and names of
    // no kind do not.
    EXPECT_EQ(take(getDeviceListFromXML(DEVLIST_ALL, f.path.c_str())),
              (Words{"18w2410", "16w724", "vexa8a16", "zor10w102"}));
    // The same file is read under narrower masks: the mask drops names but leaves the order of the
    // rest as in the file.
    EXPECT_EQ(take(getDeviceListFromXML(DEVLIST_ALL_ZOR, f.path.c_str())), (Words{"18w2410", "16w724", "zor10w102"}));
    EXPECT_EQ(take(getDeviceListFromXML(DEVLIST_ZOR18, f.path.c_str())), Words{"18w2410"});
    EXPECT_EQ(take(getDeviceListFromXML(DEVLIST_VEXA, f.path.c_str())), Words{"vexa8a16"});
}

// Three ways to get a null result instead of a list: a file that cannot be opened, one without the
// leading xml declaration, and one that ends before its elements are closed.
TEST(DeviceSupportXml, UnreadableFiles) {
    EXPECT_EQ(getDeviceListFromXML(DEVLIST_ALL, "/nonexistent/deviceSupport.xml"), nullptr);
    TempFile noDeclaration("<list><a><d n=\"18w2410\"/></a></list>\n");
    EXPECT_EQ(getDeviceListFromXML(DEVLIST_ALL, noDeclaration.path.c_str()), nullptr);
    TempFile cut("<?xml version=\"1.0\"?>\n<list><a><d n=\"18w2410\"/>\n");
    EXPECT_EQ(getDeviceListFromXML(DEVLIST_ALL, cut.path.c_str()), nullptr);
}

// The installation's list names exactly the devices that have a description.
TEST(DeviceSupportXml, StagedFileMatchesTheDeviceData) {
    std::string dat = std::string(QV_SOURCE_DIR) + "/dat";
    Words zor = take(getDeviceListFromXML(DEVLIST_ALL_ZOR, (dat + "/deviceSupport.xml").c_str()));
    std::set<std::string> fromIni;
    DIR* d = opendir((dat + "/ini").c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // A file named just ".ini" would leave an empty device name, hence the test for more than
        // four characters.
        if (n.size() > 4 && n.substr(n.size() - 4) == ".ini") fromIni.insert(n.substr(0, n.size() - 4));
    }
    closedir(d);
    EXPECT_EQ(std::set<std::string>(zor.begin(), zor.end()), fromIni);
    EXPECT_EQ(zor.size(), fromIni.size());  // no name twice
    EXPECT_FALSE(take(getDeviceListFromXML(DEVLIST_VEXA, (dat + "/deviceSupport.xml").c_str())).empty());
}

// Prints through the real printDeviceList and returns what reached stdout. The flush comes before
// the capture ends, so buffered text is not missed.
std::string printed(const Words& names, bool onePerLine) {
    Vector* v = vec_new();
    for (const auto& n : names) vec_add(v, cache_string(n.c_str()));
    testing::internal::CaptureStdout();
    printDeviceList(v, onePerLine);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(DeviceList, Layouts) {
    // A name is set flush right in 20 columns and followed by a blank: 15 blanks and the 5
    // characters of "a1234", or 19 blanks and "b". A full row of four ends its line and the end of
    // the list adds another newline, hence two after four names and one after two.
    std::string four = std::string(15, ' ') + "a1234 ";
    EXPECT_EQ(printed({"a1234", "a1234", "a1234", "a1234"}, false), four + four + four + four + "\n\n");
    EXPECT_EQ(printed({"a1234", "b"}, false), four + std::string(19, ' ') + "b \n");
    EXPECT_EQ(printed({"x", "y"}, true), "x\ny\n");
    EXPECT_EQ(printed({}, false), "");
    testing::internal::CaptureStdout();
    printDeviceList(nullptr, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Builtins, SortedWithLeadingUnderscoresSkipped) {
    testing::internal::CaptureStdout();
    printBuiltinList();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, out.find('\n')), "__builtin_software_breakpoint");
    EXPECT_NE(out.find("__builtin_vexa_fmul\n__builtin_vexa_fmuls\n__builtin_vexa_fmulsu\n"), std::string::npos);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 14);
    // The comparison takes the addresses of the string pointers, as a qsort callback does, so the
    // names need variables of their own. The third one repeats the text of b at another address,
    // to show that equal names still compare as 1.
    const char* a = "_x";
    const char* b = "x";
    const char* same = "x";
    EXPECT_LT(machdep_compareNames(&a, &b), 0);  // equal without underscores: whole names decide
    EXPECT_GT(machdep_compareNames(&b, &a), 0);
    EXPECT_EQ(machdep_compareNames(&b, &same), 1);  // never equal
}

}  // namespace
