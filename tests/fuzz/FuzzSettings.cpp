// A settings file read into the settings object: every checked key ends in range, and the
// object saves into a file that reads back into the same settings.

#include <filesystem>

#include "settings/Common.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const std::filesystem::path file = fuzzsupport::ScratchFolder() / "quelmar.ini",
                                     saved = fuzzsupport::ScratchFolder() / "saved.ini";
  if (ProgramDir.empty()) ProgramDir = fuzzsupport::ScratchFolder().string() + "/";
  fuzzsupport::WriteFile(file, {Data, Size});
  tFlags read;
  read.LoadSettings(file);
  FUZZ_CHECK(read.CPUKind <= 4 && read.EMMSize <= 7 && read.XMMSize <= 7);
  FUZZ_CHECK(read.GZUPagesCount == 1 || read.GZUPagesCount == 4);
  FUZZ_CHECK(read.ROMIndex <= 2 || read.ROMIndex == 5 || read.ROMIndex == 6 || read.ROMIndex == 8);
  if (!read.SaveSettings(saved)) return 0;
  tFlags again;
  again.LoadSettings(saved);
  FUZZ_CHECK(again == read);
  return 0;
}
