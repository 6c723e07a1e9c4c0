// The paged program image of burnix.
#include "image.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "alert.h"

uint8_t* image_data = nullptr;
uint8_t* image_written = nullptr;

namespace {

constexpr size_t kSlotSize = 2 * IMAGE_PAGE_SIZE;

ImageSettings* settings;
std::deque<ImagePage> storage;  // the page records (addresses stay put)
std::vector<ImagePage*> table;  // every page, in creation order
std::unordered_map<uint32_t, ImagePage*> byNumber;
ImagePage* head;  // current page
ImagePage* tail;
unsigned buffersAllocated;
int swapFd = -1;
std::string swapName;
bool swapOpened;
uint32_t swapEnd;  // end of the swap file
unsigned long evictions;
unsigned long slotWrites;  // evictions that wrote the page's slot

void set_current(ImagePage* p) {
    image_data = p->buffer;
    image_written = p->buffer + IMAGE_PAGE_SIZE;
}

void unlink_page(ImagePage* p) {
    if (p->prev)
        p->prev->next = p->next;
    else
        head = p->next;
    if (p->next)
        p->next->prev = p->prev;
    else
        tail = p->prev;
    p->next = p->prev = nullptr;
}

void push_head(ImagePage* p) {
    p->prev = nullptr;
    p->next = head;
    if (head) head->prev = p;
    head = p;
    if (!tail) tail = p;
}

void fill_page(uint8_t* data) {
    uint32_t f = settings->fill;
    memset(data, static_cast<int>(f & 0xFF), IMAGE_PAGE_SIZE);
    if (f & 0xFFFF00) {
        unsigned pos = settings->order.map16[1] & 1;
        for (uint32_t i = 0; i < IMAGE_PAGE_SIZE; i += 2) data[i + pos] = static_cast<uint8_t>(f >> 8);
    }
    if (f & 0xFF0000) {
        unsigned pos = settings->order.map32[3] & 3;
        for (uint32_t i = 0; i < IMAGE_PAGE_SIZE; i += 4) data[i + pos] = static_cast<uint8_t>(f >> 16);
    }
}

void open_swap() {
    // The file was made exclusively by mkstemp at start-up and is used
    // through that descriptor only; truncating it keeps "opened, truncated".
    if (swapFd < 0 || ftruncate(swapFd, 0) != 0)
        alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "swap", swapName.c_str());
    swapOpened = true;
    swapEnd = 0;
}

}  // namespace

void image_init(ImageSettings* s) {
    settings = s;
    char path[] = "/tmp/qvXXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        alert_fatal(2082 /* "can't create temporary file" */);
        return;
    }
    fchmod(fd, S_IRUSR | S_IWUSR);
    swapFd = fd;
    swapName = path;
}

void image_setOrder(const ObjOrder& order) { settings->order = order; }

const char* image_swapName() { return swapName.c_str(); }
unsigned long image_swapCount() { return evictions; }
unsigned long image_slotWrites() { return slotWrites; }

uint8_t* swap_output() {
    if (!swapOpened) open_swap();
    if (!head || head == tail) {
        alert_fatal(296 /* "out of memory" */);
        return nullptr;
    }
    ImagePage* p = head;
    while (p->next && p->next->state == PAGE_IN_MEMORY) p = p->next;
    if (!p->hasSlot) {
        p->slot = swapEnd;
        p->hasSlot = true;
        swapEnd += kSlotSize;
        p->dirty = true;
    }
    // A page read back and left alone is already in its slot.
    if (p->dirty) {
        ssize_t w = pwrite(swapFd, p->buffer, kSlotSize, static_cast<off_t>(p->slot));
        if (w != static_cast<ssize_t>(kSlotSize)) alert_fatal(413 /* "write error on \"%s\"" */, swapName.c_str());
        p->dirty = false;
        slotWrites++;
    }
    uint8_t* buf = p->buffer;
    p->buffer = nullptr;
    p->state = PAGE_ON_DISK;
    evictions++;
    return buf;
}

ImagePage* load_page(uint32_t n) {
    if (head && head->page == n && head->state == PAGE_IN_MEMORY) {
        set_current(head);
        return head;
    }
    auto it = byNumber.find(n);
    if (it != byNumber.end()) {
        ImagePage* p = it->second;
        unlink_page(p);
        if (p->state != PAGE_IN_MEMORY) {
            // The page is off the list while a buffer is freed for it, so
            // the eviction cannot choose it.
            uint8_t* buf = swap_output();
            ssize_t r = pread(swapFd, buf, kSlotSize, static_cast<off_t>(p->slot));
            if (r < 0)
                alert_fatal(417 /* "seek error in \"%s\"" */, swapName.c_str());
            else if (r != static_cast<ssize_t>(kSlotSize))
                alert_fatal(414 /* "read error on \"%s\"" */, swapName.c_str());
            p->buffer = buf;
            p->state = PAGE_IN_MEMORY;
            p->dirty = false;
        }
        push_head(p);
        set_current(p);
        return p;
    }
    if (table.size() >= IMAGE_MAX_PAGES) alert_fatal(418 /* "image too big" */);
    uint8_t* buf = nullptr;
    if (buffersAllocated < IMAGE_MAX_BUFFERS) {
        buf = static_cast<uint8_t*>(malloc(kSlotSize));
        if (buf) buffersAllocated++;
    }
    if (!buf) buf = swap_output();
    fill_page(buf);
    memset(buf + IMAGE_PAGE_SIZE, 0, IMAGE_PAGE_SIZE);
    ImagePage* p = &storage.emplace_back();
    p->page = n;
    p->high = static_cast<uint64_t>(n) * IMAGE_PAGE_SIZE;
    p->low = static_cast<uint64_t>(n) * IMAGE_PAGE_SIZE + IMAGE_PAGE_SIZE;
    p->buffer = buf;
    p->state = PAGE_IN_MEMORY;
    p->dirty = true;
    table.push_back(p);
    byNumber.emplace(n, p);
    push_head(p);
    set_current(p);
    return p;
}

void store_image_byte(const uint8_t* bytes, uint32_t address, size_t count) {
    uint64_t addr = address;
    // A run that would go past the top of the 32-bit address space cannot be
    // held: storing its first part and going on would present an image with
    // bytes missing as good.
    if (addr + count > 0x100000000ull) alert_fatal(418 /* "image too big" */);
    while (count > 0) {
        uint32_t inPage = static_cast<uint32_t>(addr % IMAGE_PAGE_SIZE);
        size_t piece = IMAGE_PAGE_SIZE - inPage;
        if (piece > count) piece = count;
        ImagePage* p = load_page(static_cast<uint32_t>(addr >> 10));
        if (addr < p->low) p->low = addr;
        // Only a byte written before can be overwritten.
        const uint8_t* flags = image_written + inPage;
        const uint8_t* seen = static_cast<const uint8_t*>(memchr(flags, 1, piece));
        for (size_t i = seen ? static_cast<size_t>(seen - flags) : piece; i < piece; i++) {
            if (image_written[inPage + i] && image_data[inPage + i] != bytes[i]) {
                alert_raise(1343 /* "hexfile data at address 0x%lX (0x%2.2X) overwritten with 0x%2.2X" */,
                            static_cast<unsigned long>(addr + i), image_data[inPage + i], bytes[i]);
                break;
            }
        }
        memcpy(image_data + inPage, bytes, piece);
        memset(image_written + inPage, 1, piece);
        p->dirty = true;
        addr += piece;
        bytes += piece;
        count -= piece;
        if (addr > p->high) p->high = addr;
    }
}

uint8_t image_readByte(uint32_t address, bool* written) {
    load_page(address >> 10);
    uint32_t i = address % IMAGE_PAGE_SIZE;
    if (written) *written = image_written[i] != 0;
    return image_data[i];
}

void image_clearWritten(uint32_t address) {
    ImagePage* p = load_page(address >> 10);
    image_written[address % IMAGE_PAGE_SIZE] = 0;
    p->dirty = true;
}

int compare_pages(const void* a, const void* b) {
    const ImagePage* x = *static_cast<ImagePage* const*>(a);
    const ImagePage* y = *static_cast<ImagePage* const*>(b);
    return x->page < y->page ? -1 : x->page > y->page ? 1 : 0;
}

std::vector<ImagePage*> image_sortedPages() {
    std::vector<ImagePage*> v = table;
    if (!v.empty()) qsort(v.data(), v.size(), sizeof v[0], compare_pages);
    return v;
}

uint8_t image_pageFillByte(uint32_t address) {
    uint32_t f = settings->fill;
    uint8_t b = static_cast<uint8_t>(f);
    if ((f & 0xFFFF00) && (address % 2) == (settings->order.map16[1] & 1u)) b = static_cast<uint8_t>(f >> 8);
    if ((f & 0xFF0000) && (address % 4) == (settings->order.map32[3] & 3u)) b = static_cast<uint8_t>(f >> 16);
    return b;
}

uint8_t image_gapFillByte(uint32_t address) {
    // Gaps between written data get the same pattern as the bytes of a new
    // page, so one fill value gives one picture of unwritten memory.
    return image_pageFillByte(address);
}

void image_release() {
    for (ImagePage* p : table) {
        free(p->buffer);
        p->buffer = nullptr;
        p->state = 0;
    }
    buffersAllocated = 0;
    head = tail = nullptr;
    image_data = image_written = nullptr;
}

void image_reset() {
    image_release();
    image_removeSwap();
    storage.clear();
    table.clear();
    byNumber.clear();
    settings = nullptr;
    swapOpened = false;
    swapEnd = 0;
    evictions = 0;
    slotWrites = 0;
}

void image_removeSwap() {
    if (swapFd >= 0) {
        close(swapFd);
        swapFd = -1;
    }
    if (!swapName.empty()) {
        unlink(swapName.c_str());
        swapName.clear();
    }
}
