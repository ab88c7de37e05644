/*
 * Presents a CP/M disk image as one flat list of files. ReadDirectory turns what CPM_ListFiles
 * finds into items that keep the user number and name. Reading and erasing check an index against
 * that list, then pass the stored user and name to the CPM_ functions, which get the image itself.
 * None of these methods refreshes the list after a change.
 */
#include "devices/CPM_Disk.h"
#include "ui/FileSystem.h"

namespace {

// CP/M's command processor takes "_" (and "<>.,;:=?*[]") as separators, so a name with
// one could not be typed; "-" stands in for what a CP/M name cannot hold.
constexpr ShortNameRules kCpmNames{"!#$%&'()-@^{}~", '-'};

// Joins the letters with commas: a read-only system file of user 3 gives "R,S,U3". An erased file
// shows D in place of its user, and a file with nothing to show gives "-".
std::string AttributeText(const CpmFileAttributes& a) {
  std::string text;
  auto add = [&text](const std::string& letter) { text += (text.empty() ? "" : ",") + letter; };
  if (a.ReadOnly) add("R");
  if (a.System) add("S");
  if (a.Archive) add("A");
  if (a.Erased)
    add("D");
  else if (a.User != 0)
    add("U" + std::to_string(a.User));
  return text.empty() ? "-" : text;
}

}  // namespace

bool tFileSystem_CPM::ReadDirectory(bool) {
  std::vector<CpmFileInfoItem> files;
  if (!CPM_ListFiles(Image, files)) return false;
  for (size_t i = 0; i < files.size(); ++i) {
    const CpmFileAttributes& a = files[i].Attributes;
    tFileSystemItemInfo item;
    item.Name = files[i].File.Name;
    item.Attributes = AttributeText(a);
    item.Flags = (a.ReadOnly ? kItemReadOnly : 0) | (a.System ? kItemSystem : 0) | (a.Archive ? kItemArchive : 0) |
                 (a.Erased ? kItemDeleted : 0);
    item.Size = files[i].Size;
    item.EntryIndex = int32_t(i);
    item.User = a.User;
    if (!AppendItem(item)) return false;
  }
  return true;
}

bool tFileSystem_CPM::GetSubdirectory(int32_t, uint32_t& Location) {
  Location = 0;  // no subdirectories: the one directory is the root
  return !Image.empty();
}

// New files go to user 0. A name that reduces to nothing is refused before the image is touched.
bool tFileSystem_CPM::AddFile(const tFileSystemItemInfo& Info, std::span<const uint8_t> Data) {
  const std::string name = DiskFileName(Info.Name + Info.Ext);
  return !name.empty() && CPM_WriteFile(Image, 0, name, Data);
}

bool tFileSystem_CPM::EraseFile(int32_t Index, bool Wipe) {
  if (!ValidItem(Index)) return false;
  const tFileSystemItemInfo& item = Items[Index];
  // Erasing a file twice counts as success.
  if (item.Flags & kItemDeleted) return true;
  // Wiping removes the entries with the data; a wiped file is already gone.
  return Wipe ? CPM_WipeFile(Image, item.User, item.Name, false) : CPM_EraseFile(Image, item.User, item.Name);
}

bool tFileSystem_CPM::ReadFileData(int32_t Index, std::vector<uint8_t>* Buffer, int64_t& Size, bool, bool Wipe) {
  if (!ValidItem(Index)) return false;
  const tFileSystemItemInfo& item = Items[Index];
  const bool erased = item.Flags & kItemDeleted;
  Size = item.Size;
  if (Buffer != nullptr && !CPM_ReadFile(Image, item.User, item.Name, erased, *Buffer)) return false;
  // Wiping comes after the read, since it destroys the data just copied.
  return !Wipe || CPM_WipeFile(Image, item.User, item.Name, erased);
}

std::string tFileSystem_CPM::DiskFileName(const std::string& HostName) const {
  return ShortFileName(HostName, kCpmNames);
}
