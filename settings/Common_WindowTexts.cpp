/*
 * Holds the English and Russian captions, hints and pictures of four windows and looks them up by
 * window, component and property. The rows are written as constant arrays; on the first request
 * BuildTable expands them into one vector and adds the menu items that differ only in a letter or
 * number. That vector is not changed afterwards, and the spans and pointers handed out refer into
 * it. Finding a window's rows is a binary search, which relies on kWindowRows following the order
 * of TextWindow.
 */
#include "settings/Common_WindowTexts.h"

#include <algorithm>
#include <vector>

namespace {

using enum TextProperty;

// Component and Property together identify a row within its window, so a button can have one row
// for its caption and another for its hint.
struct TextRow {
  const char* Component;
  TextProperty Property;
  const char* English;
  const char* Russian;
};

const TextRow kAboutRows[] = {
    {"lblVersion", Caption, "Technical Version 0.16", "Техническая версия 0.16"},
};

const TextRow kReadmeRows[] = {
    {"ReadmeForm", Caption, "README", "README"},
};

const TextRow kDiskFormRows[] = {
    {"DiskForm", Caption, "Disk Manager", "Редактор дисков"},
    {"btnOk", Hint, "Apply changes to disk in drive", "Применить изменения к диску эмулятора"},
    {"btnCancel", Caption, "Cancel", "Отменить"},
    {"btnCancel", Hint, "Discard changes and exit", "Отменить изменения и выйти"},
    {"btnLoadDisk", Caption, "Open Disk", "Загрузить"},
    {"btnLoadDisk", Hint, "Open disk from file", "Загрузить диск из файла"},
    {"btnSaveDisk", Caption, "Save Disk", "Сохранить"},
    {"btnSaveDisk", Hint, "Save disk to file", "Сохранить диск в файл"},
    {"btnClearDisk", Caption, "Clear Disk", "Очистить"},
    {"btnClearDisk", Hint, "Delete all files", "Удалить все файлы"},
    {"btnImportFiles", Caption, "Import Files", "Импорт"},
    {"btnImportFiles", Hint, "Import files to disk (folders unsupported yet, use archves!)", "Импортировать файлы на диск (каталоги пока не поддерживаются, используйте архивы!)"},
    {"btnExportFiles", Caption, "Export Files", "Экспорт"},
    {"btnExportFiles", Hint, "Export files from disk", "Экспортировать файлы с диска"},
    {"btnEraseFiles", Caption, "Delete Files", "Удалить"},
    {"btnEraseFiles", Hint, "Delete selected files", "Удалить выбранные файлы"},
    {"btnRestoreFile", Caption, "Restore Files", "Восстановить"},
    {"btnRestoreFile", Hint, "Try to restore deleted and hidden files",
     "Восстановить удаленные и скрытые файлы"},
    {"btnDiskInfo", Caption, "Disk Info", "Информация"},
    {"btnDiskInfo", Hint, "Disk information", "Информация о диске"},
};

// The machine items line up their percentages with blanks; the blanks are part of the texts.
const TextRow kMainFormRows[] = {
    {"mnuEmulationMenu", Caption, "Emulation", "Эмуляция"},
    {"mnuStart", Caption, "Start", "Старт"},
    {"mnuStop", Caption, "Stop", "Стоп"},
    {"mnuPause", Caption, "Pause", "Пауза"},
    {"mnuDebugWindow", Caption, "Debugger", "Отладчик"},
    {"mnuSyncEmu", Caption, "Synchronization", "Синхронизация"},
    {"mnuSaveState", Caption, "Save State", "Сохранить состояние"},
    {"mnuLoadState", Caption, "Load State", "Загрузить состояние"},
    {"mnuExit", Caption, "Exit", "Выход"},
    {"mnuComputer", Caption, "Computer", "Компьютер"},
    {"mnuPCXT", Caption, "PC/XT-clone (8086)              (80%)",
     "PC/XT-подобный (8086)        (80%)"},
    {"mnuPCAT", Caption, "PC/AT-clone (80286)            (50%)",
     "PC/AT-подобный (80286)      (50%)"},
    {"mnuPC386", Caption, "PC/386-clone (80386)          (40%)",
     "PC/386-подобный (80386)    (40%)"},
    {"mnuPoisk1", Caption, "\"Poisk-1\" (8088)                    (80%)",
     "\"Поиск-1\" (8088)                    (80%)"},
    {"mnuKorvet20", Caption, "Korvet 2.0 +BAS (8080)       (90%)",
     "Корвет 2.0 +BAS (8080)       (90%)"},
    {"mnuKorvet11", Caption, "Korvet 1.1 +BAS (8080)       (90%)",
     "Корвет 1.1 +BAS (8080)       (90%)"},
    {"mnuKontur20", Caption, "Kontur 2.0 (8080)                 (90%)",
     "Контур 2.0 (8080)                 (90%)"},
    {"mnuSpectrum48K", Caption, "Spectrum 48K +BAS (Z80)      (1%)",
     "Spectrum 48K +BAS (Z80)      (1%)"},
    {"mnuMSX1", Caption, "MSX 1 +BAS (Z80)                  (1%)",
     "MSX 1 +BAS (Z80)                  (1%)"},
    {"mnuEMM0", Caption, "(none)", "(нет)"},
    {"mnuEMM1", Caption, "1 Mb", "1 Мб"},
    {"mnuXMM0", Caption, "(none)", "(нет)"},
    {"mnuHMA", Caption, "HMA only", "HMA только"},
    {"mnuXMM1", Caption, "1 Mb", "1 Мб"},
    {"mnuMouseSupport", Caption, "Mouse Emulation", "Эмуляция мыши"},
    {"mnuCaptureMouse", Caption, "Mouse Capture (on DblClick)", "Захват мыши (двойной щелчек)"},
    {"mnuCPUOverlocking", Caption, "CPU Speed", "Скорость CPU"},
    {"mnuAutoEmu", Caption, "Auto*", "Авто*"},
    {"mnuFloppyMenu", Caption, "Drives", "Дисководы"},
    {"mnuFloppyA", Caption, "Drive A", "Диск A"},
    {"mnuFloppyALoad", Caption, "Load From File", "Загрузить из файла"},
    {"mnuFloppyASave", Caption, "Save To File", "Сохранить в файл"},
    {"mnuFloppyAUnload", Caption, "Unload", "Выгрузить"},
    {"mnuFloppyAInfo", Caption, "Disk Info", "Информация о диске"},
    {"mnuFloppyAFiles", Caption, "Drive Manager", "Менеджер диска"},
    {"mnuFloppyAClose", Caption, "Latch", "Защелка"},
    {"mnuKeyboardMenu", Caption, "Keyboard", "Клавиатура"},
    {"mnuKeyDownWithDig5", Caption, "Combined Down Key\"", "Комбинированная \"Стрелка Вниз\""},
    {"mnuXTKeyboard", Caption, "XT-keyboard (83 keys)", "XT-клавиатура (83 клавиши)"},
    {"mnuHideKeyboard", Caption, "Hide in fullscreen mode", "Скрывать в полноэкранном режиме"},
    {"mnuVideo", Caption, "Video", "Видео"},
    {"mnuGZUPage4", Caption, "VideoRAM 4*48Kb=192Kb", "ГЗУ 4*48Кб=192Кб"},
    {"mnuGZUPage1", Caption, "VideoRAM 1*48Kb=48Kb", "ГЗУ 1*48Кб=48Кб"},
    {"mnuVIDTandy", Caption, "+ Tandy / PCjr modes x16", "+ Tandy / PCjr режимы x16"},
    {"mnuHalftoneScreen", Caption, "Halftone Colors", "Отключить цветность"},
    {"mnuOpenGLRender", Caption, "OpenGL-rendering (fast!)", "OpenGL-отрисовка (быстрая!)"},
    {"mnuSoundMenu", Caption, "Sound", "Звук"},
    {"mnuSoundNone", Caption, "Disabled", "Отключен"},
    {"mnuUninstallSpeakerDriver", Caption, "Uninstall PC Speaker Driver",
     "Удалить драйвер PC Speaker"},
    {"mnuSoundQ0", Caption, "Normal Quality", "Нормальное качество"},
    {"mnuSoundQ1", Caption, "High Quality", "Высокое качество"},
    {"mnuSoundQ2", Caption, "Maximal Quality", "Маскимальное качество"},
    {"mnuSettings", Caption, "Settings", "Настройки"},
    {"mnuEnglish", Caption, "English", "Английский (English)"},
    {"mnuRussian", Caption, "Russian", "Русский (Russian)"},
    {"mnuHelpMenu", Caption, "Help", "Справка"},
    {"mnuWhatsNew", Caption, "What's New ?", "Что нового ?"},
    {"mnuAboutProgram", Caption, "About...", "О программе"},
};

// The counterpart of TextRow for values that are pictures. These rows go into the table as they
// are, without passing through AddSeriesCopies.
struct PictureRow {
  const char* Component;
  TextProperty Property;
  StartStopPicture English;
  StartStopPicture Russian;
};

// btnStart has two rows, told apart by their property, so a lookup must ask for Picture or
// RunningPicture explicitly.
const PictureRow kPictureRows[] = {
    {"btnStart", Picture, StartStopPicture::StartEnglish, StartStopPicture::StartRussian},
    {"btnStart", RunningPicture, StartStopPicture::StartRunningEnglish, StartStopPicture::StartRunningRussian},
    {"btnPause", Picture, StartStopPicture::PauseEnglish, StartStopPicture::PauseRussian},
    {"btnStop", Picture, StartStopPicture::StopEnglish, StartStopPicture::StopRussian},
};

// Items that repeat a model item under their own letter or number: drives B to D repeat
// drive A's submenu, the EMS and XMS sizes 2 to 7 the 1 megabyte items. A copy is named
// Prefix + its letter + what follows the model's letter, and every blank-delimited word of
// the model's texts that is the model's letter becomes the copy's.
struct Series {
  // Compared with the start of the component name, case included; the character right after it
  // decides whether the item is a model.
  std::string_view Prefix;
  char Model;
  // One copy is made for each character, in this order.
  std::string_view Copies;
};

// mnuFloppyALoad yields mnuFloppyBLoad, mnuFloppyCLoad and mnuFloppyDLoad. mnuFloppyMenu and
// mnuEMM0 share a prefix but have M and 0 where the model character belongs, so they stay single.
// A new item whose name begins with mnuFloppyA, mnuEMM1 or mnuXMM1 is copied automatically.
const Series kSeries[] = {
    {"mnuFloppy", 'A', "BCD"},
    {"mnuEMM", '1', "234567"},
    {"mnuXMM", '1', "234567"},
};

// With '1' and '3', "1 Mb" becomes "3 Mb", while a 1 inside a longer word such as "11" stays. One
// byte replaces another, so the length is constant and the text can be edited in place. Working by
// bytes does no harm to UTF-8 text, because an ASCII character never matches part of a multi-byte
// one.
std::string WithWordReplaced(std::string_view Text, char Model, char Copy) {
  std::string out(Text);
  for (size_t i = 0; i < out.size(); ++i) {
    // The start and the end of the text count as word limits; testing them first also keeps the
    // index from leaving the string.
    const bool wordStarts = i == 0 || out[i - 1] == ' ';
    const bool wordEnds = i + 1 == out.size() || out[i + 1] == ' ';
    if (out[i] == Model && wordStarts && wordEnds) out[i] = Copy;
  }
  return out;
}

// Appends the copies directly to the table, behind the model that the caller has just added, so
// they stay within the model's window. A name that matches no series adds nothing.
void AddSeriesCopies(std::vector<WindowText>& Table, const WindowText& Model) {
  for (const Series& s : kSeries) {
    const std::string_view name = Model.Component;
    // The size test must come before the index: a name equal to the prefix has no character after
    // it to compare.
    if (!name.starts_with(s.Prefix) || name.size() == s.Prefix.size() || name[s.Prefix.size()] != s.Model) continue;
    for (char c : s.Copies) {
      WindowText copy = Model;
      // Only this one character of the name changes; whatever follows it, such as Load or Info, is
      // kept.
      copy.Component[s.Prefix.size()] = c;
      // std::get throws if the value is a picture, so this function may be called for text rows
      // only.
      copy.English = WithWordReplaced(std::get<std::string>(Model.English), s.Model, c);
      copy.Russian = WithWordReplaced(std::get<std::string>(Model.Russian), s.Model, c);
      Table.push_back(std::move(copy));
    }
  }
}

// Both spans refer to the constant arrays above; a window without pictures has an empty second
// span.
struct WindowRows {
  TextWindow Window;
  std::span<const TextRow> Texts;
  std::span<const PictureRow> Pictures;
};

// In the order of TextWindow, so that each window's texts lie together.
const WindowRows kWindowRows[] = {
    {TextWindow::AboutForm, kAboutRows, {}},
    {TextWindow::ReadmeForm, kReadmeRows, {}},
    {TextWindow::DiskForm, kDiskFormRows, {}},
    {TextWindow::MainForm, kMainFormRows, kPictureRows},
};

// Flattens the rows window by window. The seven mnuFloppyA rows gain three copies each, and
// mnuEMM1 and mnuXMM1 six each, so the table has 21 + 12 = 33 rows more than the arrays.
std::vector<WindowText> BuildTable() {
  std::vector<WindowText> table;
  for (const WindowRows& w : kWindowRows) {
    for (const TextRow& r : w.Texts) {
      // A separate object, not a reference to the element in the table: adding copies can
      // reallocate the vector, which would leave such a reference dangling while it is still being
      // read.
      const WindowText model{w.Window, r.Component, r.Property, std::string(r.English), std::string(r.Russian)};
      table.push_back(model);
      AddSeriesCopies(table, model);
    }
    // Pictures come after the texts of the same window, so the order by window still holds.
    for (const PictureRow& r : w.Pictures) table.push_back({w.Window, r.Component, r.Property, r.English, r.Russian});
  }
  return table;
}

const std::vector<WindowText>& Table() {
  // A function-local static is built once, at the first call, even if several threads arrive
  // together.
  static const std::vector<WindowText> table = BuildTable();
  return table;
}

}  // namespace

std::string_view WindowName(TextWindow Window) {
  // The enumerator's value is the index, so the names must keep the order of TextWindow, and a new
  // window needs an entry here as well as in kWindowRows.
  static constexpr std::string_view kNames[] = {"AboutForm", "ReadmeForm", "DiskForm", "MainForm"};
  return kNames[static_cast<size_t>(Window)];
}

// Includes the generated copies, each right behind its model.
std::span<const WindowText> AllWindowTexts() { return Table(); }

// Both searches compare only the Window field and need the table sorted by it; rows out of order
// would make them miss some. A window without rows gives two equal bounds and so an empty span.
std::span<const WindowText> WindowTextsOf(TextWindow Window) {
  // Two bounds rather than equal_range, whose subrange clang 15 cannot use with this library.
  const auto first = std::ranges::lower_bound(Table(), Window, {}, &WindowText::Window);
  // The first row of a later window, or the table's end, which makes it the exclusive end of the
  // span.
  const auto last = std::ranges::upper_bound(Table(), Window, {}, &WindowText::Window);
  return {first, last};
}

// Searches the window's rows one after another and returns null when none has both the component
// and the property. If two rows had the same pair, the first would win. Generated names such as
// mnuXMM5 are found like written ones.
const WindowText* FindWindowText(TextWindow Window, std::string_view Component, TextProperty Property) {
  const auto texts = WindowTextsOf(Window);
  const auto it = std::ranges::find_if(
      texts, [&](const WindowText& t) { return t.Component == Component && t.Property == Property; });
  // The span is a local, but its elements belong to the static table, so the address stays valid
  // after the return.
  return it == texts.end() ? nullptr : &*it;
}
