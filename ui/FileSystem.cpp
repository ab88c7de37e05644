/*
 * Turns names between host and disk form and keeps a browsable listing of one directory inside a
 * disk image in memory. The base class holds the state that navigation shares: the image, the
 * stack of entered directories, the item list and the selection. Its public operations check that
 * state, then call the virtual primitives, which fail here and are overridden for CP/M and FAT.
 * Open comes first, since the operations need an image; after a change the list is read again, as
 * item indexes refer to the current list only.
 */
#include "ui/FileSystem.h"

#include <cstring>
#include <exception>

namespace {

bool IsUtf8Continuation(uint8_t c) { return (c & 0xC0) == 0x80; }

// Letters, digits and the rules' punctuation, upper-cased; at most N characters.
std::string ShortPart(const std::string& Part, size_t N, const ShortNameRules& Rules) {
  // A two-byte UTF-8 letter yields one Replacement: its lead byte falls through to the last branch
  // and its continuation byte is skipped. The lower bound 0x21 also keeps a zero byte from strchr,
  // which would match the string's terminator.
  std::string out;
  for (const char ch : Part) {
    const uint8_t c = uint8_t(ch);
    if (c == ' ' || IsUtf8Continuation(c)) continue;
    if (c >= 'a' && c <= 'z')
      out += char(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c >= 0x21 && c < 0x7F && std::strchr(Rules.Punctuation, c)))
      out += char(c);
    else
      out += Rules.Replacement;
  }
  // The cut comes after blanks are dropped, so N counts kept characters only.
  return out.substr(0, N);
}

}  // namespace

// With a name such as "my long file.text" the base becomes MYLONGFILE, cut to MYLONGFI, and the
// extension TEX, giving "MYLONGFI.TEX".
std::string ShortFileName(const std::string& HostName, const ShortNameRules& Rules) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  std::string name = HostName.substr(HostName.find_last_of('/') + 1);
  // Leading dots go before the last dot is sought, so ".profile" is a base without extension. A
  // name of dots and blanks alone is erased whole and ends as the empty result.
  name.erase(0, name.find_first_not_of(". "));
  const size_t dot = name.rfind('.');
  const std::string base = ShortPart(name.substr(0, dot), 8, Rules);
  const std::string ext = dot == std::string::npos ? std::string() : ShortPart(name.substr(dot + 1), 3, Rules);
  if (base.empty()) return {};
  return ext.empty() ? base : base + "." + ext;
}

// Only the last extension is split off: "a.tar.gz" gives "a.tar" and ".gz".
tFileSystemItemInfo HostFileItem(const std::filesystem::path& File, int64_t Size) {
  tFileSystemItemInfo item;
  item.Name = File.stem().string();
  item.Ext = File.extension().string();
  item.Size = Size;
  return item;
}

std::string HostFileName(const std::string& DiskName) {
  std::string out;
  for (const char ch : DiskName) {
    const uint8_t c = uint8_t(ch);
    // A dot that starts the name or follows another would make "..", "." or a hidden file.
    const bool badDot = c == '.' && (out.empty() || out.back() == '.');
    // The dot test looks at the output so far, so "..a" becomes "_.a" and "a..b" becomes "a._b".
    // Each byte of a non-ASCII character gives its own underscore.
    out += c < 0x20 || c >= 0x7F || c == '/' || c == '\\' || badDot ? '_' : char(c);
  }
  return out.empty() ? "_" : out;
}

tFileSystem::tFileSystem() { Reset(); }

// The derived part is already gone here, so the call names the base version that would run anyway.
tFileSystem::~tFileSystem() { tFileSystem::Reset(); }

bool tFileSystem::ReadDirectory(bool) { return false; }

bool tFileSystem::GetSubdirectory(int32_t, uint32_t& Location) {
  Location = 0;
  return false;
}

bool tFileSystem::AddFile(const tFileSystemItemInfo&, std::span<const uint8_t>) { return false; }

bool tFileSystem::EraseFile(int32_t, bool) { return false; }

bool tFileSystem::ReadFileData(int32_t, std::vector<uint8_t>*, int64_t& Size, bool, bool) {
  Size = 0;
  return false;
}

bool tFileSystem::Reset() {
  const bool wasModified = Modified;
  Image = {};
  Depth = 0;
  // One level always remains, so PathStack[Depth] is valid even without an image.
  PathStack.assign(1, PathLevel{});
  Selected = -1;
  Items.clear();
  Modified = false;
  Opened = false;
  return wasModified;
}

std::string tFileSystem::DiskFileName(const std::string&) const { return {}; }

bool tFileSystem::Open(std::span<uint8_t> NewImage) {
  Reset();
  Image = NewImage;
  Opened = ChangeDirectory(true);
  return Opened;
}

bool tFileSystem::ChangeDirectory(bool ToRoot) {
  if (Image.empty()) return false;
  int32_t index = -1;
  if (!ToRoot) {
    // Directories that contain their own ancestors could be entered without end.
    if (!ValidItem(Selected) || !(Items[Selected].Flags & kItemDirectory) || Depth == UINT16_MAX) return false;
    index = Selected;
  }
  uint32_t location = 0;
  if (!GetSubdirectory(index, location) || location >= Image.size()) return false;
  // Kept because Selected is cleared before the read, and both the parent's level and the way back
  // after a failure need it.
  const int32_t entered = Selected;
  if (ToRoot) {
    Depth = 0;
  } else {
    PathStack[Depth].Index = entered;
    ++Depth;
    if (PathStack.size() <= Depth) PathStack.resize(Depth + 1);
  }
  // Set before ReadDirectory, because GetImage reports the current directory from this level.
  PathStack[Depth].Location = location;
  Items.clear();
  Selected = -1;
  if (ReadDirectory(ToRoot)) {
    Selected = Items.empty() ? -1 : 0;
    return true;
  }
  // An unreadable subdirectory is backed out of: the parent's Location was not touched, so its
  // list can be read again and the old selection restored.
  if (!ToRoot) {
    --Depth;
    Items.clear();
    if (ReadDirectory(Depth == 0)) Select(entered);
  }
  return false;
}

bool tFileSystem::GoUp(int32_t& Entered) {
  Entered = Selected;
  if (Depth == 0 || PathStack[Depth - 1].Location >= Image.size()) return false;
  --Depth;
  Items.clear();
  Selected = -1;
  if (ReadDirectory(Depth == 0)) {
    Entered = Select(PathStack[Depth].Index);
    return true;
  }
  // When the parent cannot be read either, the level above it is tried, yet the result stays
  // false.
  if (Depth > 0) --Depth;
  Items.clear();
  if (ReadDirectory(Depth == 0)) Select(0);
  return false;
}

int32_t tFileSystem::Select(int32_t Index) {
  if (!Image.empty() && ValidItem(Index))
    Selected = Index;
  else if (!ValidItem(Selected))
    Selected = -1;
  return Selected;
}

bool tFileSystem::GetItemInfo(int32_t Index, tFileSystemItemInfo& Info) {
  if (Index < 0) Index = Selected;
  if (!ValidItem(Index)) {
    Info = {};
    return false;
  }
  // The size found is stored in the list, so it is determined once per reading of the directory; a
  // failure is stored as 0.
  if (Items[Index].Size < 0) {
    int64_t size = 0;
    if (!ReadFileData(Index, nullptr, size, false, false)) size = 0;
    Items[Index].Size = size;
  }
  Info = Items[Index];
  return true;
}

bool tFileSystem::ExportItem(std::vector<uint8_t>& Buffer, int32_t Index) {
  if (Index < 0) Index = Selected;
  int64_t size = 0;
  return ValidItem(Index) && ReadFileData(Index, &Buffer, size, false, false);
}

bool tFileSystem::ImportFile(const tFileSystemItemInfo& Info, std::span<const uint8_t> Data) {
  if (!AddFile(Info, Data)) return false;
  Modified = true;
  Selected = Count() - 1;
  Reread();
  return true;
}

bool tFileSystem::DeleteItem(bool Wipe, int32_t Index) {
  if (Index < 0) Index = Selected;
  if (!ValidItem(Index)) return false;
  const bool deleted = Delete(Index, Wipe);
  // Read again even after a failure, since Delete may have freed the space before erasing the
  // entry failed.
  Reread();
  return deleted;
}

bool tFileSystem::DeleteAll(bool AtRoot, bool Wipe) {
  if (Image.empty()) return true;
  if (!AtRoot && !ChangeDirectory(true)) return false;
  // Deleting leaves the other items' entries where they are, so the list is read once at
  // the end instead of after every file.
  bool deleted = true;
  // Runs from the last item to the first and ends at the first failure.
  for (int32_t i = Count() - 1; i >= 0 && deleted; --i) deleted = Select(i) == i && Delete(i, Wipe);
  Reread();
  return deleted;
}

bool tFileSystem::Delete(int32_t Index, bool Wipe) {
  // Its space may already belong to another file.
  if (Items[Index].Flags & kItemDeleted) return true;
  int64_t size = 0;
  // Space is released before the entry is erased. Modified is set in between, so it holds even if
  // EraseFile then fails.
  if (!ReadFileData(Index, nullptr, size, true, Wipe)) return false;
  Modified = true;
  return EraseFile(Index, Wipe);
}

bool tFileSystem::GetImage(std::span<uint8_t>& Out, uint32_t& Location) const {
  Location = PathStack[Depth].Location;
  if (Image.empty() || Location >= Image.size()) return false;
  Out = Image;
  return true;
}

bool tFileSystem::AppendItem(const tFileSystemItemInfo& Info) {
  if (Image.empty()) return false;
  Items.push_back(Info);
  return true;
}

bool tFileSystem::Reread() {
  Items.clear();
  const bool ok = ReadDirectory(Depth == 0);
  // With five items and the last selected (4), a list shrunk to three selects 2; an empty list
  // gives -1.
  if (Selected >= Count()) Selected = Count() - 1;
  return ok;
}

// The result is never null: when neither kind opens the image, the caller gets a plain object
// whose operations fail.
std::unique_ptr<tFileSystem> DetectFileSystem(std::span<uint8_t> Image) {
  try {
    std::unique_ptr<tFileSystem> fs = std::make_unique<tFileSystem_CPM>();
    if (fs->Open(Image)) return fs;
    fs = std::make_unique<tFileSystem_FAT12>();
    if (fs->Open(Image)) return fs;
  } catch (const std::exception&) {
    // An image too absurd to list is no file system.
  }
  return std::make_unique<tFileSystem>();
}
