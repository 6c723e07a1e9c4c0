// The paged program image of burnix.
#include "image.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "alert.h"

namespace {

constexpr size_t kSlotSize = 2 * IMAGE_PAGE_SIZE;

void set_current(ImageState& img, ImagePage* p) {
    img.data = p->buffer;
    img.written = p->buffer + IMAGE_PAGE_SIZE;
}

void unlink_page(ImageState& img, ImagePage* p) {
    if (p->prev)
        p->prev->next = p->next;
    else
        img.head = p->next;
    if (p->next)
        p->next->prev = p->prev;
    else
        img.tail = p->prev;
    p->next = p->prev = nullptr;
}

void push_head(ImageState& img, ImagePage* p) {
    p->prev = nullptr;
    p->next = img.head;
    if (img.head) img.head->prev = p;
    img.head = p;
    if (!img.tail) img.tail = p;
}

void fill_page(const ImageState& img, uint8_t* data) {
    uint32_t f = img.settings.fill;
    memset(data, static_cast<int>(f & 0xFF), IMAGE_PAGE_SIZE);
    if (f & 0xFFFF00) {
        unsigned pos = img.settings.order.map16[1] & 1;
        for (uint32_t i = 0; i < IMAGE_PAGE_SIZE; i += 2) data[i + pos] = static_cast<uint8_t>(f >> 8);
    }
    if (f & 0xFF0000) {
        unsigned pos = img.settings.order.map32[3] & 3;
        for (uint32_t i = 0; i < IMAGE_PAGE_SIZE; i += 4) data[i + pos] = static_cast<uint8_t>(f >> 16);
    }
}

void open_swap(ImageState& img) {
    // The file was made exclusively by mkstemp at start-up and is used
    // through that descriptor only; truncating it keeps "opened, truncated".
    if (img.swapFd < 0 || ftruncate(img.swapFd, 0) != 0)
        alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "swap", img.swapName.c_str());
    img.swapOpened = true;
    img.swapEnd = 0;
}

}  // namespace

void image_init(ImageState& img, const ImageSettings& s) {
    img.settings = s;
    char path[] = "/tmp/qvXXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        alert_fatal(2082 /* "can't create temporary file" */);
        return;
    }
    fchmod(fd, S_IRUSR | S_IWUSR);
    img.swapFd = fd;
    img.swapName = path;
}

void image_setOrder(ImageState& img, const ObjOrder& order) { img.settings.order = order; }

const uint8_t* image_pageData(const ImageState& img) { return img.data; }
const uint8_t* image_pageWritten(const ImageState& img) { return img.written; }

const char* image_swapName(const ImageState& img) { return img.swapName.c_str(); }
unsigned long image_swapCount(const ImageState& img) { return img.evictions; }
unsigned long image_slotWrites(const ImageState& img) { return img.slotWrites; }

uint8_t* swap_output(ImageState& img) {
    if (!img.swapOpened) open_swap(img);
    if (!img.head || img.head == img.tail) {
        alert_fatal(296 /* "out of memory" */);
        return nullptr;
    }
    ImagePage* p = img.head;
    while (p->next && p->next->state == PAGE_IN_MEMORY) p = p->next;
    if (!p->hasSlot) {
        p->slot = img.swapEnd;
        p->hasSlot = true;
        img.swapEnd += kSlotSize;
        p->dirty = true;
    }
    // A page read back and left alone is already in its slot.
    if (p->dirty) {
        ssize_t w = pwrite(img.swapFd, p->buffer, kSlotSize, static_cast<off_t>(p->slot));
        if (w != static_cast<ssize_t>(kSlotSize)) alert_fatal(413 /* "write error on \"%s\"" */, img.swapName.c_str());
        p->dirty = false;
        img.slotWrites++;
    }
    uint8_t* buf = p->buffer;
    p->buffer = nullptr;
    p->state = PAGE_ON_DISK;
    img.evictions++;
    return buf;
}

ImagePage* load_page(ImageState& img, uint32_t n) {
    if (img.head && img.head->page == n && img.head->state == PAGE_IN_MEMORY) {
        set_current(img, img.head);
        return img.head;
    }
    auto it = img.byNumber.find(n);
    if (it != img.byNumber.end()) {
        ImagePage* p = it->second;
        unlink_page(img, p);
        if (p->state != PAGE_IN_MEMORY) {
            // The page is off the list while a buffer is freed for it, so
            // the eviction cannot choose it.
            uint8_t* buf = swap_output(img);
            ssize_t r = pread(img.swapFd, buf, kSlotSize, static_cast<off_t>(p->slot));
            if (r < 0)
                alert_fatal(417 /* "seek error in \"%s\"" */, img.swapName.c_str());
            else if (r != static_cast<ssize_t>(kSlotSize))
                alert_fatal(414 /* "read error on \"%s\"" */, img.swapName.c_str());
            p->buffer = buf;
            p->state = PAGE_IN_MEMORY;
            p->dirty = false;
        }
        push_head(img, p);
        set_current(img, p);
        return p;
    }
    if (img.table.size() >= IMAGE_MAX_PAGES) alert_fatal(418 /* "image too big" */);
    uint8_t* buf = nullptr;
    if (img.buffersAllocated < IMAGE_MAX_BUFFERS) {
        buf = static_cast<uint8_t*>(malloc(kSlotSize));
        if (buf) img.buffersAllocated++;
    }
    if (!buf) buf = swap_output(img);
    fill_page(img, buf);
    memset(buf + IMAGE_PAGE_SIZE, 0, IMAGE_PAGE_SIZE);
    ImagePage* p = &img.storage.emplace_back();
    p->page = n;
    p->high = static_cast<uint64_t>(n) * IMAGE_PAGE_SIZE;
    p->low = static_cast<uint64_t>(n) * IMAGE_PAGE_SIZE + IMAGE_PAGE_SIZE;
    p->buffer = buf;
    p->state = PAGE_IN_MEMORY;
    p->dirty = true;
    img.table.push_back(p);
    img.byNumber.emplace(n, p);
    push_head(img, p);
    set_current(img, p);
    return p;
}

void store_image_byte(ImageState& img, const uint8_t* bytes, uint32_t address, size_t count) {
    uint64_t addr = address;
    // A run that would go past the top of the 32-bit address space cannot be
    // held: storing its first part and going on would present an image with
    // bytes missing as good.
    if (addr + count > 0x100000000ull) alert_fatal(418 /* "image too big" */);
    while (count > 0) {
        uint32_t inPage = static_cast<uint32_t>(addr % IMAGE_PAGE_SIZE);
        size_t piece = IMAGE_PAGE_SIZE - inPage;
        if (piece > count) piece = count;
        ImagePage* p = load_page(img, static_cast<uint32_t>(addr >> 10));
        if (addr < p->low) p->low = addr;
        // Only a byte written before can be overwritten.
        const uint8_t* flags = img.written + inPage;
        const uint8_t* seen = static_cast<const uint8_t*>(memchr(flags, 1, piece));
        for (size_t i = seen ? static_cast<size_t>(seen - flags) : piece; i < piece; i++) {
            if (img.written[inPage + i] && img.data[inPage + i] != bytes[i]) {
                alert_raise(1343 /* "hexfile data at address 0x%lX (0x%2.2X) overwritten with 0x%2.2X" */,
                            static_cast<unsigned long>(addr + i), img.data[inPage + i], bytes[i]);
                break;
            }
        }
        memcpy(img.data + inPage, bytes, piece);
        memset(img.written + inPage, 1, piece);
        p->dirty = true;
        addr += piece;
        bytes += piece;
        count -= piece;
        if (addr > p->high) p->high = addr;
    }
}

uint8_t image_readByte(ImageState& img, uint32_t address, bool* written) {
    load_page(img, address >> 10);
    uint32_t i = address % IMAGE_PAGE_SIZE;
    if (written) *written = img.written[i] != 0;
    return img.data[i];
}

void image_clearWritten(ImageState& img, uint32_t address) {
    ImagePage* p = load_page(img, address >> 10);
    img.written[address % IMAGE_PAGE_SIZE] = 0;
    p->dirty = true;
}

int compare_pages(const void* a, const void* b) {
    const ImagePage* x = *static_cast<ImagePage* const*>(a);
    const ImagePage* y = *static_cast<ImagePage* const*>(b);
    return x->page < y->page ? -1 : x->page > y->page ? 1 : 0;
}

std::vector<ImagePage*> image_sortedPages(const ImageState& img) {
    std::vector<ImagePage*> v = img.table;
    if (!v.empty()) qsort(v.data(), v.size(), sizeof v[0], compare_pages);
    return v;
}

uint8_t image_pageFillByte(const ImageState& img, uint32_t address) {
    uint32_t f = img.settings.fill;
    uint8_t b = static_cast<uint8_t>(f);
    if ((f & 0xFFFF00) && (address % 2) == (img.settings.order.map16[1] & 1u)) b = static_cast<uint8_t>(f >> 8);
    if ((f & 0xFF0000) && (address % 4) == (img.settings.order.map32[3] & 3u)) b = static_cast<uint8_t>(f >> 16);
    return b;
}

uint8_t image_gapFillByte(const ImageState& img, uint32_t address) {
    // Gaps between written data get the same pattern as the bytes of a new
    // page, so one fill value gives one picture of unwritten memory.
    return image_pageFillByte(img, address);
}

void image_release(ImageState& img) {
    for (ImagePage* p : img.table) {
        free(p->buffer);
        p->buffer = nullptr;
        p->state = 0;
    }
    img.buffersAllocated = 0;
    img.head = img.tail = nullptr;
    img.data = img.written = nullptr;
}

ImageState::~ImageState() {
    image_release(*this);
    image_removeSwap(*this);
}

void image_removeSwap(ImageState& img) {
    if (img.swapFd >= 0) {
        close(img.swapFd);
        img.swapFd = -1;
    }
    if (!img.swapName.empty()) {
        unlink(img.swapName.c_str());
        img.swapName.clear();
    }
}
