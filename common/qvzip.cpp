// The package zip's library, loaded on first use (see qvzip.h): the one
// place that knows its file name and the calls taken from it.
#include "qvzip.h"

#include <dlfcn.h>

#ifndef QV_LIBZIP_SONAME
#define QV_LIBZIP_SONAME "libzip.so"
#endif

namespace {

struct ZipLibrary {
    void* handle = nullptr;  // the loaded library, kept until exit
    bool tried = false;      // loading was tried (it is tried once)
    bool complete = false;   // every call of the api was found
    QvZipApi api{};          // the calls, valid when complete
};

// Never destroyed: the trace's end-of-run step adds files from exit paths.
ZipLibrary& L() {
    static ZipLibrary* l = new ZipLibrary;
    return *l;
}

template <typename F>
bool take(void* handle, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(handle, name));
    return fn != nullptr;
}

bool load(ZipLibrary& l) {
    l.handle = dlopen(QV_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!l.handle) return false;
    QvZipApi& a = l.api;
    return take(l.handle, "zip_open", a.open) && take(l.handle, "zip_source_file", a.source_file) &&
           take(l.handle, "zip_source_free", a.source_free) && take(l.handle, "zip_file_add", a.file_add) &&
           take(l.handle, "zip_set_file_compression", a.set_file_compression) &&
           take(l.handle, "zip_file_set_comment", a.file_set_comment) && take(l.handle, "zip_close", a.close) &&
           take(l.handle, "zip_discard", a.discard);
}

}  // namespace

const QvZipApi* qvzip_api(void) {
    ZipLibrary& l = L();
    if (!l.tried) {
        l.tried = true;
        l.complete = load(l);
    }
    return l.complete ? &l.api : nullptr;
}
