// The interrupt part of an 18-family device page: its examples and table on
// staged devices, texts from device data escaped, and the page well formed
// for xmllint's HTML parser.
#include <gtest/gtest.h>

#include <string>

#include "chipinfo.h"
#include "html.h"
#include "reg.h"
#include "strcache.h"
#include "support.h"
#include "zor18_irqpage.h"

namespace {
// The page of `chip` (from `ini`, the staged data when empty) with only the
// interrupt part in it.
std::string page(const char* chip, const std::string& ini, const std::string& path) {
    ChildRun r = isolated([&] {
        use_staged_data();
        const char* from = ini.empty() ? cache_pathJoin(reg_instdir(REG_DAT), "ini") : ini.c_str();
        ChipInfo* c = chipinfo_readChip(from, chip);
        if (!HTML_openFile(path.c_str(), "device", " Support Information", nullptr)) std::abort();
        zor18_irq_table_html(c);
        HTML_end();
    });
    EXPECT_EQ(r.status, 0) << r.out;
    return read_file(path);
}

// xmllint's complaints about an HTML page ("" when it has none).
std::string lint(const std::string& path) {
    ChildRun r = run_program("/usr/bin/xmllint", {"--html", "--noout", path}, merged_output());
    return r.status == 0 ? r.out : "status " + std::to_string(r.status) + ": " + r.out;
}
bool has(const std::string& out, const std::string& t) { return out.find(t) != std::string::npos; }
}  // namespace

TEST(IrqPage18, VectoredDeviceListsEveryNumber) {
    const std::string path = scratch_dir() + "/18w5640.html";
    const std::string p = page("18w5640", "", path);
    EXPECT_EQ(lint(path), "");
    for (const char* t : {"Interrupt Sources</h2>", "void __interrupt(irq(SWINT)) isr0(void)",
                          "void __interrupt(irq(default)) isr1(unsigned char irq)",
                          "case IRQ_HLVD:", "// do High/low-voltage detect stuff",
                          "case IRQ_OSF:", "case IRQ_CSW:", "<b>C Device-header Macro</b>",
                          "<td>45</td><td></td><td>NVM</td><td></td><td>IRQ_NVM</td>"
                          "<td></td><td>Memory write done"})
        EXPECT_TRUE(has(p, t)) << t << "\n" << p;
    // Three cases besides the first source, no more.
    EXPECT_FALSE(has(p, "case IRQ_SWINT:")) << p;
    EXPECT_FALSE(has(p, "case IRQ_CLC1:")) << p;
    // Numbers without a source, up to the highest.
    EXPECT_TRUE(has(p, "<td>4</td><td></td><td>None</td><td></td><td>N/A</td><td></td><td>N/A")) << p;
    EXPECT_FALSE(has(p, "<td>46</td>")) << p;
}

TEST(IrqPage18, DeviceTextsAreEscaped) {
    const std::string path = scratch_dir() + "/18w9903.html";
    const std::string p =
        page("18w9903", std::string(QV_SOURCE_DIR) + "/tests/fixtures/driver/zor18dev/18w9903.ini", path);
    EXPECT_EQ(lint(path), "");
    EXPECT_TRUE(has(p, "<td>A&amp;B</td>")) << p;
    EXPECT_TRUE(has(p, "IRQ_A&amp;B")) << p;
    EXPECT_TRUE(has(p, "Fault &lt;script&gt;alert(1)&lt;/script&gt;")) << p;
    EXPECT_TRUE(has(p, "IRQ_&lt;i&gt;")) << p;
    EXPECT_TRUE(has(p, "Quote &quot;q&quot; and &#39;s&#39;")) << p;
    EXPECT_FALSE(has(p, "<script>")) << p;
    EXPECT_FALSE(has(p, "<i>")) << p;
    // A source without a description is named by its name in the example.
    EXPECT_TRUE(has(p, "// do TMR0 stuff")) << p;
}

TEST(IrqPage18, NothingWithoutInterruptSources) {
    const std::string path = scratch_dir() + "/18w2410.html";
    const std::string p = page("18w2410", "", path);
    EXPECT_FALSE(has(p, "Interrupt Sources")) << p;
    EXPECT_FALSE(has(p, "<table")) << p;
}
