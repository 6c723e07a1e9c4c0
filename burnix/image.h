// The paged program image of burnix: 1024-byte pages made on demand, each
// with a written map, kept in most-recently-used order with at most 150 in
// memory; the others live in 2048-byte slots of a swap file, written back
// only when they changed since they were last read from it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "objrec.h"

constexpr uint32_t IMAGE_PAGE_SIZE = 1024;
constexpr uint32_t IMAGE_MAX_PAGES = 4000;
constexpr uint32_t IMAGE_MAX_BUFFERS = 150;

enum : uint16_t { PAGE_IN_MEMORY = 5, PAGE_ON_DISK = 3 };

struct ImagePage {
    uint32_t page;  // address >> 10
    // Held in 64 bits: "one past" the last page of the address space is 2^32.
    uint64_t high;  // one past the highest address written
    uint64_t low;   // lowest address written
    uint32_t slot;  // byte offset of the page's swap slot
    bool hasSlot;
    bool dirty;       // the buffer differs from the page's swap slot
    uint8_t* buffer;  // 1024 data bytes, then 1024 written flags; null on disk
    ImagePage* next;  // most-recently-used order
    ImagePage* prev;
    uint16_t state;
};

inline bool page_hasData(const ImagePage* p) { return p->low < p->high; }

// The image's settings: fill value and the byte-order maps it is laid out by.
struct ImageSettings {
    uint32_t fill = 0;
    ObjOrder order = objrec_defaultOrder;
};

// The image of one run: its pages, their most-recently-used list and the
// swap file that holds the pages not in memory. Made empty; image_init
// makes its swap file. Its end frees the buffers and removes the swap file.
struct ImageState {
    ImageSettings settings;                             // fill value and byte orders
    std::deque<ImagePage> storage;                      // the page records (addresses stay put)
    std::vector<ImagePage*> table;                      // every page, in creation order
    std::unordered_map<uint32_t, ImagePage*> byNumber;  // every page, by page number
    ImagePage* head = nullptr;                          // current page: the most recently used
    ImagePage* tail = nullptr;                          // the least recently used
    unsigned buffersAllocated = 0;                      // page buffers made, IMAGE_MAX_BUFFERS at most
    uint8_t* data = nullptr;                            // the current page's data bytes
    uint8_t* written = nullptr;                         // and its written flags
    int swapFd = -1;                                    // made exclusively by image_init
    std::string swapName;                               // its path, for messages and removal
    bool swapOpened = false;                            // truncated for the run's first eviction
    uint32_t swapEnd = 0;                               // end of the swap file
    unsigned long evictions = 0;                        // pages written out to free a buffer
    unsigned long slotWrites = 0;                       // evictions that wrote the page's slot

    ImageState() = default;
    ImageState(const ImageState&) = delete;  // the pages own their buffers
    ImageState& operator=(const ImageState&) = delete;
    ~ImageState();
};

// Makes the image's swap file and takes its settings (fatal 2082 when the
// swap file cannot be made). The settings are read when pages are created.
void image_init(ImageState& img, const ImageSettings& settings);
// The byte-order maps new pages are filled by (from each IDENT).
void image_setOrder(ImageState& img, const ObjOrder& order);
// Makes page n current, creating it or reading it back from the swap file.
ImagePage* load_page(ImageState& img, uint32_t n);
// Stores a run of bytes; warning 1343 at the first changed byte of a page piece.
void store_image_byte(ImageState& img, const uint8_t* bytes, uint32_t address, size_t count);
// Reads one byte (creating its page as needed); `written` tells whether the
// byte was ever stored.
uint8_t image_readByte(ImageState& img, uint32_t address, bool* written = nullptr);
// Marks a byte as not written (the writers' mark of a byte already put out).
void image_clearWritten(ImageState& img, uint32_t address);
// Frees one buffer by writing the least recently used in-memory page out.
uint8_t* swap_output(ImageState& img);
// Orders pages by page number.
int compare_pages(const void* a, const void* b);
// The pages sorted by page number.
std::vector<ImagePage*> image_sortedPages(const ImageState& img);
// Current page's data bytes and written flags (valid after load_page).
const uint8_t* image_pageData(const ImageState& img);
const uint8_t* image_pageWritten(const ImageState& img);
// The fill byte at an address of a new page, and the fill byte the binary
// writer uses for an address outside the written data.
uint8_t image_pageFillByte(const ImageState& img, uint32_t address);
uint8_t image_gapFillByte(const ImageState& img, uint32_t address);
// Releases every buffer and clears every state (end of output).
void image_release(ImageState& img);
// Closes and removes the swap file (cleanup).
void image_removeSwap(ImageState& img);
// Name of the swap file ("" when none); for messages and tests.
const char* image_swapName(const ImageState& img);
// Number of page evictions so far, and of the slot writes among them (a
// page read back and left alone is not written again).
unsigned long image_swapCount(const ImageState& img);
unsigned long image_slotWrites(const ImageState& img);
