// Module reader over the record layer.
#include "objmodule.h"

#include "objbody.h"

// Feeds records from a stream while tracking the state they change: IDENT replaces the maps and
// version, and END stops further reads.
void objmod_init(ObjReader* r, FILE* fp, size_t limit) {
    *r = ObjReader{};
    r->fp = fp;
    r->limit = limit;
}

ObjReadStatus objmod_next(ObjReader* r, ObjRecord* rec) {
    if (r->ended) return OBJ_READ_EOF;
    ObjReadStatus s = objrec_read(r->fp, rec, r->limit);
    if (s != OBJ_READ_OK) return s;
    if (rec->type == OBJ_IDENT) {
        ObjIdent id;
        // Parsing into a local keeps the previous maps when this fails.
        if (!objbody_ident(rec->body, rec->length, &id)) return OBJ_READ_SHORT_BODY;
        r->order = id.order;
        r->major = id.major;
        r->minor = id.minor;
    } else if (rec->type == OBJ_END) {
        r->ended = true;
    }
    return OBJ_READ_OK;
}
