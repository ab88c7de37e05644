/*
 * Reads, edits and writes ini text held as an ordered list of sections, each with an ordered list
 * of entries. Parse splits the text into lines and fills the list, the Read methods look values up
 * through Find, and WriteString checks its input before changing anything. Text turns the list
 * back into lines, adding quotes that Parse will remove. Comments and lines that are not
 * understood are not stored, so a Load followed by a Save drops them.
 */
#include "platform/IniFile.h"

#include <algorithm>
#include <span>

#include "platform/FileIO.h"

namespace platform {

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(kBlanks);
  // Without this an all-blank string would call substr with npos, which throws.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// The cast keeps bytes from 80h up, negative where char is signed, from counting as control
// characters, so UTF-8 names pass.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Windows drops one pair of matching quotes around a value; the writer adds a pair wherever
// reading would otherwise change the value.
bool NeedsQuotes(std::string_view v) {
  if (v.empty()) return false;
  // Example: the value 'a' with its own quotes is written as "'a'", and Unquote takes off just the
  // outer pair.
  return Trim(v).size() != v.size() || (v.size() >= 2 && IsQuote(v.front()) && v.front() == v.back());
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && IsQuote(v.front()) && v.front() == v.back()) return v.substr(1, v.size() - 2);
  return v;
}

// A name reads back as written when it has no control character, no surrounding blanks
// and none of the characters that end it or make its line something else.
bool ReadableName(std::string_view name, std::string_view forbidden) {
  return !name.empty() && Trim(name).size() == name.size() && std::ranges::none_of(name, IsControl) &&
         name.find_first_of(forbidden) == std::string_view::npos;
}

bool ReadableValue(std::string_view v) {
  return std::ranges::none_of(v, [](char c) { return c != '\t' && IsControl(c); });
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

}  // namespace

// Value is left untouched on failure. Blanks are not skipped here, so " 5" fails.
bool ParseIniInteger(std::string_view Text, int32_t& Value) {
  std::string_view s = Text;
  const bool negative = !s.empty() && s.front() == '-';
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
  // "0x" alone is too short to count as hex and fails at the x; "$" alone leaves nothing and is
  // refused below.
  const bool hex = s.starts_with('$') || (s.size() > 2 && s[0] == '0' && LowerAscii(s[1]) == 'x');
  if (hex) s.remove_prefix(s.front() == '$' ? 1 : 2);
  const uint64_t base = hex ? 16 : 10;
  // The limit one higher for negative decimals lets -2147483648 through.
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  if (s.empty()) return false;
  uint64_t n = 0;
  for (char c : s) {
    const int d = HexDigit(c);
    if (d < 0 || static_cast<uint64_t>(d) >= base) return false;
    n = n * base + static_cast<uint64_t>(d);
    // Checking after each digit keeps n within 32 bits, so the 64-bit product above cannot
    // overflow.
    if (n > limit) return false;
  }
  const auto bits = static_cast<uint32_t>(n);
  // Unsigned negation wraps without undefined behaviour: for -2147483648, bits is 80000000h and 0
  // - bits is 80000000h again, which converts to the lowest int32_t.
  Value = static_cast<int32_t>(negative ? 0u - bits : bits);
  return true;
}

bool IniFile::Load(const std::filesystem::path& Path) {
  sections_.clear();
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(Path, bytes)) return false;
  Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return true;
}

void IniFile::Parse(std::string_view Text) {
  sections_.clear();
  if (Text.starts_with("\xEF\xBB\xBF")) Text.remove_prefix(3);  // a BOM left by an editor
  // Points into sections_, whose elements may move when a section is added. It stays valid because
  // this loop adds sections just at header lines, which set it anew.
  Section* current = nullptr;
  while (!Text.empty()) {
    const size_t end = Text.find('\n');
    std::string_view line = Text.substr(0, end == std::string_view::npos ? Text.size() : end);
    Text.remove_prefix(end == std::string_view::npos ? Text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view content = Trim(line);
    if (content.empty() || content.front() == ';') continue;
    if (content.front() == '[' && content.back() == ']') {
      // A repeated header returns to the section already stored, so its keys are merged there.
      current = &SectionNamed(Trim(content.substr(1, content.size() - 2)));
      continue;
    }
    // The first equals sign ends the key, so a=b=c gives key a with value b=c.
    const size_t eq = content.find('=');
    const std::string_view key = Trim(content.substr(0, eq == std::string_view::npos ? 0 : eq));
    // Lines before the first section, without an equals sign or without a name are not keys.
    if (current == nullptr || eq == std::string_view::npos || key.empty()) continue;
    // The first of several equal keys is the one that counts, as on Windows.
    if (Find(current->Name, key) != nullptr) continue;
    current->Entries.push_back({std::string(key), std::string(Unquote(Trim(content.substr(eq + 1))))});
  }
}

std::string IniFile::Text() const {
  std::string out;
  for (const Section& s : sections_) {
    if (!out.empty()) out += '\n';
    out += '[' + s.Name + "]\n";
    for (const Entry& e : s.Entries) {
      out += e.Key + '=';
      out += NeedsQuotes(e.Value) ? '"' + e.Value + '"' : e.Value;
      out += '\n';
    }
  }
  return out;
}

bool IniFile::Save(const std::filesystem::path& Path) const {
  const std::string text = Text();
  return WriteFileAtomically(Path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// The pointer returned refers into sections_, so a later write, Parse or Load may invalidate it.
const std::string* IniFile::Find(std::string_view SectionName, std::string_view Key) const {
  for (const Section& s : sections_) {
    if (!SameName(s.Name, SectionName)) continue;
    for (const Entry& e : s.Entries) {
      if (SameName(e.Key, Key)) return &e.Value;
    }
  }
  return nullptr;
}

IniFile::Section& IniFile::SectionNamed(std::string_view Name) {
  for (Section& s : sections_) {
    if (SameName(s.Name, Name)) return s;
  }
  return sections_.emplace_back(Section{std::string(Name), {}});
}

// A key present with an empty value gives the empty string, not Default.
std::string IniFile::ReadString(std::string_view SectionName, std::string_view Key, std::string_view Default) const {
  const std::string* v = Find(SectionName, Key);
  return std::string(v != nullptr ? std::string_view(*v) : Default);
}

int32_t IniFile::ReadInteger(std::string_view SectionName, std::string_view Key, int32_t Default) const {
  const std::string* v = Find(SectionName, Key);
  int32_t n = 0;
  return (v != nullptr && ParseIniInteger(*v, n)) ? n : Default;
}

bool IniFile::ReadBool(std::string_view SectionName, std::string_view Key, bool Default) const {
  // Text such as "yes" is not an integer, so it gives Default.
  return ReadInteger(SectionName, Key, Default ? 1 : 0) != 0;
}

bool IniFile::WriteString(std::string_view SectionName, std::string_view Key, std::string_view Value) {
  // A key starting with [ could turn its line into a header, as in [a=b], and one starting with ;
  // would be read as a comment.
  if (!ReadableName(SectionName, "[]") || !ReadableName(Key, "=") || Key.front() == '[' || Key.front() == ';' ||
      !ReadableValue(Value)) {
    return false;
  }
  // Looked up after the checks, as SectionNamed creates a missing section and a refused write must
  // change nothing.
  Section& s = SectionNamed(SectionName);
  for (Entry& e : s.Entries) {
    if (SameName(e.Key, Key)) {
      e.Value = Value;
      return true;
    }
  }
  s.Entries.push_back({std::string(Key), std::string(Value)});
  return true;
}

bool IniFile::WriteInteger(std::string_view SectionName, std::string_view Key, int32_t Value) {
  return WriteString(SectionName, Key, std::to_string(Value));
}

bool IniFile::WriteBool(std::string_view SectionName, std::string_view Key, bool Value) {
  return WriteString(SectionName, Key, Value ? "1" : "0");
}

}  // namespace platform
