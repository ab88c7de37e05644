#pragma once
// Where the host's mouse cursor is and whether it shows: a query the window layer installs
// (it knows the cursor's position and our own visibility flag); none is installed headless.

#include <cstdint>

namespace platform {

using CursorInfoQuery = bool (*)(int32_t& X, int32_t& Y, bool& Visible);

void SetCursorInfoQuery(CursorInfoQuery Query);
CursorInfoQuery GetCursorInfoQuery();

}  // namespace platform
