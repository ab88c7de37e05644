#pragma once
// A settings file in the Windows ini layout: "[Section]" lines, then "Key=Value" lines.
// Sections and keys stay in the order they were first written; values are kept as the
// bytes given (no transcoding); a missing key or an unreadable number yields the caller's
// default. Section and key names match without regard to ASCII case, as on Windows.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniFile {
 public:
  // Replaces the contents with those of the file; false (and no contents) when the file
  // is missing or cannot be read.
  bool Load(const std::filesystem::path& Path);
  void Parse(std::string_view Text);
  // The file's text: sections separated by a blank line, LF line ends.
  std::string Text() const;
  // Writes Text() through the atomic file replacement; false leaves the old file as it was.
  bool Save(const std::filesystem::path& Path) const;

  std::string ReadString(std::string_view Section, std::string_view Key, std::string_view Default) const;
  int32_t ReadInteger(std::string_view Section, std::string_view Key, int32_t Default) const;
  // An integer; any non-zero value means true.
  bool ReadBool(std::string_view Section, std::string_view Key, bool Default) const;

  // Adds the key at the end of its section (the section at the end of the file when new),
  // or replaces the value of a key already present in place. Refused (false, nothing
  // changed) when a name could not be read back as written or the value holds a line break
  // or another control character other than a tab.
  bool WriteString(std::string_view Section, std::string_view Key, std::string_view Value);
  bool WriteInteger(std::string_view Section, std::string_view Key, int32_t Value);
  bool WriteBool(std::string_view Section, std::string_view Key, bool Value);

 private:
  struct Entry {
    std::string Key, Value;
  };
  struct Section {
    std::string Name;
    std::vector<Entry> Entries;
  };
  const std::string* Find(std::string_view Section, std::string_view Key) const;
  Section& SectionNamed(std::string_view Name);

  std::vector<Section> sections_;
};

// The integers an ini file accepts: optional sign, then decimal digits, or hex digits after
// "$" or "0x". Decimal must fit 32 signed bits; hex may use all 32 bits (FFFFFFFF is -1).
bool ParseIniInteger(std::string_view Text, int32_t& Value);

}  // namespace platform
