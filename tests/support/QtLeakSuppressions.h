#pragma once
// What the window system's own libraries keep for the life of the process (D-Bus, fonts, Qt,
// the Mesa driver) is no leak of ours. Included once by each test program that opens windows.

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libubsan.so\nleak:libfontconfig.so\nleak:libQt6\nleak:libGLX_mesa.so\n"
         "leak:swrast_dri.so\nleak:libgallium\nleak:libLLVM\n";
}
