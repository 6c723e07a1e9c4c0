// Argument lists over llist: the list owns its entries, never their texts;
// the copying forms intern their texts so that they live for the run.
#include "arglist.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "compiler_info.h"
#include "qvdebug.h"
#include "strcache.h"

// Builds a pass's arguments one entry at a time: the add forms wrap a text and its flags in a
// zero-filled entry and link it at the tail or the head. The forms that take a ready text skip a
// null one, so a caller can pass an absent option straight in. Prepending puts the latest addition
// first, so A and then B through arglist_addFirst come out as B, A.
arglist* arglist_new(uint32_t pass) {
    arglist* a = static_cast<arglist*>(checked_calloc(sizeof(arglist)));
    a->pass = pass;
    a->entries = llist_new();
    return a;
}

static int arglist_freeEntry(void*, void* value) {
    std::free(value);
    return 0;
}

void arglist_free(arglist* list) {
    if (!list) return;
    llist_foreach(list->entries, nullptr, arglist_freeEntry);
    llist_free(list->entries);
    std::free(list);
}

static arglist_entry* arglist_entryOf(const char* text, uint32_t flags) {
    arglist_entry* e = static_cast<arglist_entry*>(checked_calloc(sizeof(arglist_entry)));
    e->text = text;
    e->flags = flags;
    return e;
}

void arglist_add(arglist* list, const char* text) {
    if (text) llist_append(list->entries, arglist_entryOf(cache_string(text), 0));
}

// Stores the pointer as given, without interning, so the text must outlive the list; the two Raw
// forms work the same way.
void arglist_addWithFlags(arglist* list, uint32_t flags, const char* text) {
    if (text) llist_append(list->entries, arglist_entryOf(text, flags));
}

void arglist_addRaw(arglist* list, const char* text) {
    if (text) llist_append(list->entries, arglist_entryOf(text, 0));
}

void arglist_addf(arglist* list, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const char* text = cache_vsprintf(format, ap);
    va_end(ap);
    llist_append(list->entries, arglist_entryOf(text, 0));
}

// For the name FOO, the value 1 gives -DFOO=1 and a null value gives a bare -DFOO. The same pair
// goes to compiler_info_addMacro, so a define added through another form is not recorded there.
void arglist_addDefine(arglist* list, const char* name, const char* value) {
    DB_ASSERT(name && *name && std::strncmp(name, "-D", 2) != 0 && !std::strchr(name, '='));
    DB_ASSERT(!value || (*value && !std::strchr(value, '=')));
    const char* text = value ? cache_sprintf("-D%s=%s", name, value) : cache_sprintf("-D%s", name);
    llist_append(list->entries, arglist_entryOf(text, 0));
    compiler_info_addMacro(name, value);
}

void arglist_addFirst(arglist* list, const char* text) {
    if (text) llist_prepend(list->entries, arglist_entryOf(cache_string(text), 0));
}

void arglist_addFirstRaw(arglist* list, const char* text) {
    if (text) llist_prepend(list->entries, arglist_entryOf(text, 0));
}

uint32_t arglist_count(const arglist* list) { return llist_count(list->entries); }

// Follows index links from the head: 0 gives the first entry, and an index at or past the count
// gives null.
const arglist_entry* arglist_at(const arglist* list, uint32_t index) {
    llist_node* n = llist_head(list->entries);
    while (n && index--) n = llist_next(n);
    return n ? static_cast<const arglist_entry*>(llist_value(n)) : nullptr;
}
