// The end of a run's context: what its modules hold outside their records.
#include "mx_context.h"

MxContext::~MxContext() {
    mx_release_all(*this);
    macro_free_all(*this);
}
