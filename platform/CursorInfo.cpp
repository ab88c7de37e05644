/*
 * Holds one process-wide query pointer, null until set; a later set replaces it.
 */
#include "platform/CursorInfo.h"

namespace platform {

namespace {
CursorInfoQuery installed = nullptr;
}  // namespace

void SetCursorInfoQuery(CursorInfoQuery Query) { installed = Query; }
CursorInfoQuery GetCursorInfoQuery() { return installed; }

}  // namespace platform
