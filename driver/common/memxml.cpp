// The memory summary XML file "memory.xml": program and data memory (or
// every memory space) with its length, used and free amounts, built from the
// memory model that the map reader filled.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alert.h"
#include "drvstate.h"
#include "memclass.h"
#include "osdep_out.h"
#include "osdep_path.h"
#include "reports.h"
#include "strcache.h"
#include "util.h"
#include "uxml2.h"
#include "vector.h"

namespace {
struct MemEntry {
    std::string name;
    uint64_t length = 0;
    uint64_t used = 0;
    uint32_t unit = 0;
};

XmlNode* text_node(const char* name, const std::string& text) {
    XmlNode* n = uxml_newNode(name);
    uxml_setText(n, text.c_str());
    return n;
}

// 1. The entries, one per reported memory, in the order they are made.
std::vector<MemEntry> memory_entries(MemorySpace* spaces, uint64_t bits) {
    std::vector<MemEntry> entries;
    const bool program_data_only = bits & SUMMARY_XML;
    PsectUnitEntry table[] = {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {0, 0}};
    for (MemorySpace* s = spaces; s; s = s->ms_next) {
        if (s->ms_cleared) continue;
        const char* desc = s->ms_description ? s->ms_description : "";
        std::string name;
        if (program_data_only) {
            if (std::strcmp(desc, "Program space") == 0)
                name = "program";
            else if (std::strcmp(desc, "Data space") == 0)
                name = "data";
            else
                continue;
        } else {
            name = *desc ? desc : "Extra space";
        }
        MemEntry* e = nullptr;
        if (program_data_only)
            for (MemEntry& x : entries)
                if (x.name == name) e = &x;
        if (!e) {
            entries.push_back(MemEntry{name});
            e = &entries.back();
        }
        AddrRange* merged = nullptr;
        for (MemClass* c = s->ms_classes; c; c = c->mc_next) {
            e->used += sum_psect_sizes(c, table);
            for (AddrRange* r = c->mc_ranges; r; r = r->next) add_banked_range(&merged, r->lo, r->hi, 0, 1);
        }
        e->length += sum_range_list(merged);
        e->unit = s->ms_unit;
    }
    return entries;
}
}  // namespace

const char* memxml_path() {
    const std::string& where = drv().summary_dir;
    if (!where.empty())
        return osdep_isDir(where.c_str()) ? cache_pathJoin(where.c_str(), "memory.xml") : cache_string(where.c_str());
    return "memory.xml";
}

void write_memory_xml(uint64_t summary_bits) {
    std::vector<MemEntry> entries = memory_entries(drv().spaces, summary_bits);
    // 2. The document.
    XmlNode* project = uxml_newNode("project");
    XmlNode* exe = uxml_newNode("executable");
    XmlAttr* exe_name = uxml_newAttribute("name");
    uxml_attrSetValue(exe_name, out_output_name("hex"));
    uxml_addAttribute(exe, exe_name);
    uxml_addChild(project, exe);
    for (const MemEntry& e : entries) {
        const uint32_t divisor = report_unit_divisor(e.unit);
        uint64_t length = e.length / divisor, used = e.used / divisor;
        XmlNode* mem = uxml_newNode("memory");
        XmlAttr* name = uxml_newAttribute("name");
        uxml_attrSetValue(name, e.name.c_str());
        uxml_addAttribute(mem, name);
        uxml_addChild(mem, text_node("units", std::string(report_unit_word(e.unit)) + "s"));
        uxml_addChild(mem, text_node("length", std::to_string(length)));
        uxml_addChild(mem, text_node("used", std::to_string(used)));
        // A used amount above the length (overlapping psects) reports no free
        // memory rather than a wrapped count.
        uxml_addChild(mem, text_node("free", std::to_string(length >= used ? length - used : 0)));
        uxml_addChild(exe, mem);
    }
    // 3. - 4. The file.
    const char* path = memxml_path();
    FILE* out = osdep_outOpen(path, "w");
    if (!out) {
        alert_raise(892 /* "can't open memory usage map file \"%s\": %m" */, path);
    } else {
        bool ok = uxml_write(project, out);
        if (osdep_outClose(out) != 0 || !ok) {
            osdep_outRemove(path);
            alert_raise(892 /* "can't open memory usage map file \"%s\": %m" */, path);
        }
    }
    uxml_freeTree(project);
}
