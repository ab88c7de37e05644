#pragma once
// The Qt answer to the cursor query: the cursor's screen position, hidden while the
// application shows a blank cursor over everything.

namespace platform {

void InstallQtCursorInfo();

}  // namespace platform
