#pragma once
// The window system's plain beep: the X bell; nothing where the platform has none (the
// offscreen platform of the tests).

namespace platform {

void Beep();

}  // namespace platform
