/*
 * Keeps the options of tFlags in an INI file by way of one table, kFlagsKeys, whose rows tie a
 * section and key to a pointer to a member. LoadKey and SaveKey visit that pointer and choose the
 * conversion by the member's type, so loading and saving walk the same rows in the same order.
 * ProgramDir is set during static initialization and serves both as the fallback folder and as the
 * place of the settings file.
 */
#include "settings/Common.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/FileIO.h"
#include "platform/IniFile.h"
#include "platform/ProgramPath.h"

namespace {

// Joining the parent with an empty name appends the separator, so /opt/q/prog gives /opt/q/. An
// unknown program path gives an empty string.
std::string FolderOfProgram() {
  const std::filesystem::path program = platform::ProgramPath();
  return program.empty() ? std::string() : (program.parent_path() / "").string();
}

// Merges lambdas into one visitor. A plain lambda wins over a template that matches equally well,
// so string and bool members reach their own lambdas and only the integer ones fall to the generic
// lambda.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;  // clang 15 deduces no aggregate's arguments by itself

// A path with a line break or another control character is refused wherever it is read or
// written, so no settings value can ever turn into keys of its own.
bool AcceptablePath(const std::string& Path) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
  // refused as control characters, and non-ASCII UTF-8 paths with them.
  return std::ranges::none_of(Path, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string DriveKey(const char* Prefix, int Drive) { return Prefix + ("[" + std::to_string(Drive) + "]"); }

// The error_code overload reports a failed lookup as false instead of throwing; a folder is false
// too.
bool IsExistingFile(const std::string& Path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(Path, ec);
}

// Machine kinds 3, 4 and 7 and anything above 8 are not offered; the PC/386 stands in.
int32_t CheckMachineKind(int32_t v) { return (v <= 2 || v == 5 || v == 6 || v == 8) ? v : 8; }
int32_t CheckGZUPages(int32_t v) { return (v == 1 || v == 4) ? v : 4; }
// An unknown processor kind falls back to the 8080, not to the default.
int32_t CheckCpuKind(int32_t v) { return v > 4 ? 0 : v; }
// Only the upper end needs a limit, as both fields are unsigned bytes: a 300 that was read is
// stored as 44 and becomes 7.
int32_t CheckMegabytes(int32_t v) { return std::min(v, 7); }

// The values after the field are Default, Check and OmitNegative; a Boolean row without a default
// falls back to false.
const FlagsKey kFlagsKeys[] = {
    {"Settings", "OpenDiskFolder", &tFlags::OpenDiskFolder},
    {"Settings", "OpenFilesFolder", &tFlags::OpenFilesFolder},
    {"Floppy", "DiskImage", DriveKeys{&tFlags::DiskImage, &tFlags::DriveClosed, "DriveClosed"}},
    {"Keyboard", "KeyDownEx", &tFlags::KeyDownEx},
    {"Keyboard", "ShowFullscreenKeyboard", &tFlags::ShowFullscreenKeyboard},
    {"Video", "HalftoneScreen", &tFlags::HalftoneScreen},
    {"Video", "OpenGLRender", &tFlags::OpenGLRender},
    {"Sound", "Device", &tFlags::Device, 2, nullptr, true},
    {"Computer", "ROMIndex", &tFlags::ROMIndex, 8, CheckMachineKind},
    {"CPU", "Overclocking", &tFlags::Overclocking, 0},
    {"Computer", "GZUPagesCount", &tFlags::GZUPagesCount, 4, CheckGZUPages},
    {"Computer", "CPUKind", &tFlags::CPUKind, 4, CheckCpuKind},
    {"Computer", "VideoKind", &tFlags::VideoKind, 3},
    {"Computer", "VideoKindFlags", &tFlags::VideoKindFlags, 7},
    {"Computer", "EMMSize", &tFlags::EMMSize, 3, CheckMegabytes},
    {"Computer", "XMMSize", &tFlags::XMMSize, 3, CheckMegabytes},
    {"Computer", "HMASupport", &tFlags::HMASupport, 1},
    {"Computer", "MouseSupport", &tFlags::MouseSupport, 1},
    {"Computer", "MouseCapture", &tFlags::MouseCapture, 0},
    {"Computer", "EnglishLang", &tFlags::EnglishLang, 1},
    {"Computer", "SoundQuality", &tFlags::SoundQuality, 0},
};

void LoadKey(tFlags& f, const platform::IniFile& ini, const FlagsKey& k) {
  std::visit(Overloaded{
                 [&](std::string tFlags::*s) {
                   // An absent key and a refused path both end as ProgramDir.
                   std::string v = ini.ReadString(k.Section, k.Key, ProgramDir);
                   f.*s = AcceptablePath(v) ? std::move(v) : ProgramDir;
                 },
                 [&](const DriveKeys& d) {
                   for (int i = 0; i < 4; ++i) {
                     std::string image = ini.ReadString(k.Section, DriveKey(k.Key, i), "");
                     // A drive whose image is gone starts empty, and its latch setting is ignored.
                     if (!AcceptablePath(image) || !IsExistingFile(image)) image.clear();
                     (f.*d.Images)[i] = image;
                     (f.*d.Latches)[i] = !image.empty() && ini.ReadBool(k.Section, DriveKey(d.LatchKey, i), false);
                   }
                 },
                 [&](bool tFlags::*b) { f.*b = ini.ReadBool(k.Section, k.Key, k.Default != 0); },
                 [&]<class T>(T tFlags::*n) {
                   // Narrowing comes before the check, so for ROMIndex a 258 is stored as 2 and
                   // accepted, while a 7 is turned into 8.
                   f.*n = static_cast<T>(ini.ReadInteger(k.Section, k.Key, k.Default));
                   if (k.Check != nullptr) f.*n = static_cast<T>(k.Check(f.*n));
                 },
             },
             k.Field);
}

void SaveKey(const tFlags& f, platform::IniFile& ini, const FlagsKey& k) {
  std::visit(Overloaded{
                 [&](std::string tFlags::*s) {
                   ini.WriteString(k.Section, k.Key, AcceptablePath(f.*s) ? f.*s : ProgramDir);
                 },
                 [&](const DriveKeys& d) {
                   for (int i = 0; i < 4; ++i) {
                     const std::string& image = (f.*d.Images)[i];
                     // Skipping the drive drops its latch as well; with neither key in the file,
                     // the next load leaves the drive empty.
                     if (image.empty() || !AcceptablePath(image)) continue;
                     ini.WriteString(k.Section, DriveKey(k.Key, i), image);
                     // An open latch needs no key, since LoadKey reads a missing one as false.
                     if ((f.*d.Latches)[i]) ini.WriteBool(k.Section, DriveKey(d.LatchKey, i), true);
                   }
                 },
                 [&](bool tFlags::*b) { ini.WriteBool(k.Section, k.Key, f.*b); },
                 [&]<class T>(T tFlags::*n) {
                   // std::cmp_less compares by value whatever the signedness, so one test serves
                   // signed and unsigned fields.
                   if (!k.OmitNegative || !std::cmp_less(f.*n, 0)) ini.WriteInteger(k.Section, k.Key, f.*n);
                 },
             },
             k.Field);
}

}  // namespace

// Static objects of other source files may be constructed before this one, so their constructors
// must not rely on it.
std::string ProgramDir = FolderOfProgram();
tFlags* Flags = nullptr;

// Only the last extension is exchanged: prog.exe with ".ini" gives prog.ini. If the program path
// is unknown, ProgramDir is empty too and the result is a name relative to the current folder.
std::filesystem::path BesideProgram(const std::string& Extension) {
  std::filesystem::path name = platform::ProgramPath().filename();
  if (name.empty()) name = "quelmar";
  return ProgramDir + name.replace_extension(Extension).string();
}

std::filesystem::path SettingsFileName() { return BesideProgram(".ini"); }

std::span<const FlagsKey> FlagsKeys() { return kFlagsKeys; }

void tFlags::LoadSettings() { LoadSettings(SettingsFileName()); }

// Each row assigns its field even when the key is missing, so the listed options keep nothing of
// their earlier values.
void tFlags::LoadSettings(const std::filesystem::path& Path) {
  platform::IniFile ini;
  ini.Load(Path);  // a missing or unreadable file leaves every key at its default
  for (const FlagsKey& k : kFlagsKeys) LoadKey(*this, ini, k);
}

bool tFlags::SaveSettings() const { return SaveSettings(SettingsFileName()); }

bool tFlags::SaveSettings(const std::filesystem::path& Path) const {
  if (platform::IsReadOnlyFile(Path)) return false;
  platform::IniFile ini;
  for (const FlagsKey& k : kFlagsKeys) SaveKey(*this, ini, k);
  return ini.Save(Path);
}
