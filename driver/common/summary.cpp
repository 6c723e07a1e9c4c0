// The summary dispatcher (which --summary reports go to the screen and which
// to report files beside the output) and the function data report appended
// to the map file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alert.h"
#include "drvstate.h"
#include "hash.h"
#include "osdep_path.h"
#include "osdep_out.h"
#include "reports.h"
#include "strcache.h"
#include "util.h"

namespace {
// Creates a report file (replacing it); reports `number` when it cannot.
FILE* create_report(const char* ext, unsigned number) {
    const char* path = out_output_name(ext);
    FILE* f = osdep_outOpen(path, "w+");
    if (!f) alert_raise(number, path);
    return f;
}

// Closes a report file; one that did not take the whole report is reported
// with `number` and not left behind.
void close_report(FILE* f, const char* ext, unsigned number) {
    if (osdep_outClose(f) == 0) return;
    const char* path = out_output_name(ext);
    osdep_outRemove(path);
    alert_raise(number, path);
}

FILE* open_output(const char* ext, const char* mode) { return std::fopen(out_output_name(ext), mode); }

// The digest lines of the HEX file; each digest reads the file afresh.
void digest_lines(FILE* out, uint32_t bits) {
    if (bits & SUMMARY_SHA1) {
        if (FILE* hex = open_output("hex", "rb")) {
            hex_sha1_line(out, hex);
            std::fclose(hex);
        }
    }
    if (bits & SUMMARY_SHA256) {
        if (FILE* hex = open_output("hex", "rb")) {
            hex_sha256_line(out, hex);
            std::fclose(hex);
        }
    }
}

bool read_text_line(FILE* in, std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n') line.push_back(char(c));
    return !(line.empty() && c == EOF);
}
}  // namespace

void write_usage_maps(MemorySpace* spaces, uint32_t file_bits) {
    DriverState& d = drv();
    const uint32_t bits = uint32_t(d.summary);
    const bool failed = d.failures != 0;
    // Screen part.
    if (bits & SUMMARY_PSECT) psect_usage_map(nullptr, spaces);
    if (!failed) {
        if (bits & SUMMARY_CLASS) memory_class_usage(nullptr, spaces);
        if (bits & SUMMARY_MEM) memory_overall_summary(nullptr, spaces);
    }
    if (bits & SUMMARY_HEX) {
        if (FILE* log = open_output("hxl", "r")) {
            hex_usage_map(nullptr, log);
            std::fclose(log);
        }
    }
    digest_lines(nullptr, bits);
    // File part.
    if (file_bits == 0 || failed) return;
    if (bits & SUMMARY_PSECT) {
        if (FILE* f = create_report("pum", 891 /* "can't open psect usage map file \"%s\": %m" */)) {
            psect_usage_map(f, spaces);
            close_report(f, "pum", 891 /* "can't open psect usage map file \"%s\": %m" */);
        }
    }
    if (bits & SUMMARY_CLASS) {
        if (FILE* f = create_report("mcu", 891 /* "can't open psect usage map file \"%s\": %m" */)) {
            memory_class_usage(f, spaces);
            close_report(f, "mcu", 891 /* "can't open psect usage map file \"%s\": %m" */);
        }
    }
    bool mum_written = false;
    if (bits & SUMMARY_MEM) {
        if (FILE* f = create_report("mum", 892 /* "can't open memory usage map file \"%s\": %m" */)) {
            memory_overall_summary(f, spaces);
            close_report(f, "mum", 892 /* "can't open memory usage map file \"%s\": %m" */);
            mum_written = true;
        }
    }
    if (bits & (SUMMARY_XML | SUMMARY_XMLFULL)) write_memory_xml(bits);
    if (bits & SUMMARY_HEX) {
        if (FILE* f = create_report("hum", 893 /* "can't open HEX usage map file \"%s\": %m" */)) {
            if (FILE* log = open_output("hxl", "r")) {
                hex_usage_map(f, log);
                std::fclose(log);
            }
            close_report(f, "hum", 893 /* "can't open HEX usage map file \"%s\": %m" */);
        }
    }
    // The digest lines join the memory-usage report file, after its summary.
    if (mum_written && (bits & (SUMMARY_SHA1 | SUMMARY_SHA256))) {
        if (FILE* f = open_output("mum", "a")) {
            digest_lines(f, bits);
            close_report(f, "mum", 892 /* "can't open memory usage map file \"%s\": %m" */);
        }
    }
}

void function_data_report(FILE* map, const char* function_data_path) {
    if (!map) return;
    // 1. The function-data file.
    if (!function_data_path || !osdep_exists(function_data_path)) {
        std::fclose(map);
        return;
    }
    FILE* in = std::fopen(function_data_path, "r");
    if (!in) {
        alert_printf("can't open function data file (%s)", function_data_path);
        std::fclose(map);
        return;
    }
    HashTable* file_of = hash_new(199, hash_string, hash_strcmp);  // function -> file
    HashTable* files = hash_new(199, hash_string, hash_strcmp);    // file -> itself
    // 2. Function names and the files that define them.
    std::string line;
    const char* current = nullptr;
    while (read_text_line(in, line)) {
        if (line.find("*** function") != std::string::npos) {
            size_t u = line.find('_');
            if (u == std::string::npos) {
                current = nullptr;
                continue;
            }
            size_t e = line.find_first_of(" \t\r", u);
            current = cache_string(line.substr(u, e == std::string::npos ? std::string::npos : e - u).c_str());
        } else if (line.find("in file") != std::string::npos) {
            size_t q1 = line.find('"'), q2 = line.rfind('"');
            if (q1 == std::string::npos || q2 <= q1) continue;
            const char* file = cache_string(line.substr(q1 + 1, q2 - q1 - 1).c_str());
            if (current && !hash_haskey(file_of, current)) hash_insert(file_of, current, file);
            if (!hash_haskey(files, file)) hash_insert(files, file, file);
        }
    }
    std::fclose(in);
    // 3. - 4. The table, file by file in the set's order.
    Vector* functions = symt_functions();
    if (functions && vec_size(functions) > 0) {
        std::fputs("\n\nMODULE INFORMATION\n\nModule\t\tFunction\t\tClass\t\tLink\tLoad\tSize\n", map);
        HashTable* by_file = hash_new(199, hash_string, hash_strcmp);  // file -> Vector of records
        std::vector<Vector*> groups;
        for (uint32_t i = 0; i < vec_size(functions); i++) {
            SymtFunction* f = static_cast<SymtFunction*>(vec_elementAt(functions, i));
            const char* file = static_cast<const char*>(hash_lookup(file_of, f->name));
            if (!file) {
                file = cache_string("shared");
                if (!hash_haskey(files, file)) hash_insert(files, file, file);
            }
            f->module = file;
            Vector* group = static_cast<Vector*>(hash_lookup(by_file, file));
            if (!group) {
                group = vec_new();
                groups.push_back(group);
                hash_insert(by_file, file, group);
            }
            vec_add(group, f);
        }
        Vector* names = hash_keys(files);
        for (uint32_t i = 0; i < vec_size(names); i++) {
            const char* file = static_cast<const char*>(vec_elementAt(names, i));
            std::fprintf(map, "%s\n", file);
            unsigned long total = 0;
            Vector* group = static_cast<Vector*>(hash_lookup(by_file, file));
            for (uint32_t j = 0; group && j < vec_size(group); j++) {
                const SymtFunction* f = static_cast<SymtFunction*>(vec_elementAt(group, j));
                unsigned long size = (unsigned long)cmf_function_size(f->name);
                std::fprintf(map, "\t\t%-15s\t\t%-15.15s\t%4.4lX\t%4.4lX\t%lu\n", f->name, f->psect ? f->psect : "",
                             (unsigned long)f->start, (unsigned long)f->load, size);
                total += size;
            }
            std::fprintf(map, "\n%s estimated size: %lu\n\n", file, total);
        }
        vec_destroy(names);
        for (Vector* g : groups) vec_destroy(g);
        hash_destroy(by_file);
    }
    hash_destroy(file_of);
    hash_destroy(files);
    // 5.
    std::fclose(map);
}
