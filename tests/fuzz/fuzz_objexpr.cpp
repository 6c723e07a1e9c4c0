// Complex relocation expression streams on their own, in both byte orders.
#include "dumpexpr.h"
#include "fuzz_support.h"
#include "objexpr.h"
#include "objrec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_one([&] {
        ObjOrder order = objrec_defaultOrder;
        dumpexpr_print(fuzz_devNull(), data, size, order);
        ObjCursor c = objcur_make(data, size, order);
        ObjExprNode node;
        while (!objcur_atEnd(c) && objexpr_next(c, &node)) {
        }
    });
    return 0;
}
