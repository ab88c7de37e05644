#pragma once
// The disk manager's messages that the program's message texts have no words for, in both
// languages, taken in the language chosen last.

#include <string>

#include "ui/Common.h"

struct DiskFormText {
  const char* English;
  const char* Russian;
  std::string operator()() const { return TextsInEnglish() ? English : Russian; }
};

// Followed by the file name in double quotation marks and "!".
inline constexpr DiskFormText kCannotWriteFile{"Cannot write file", "Не удалось записать файл"};
inline constexpr DiskFormText kOldFileKept{"The old file is left as it was.", "Прежний файл остался без изменений."};
inline constexpr DiskFormText kDriveRefusesImage{
    "The drive cannot use this disk image. Your changes are kept: save the disk to a file, or cancel to drop them.",
    "Дисковод не может работать с этим образом диска. Изменения сохранены: запишите диск в файл или отмените их."};
