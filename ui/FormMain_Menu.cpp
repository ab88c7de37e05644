// The main menu: its tree with each item's Tag, the options taken from the settings at
// start-up, and UpdateControls, which derives every check mark, enabled and visible state
// from the computer and the settings.

#include <QAction>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QKeySequence>
#include <QMenuBar>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "devices/PortIO.h"
#include "devices/TIMER_I8253.h"
#include "machines/EmuKorvetData.h"
#include "machines/EmuKorvet_PC.h"
#include "ui/FormAbout.h"
#include "ui/FormMain.h"
#include "ui/FormMain_Internal.h"
#include "ui/FormMain_PaintBox.h"
#include "ui/FormReadme.h"
#include "ui/FormWhatsNew.h"

using namespace formmain;

namespace {

// Percentages that each become an item of the speed submenu. The number is at once the Tag, the
// caption ("150%") and part of the object name ("mnuSpeed150"), and ApplyStoredOptions looks for
// the stored speed among these Tags. Zero must stay out of the list, because that Tag belongs to
// the automatic speed.
constexpr int kSpeedTags[] = {25, 50, 75, 100, 150, 200, 250, 300, 350, 400, 450, 500, 600, 700, 800, 900, 1000};
// Indexed directly with Flags->SoundQuality to give SlicesPerFrame, so that setting has to be
// brought into 0 to 2 before the lookup. Both places that read the table do this first.
constexpr uint16_t kSlicesOfQuality[] = {147, 441, 882};

// Items the original drew in a fixed-pitch font of their own, which lines up the blanks of
// the machine items' captions.
constexpr const char* kFixedPitchItems[] = {
    "mnuStart", "mnuStop", "mnuPause", "mnuDebugWindow", "mnuSaveState", "mnuLoadState", "mnuExit",
    "mnuComputer", "mnuPCXT", "mnuPCAT", "mnuPoisk1", "mnuKorvet20", "mnuKorvet11", "mnuKontur20",
    "mnuSpectrum48K", "mnuMSX1", "mnuCPUZ80", "mnuCPUI8080", "mnuCPUI86", "mnuCPUI286", "mnuFloppyMenu",
    "mnuKeyboardMenu", "mnuKeyDownWithDig5", "mnuHideKeyboard", "mnuGZUPage4", "mnuGZUPage1", "mnuSoundMenu",
    "mnuSoundNone", "mnuSoundSpeaker", "mnuSoundWave", "mnuUninstallSpeakerDriver", "mnuHelpMenu", "mnuWhatsNew",
    "mnuReadme", "mnuAboutProgram"};

// A file of the ROM folder that the pattern poisk1.* matches.
bool PoiskRomPresent() {
  // With an error code the iterator does not throw when the folder cannot be opened: it starts out
  // equal to the end, the loop body is skipped and the answer is false.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(RomsFolder(), ec)) {
    const std::string name = entry.path().filename().string();
    // The comparison is case-sensitive, and a folder whose name begins this way does not count.
    if (name.starts_with("poisk1.") && entry.is_regular_file(ec)) return true;
  }
  return false;
}

// The PC/AT and the PC/386 have the high memory area and XMS memory.
bool IsAtKind(uint8_t Kind) { return Kind == 6 || Kind == 8; }

}  // namespace

// Creates a submenu under a menu bar or another menu. Parent must be one of these two, since
// whatever is not a QMenuBar is cast to QMenu unchecked. The name goes to the menu's action too,
// which lets BuildMenu find menu heads such as "mnuComputer" with findChild<QAction*>.
QMenu* TMainForm::AddMenu(QWidget* Parent, const char* Name) {
  auto* menu = new QMenu(Parent);
  menu->setObjectName(Name);
  menu->menuAction()->setObjectName(Name);
  if (auto* bar = qobject_cast<QMenuBar*>(Parent))
    bar->addMenu(menu);
  else
    static_cast<QMenu*>(Parent)->addMenu(menu);
  return menu;
}

// Designed is the fixed caption of an item; with a null pointer the item starts with an empty one.
// The action belongs to Menu, and its Tag is kept in the action's data, where the shared handlers
// read it back through their Sender.
QAction* TMainForm::AddItem(QMenu* Menu, const char* Name, int Tag, const char* Designed) {
  QAction* item = Menu->addAction(Designed ? QString::fromUtf8(Designed) : QString());
  item->setObjectName(Name);
  item->setData(Tag);
  return item;
}

// Connects to triggered, which Qt emits when an item is chosen but not when setChecked is called.
// That is what lets UpdateControls set check marks freely without starting the commands behind
// them. The handler runs inside RunMenuCommand, and with the form as context the connection ends
// when the form is destroyed.
void TMainForm::Bind(QAction* Item, Command Handler) {
  connect(Item, &QAction::triggered, this, [this, Handler] { RunMenuCommand([this, Handler] { (this->*Handler)(); }); });
}

// The overload for handlers shared by several items: it passes the chosen item along, so that the
// handler can read the Tag or compare the pointer.
void TMainForm::Bind(QAction* Item, ItemCommand Handler) {
  connect(Item, &QAction::triggered, this,
          [this, Item, Handler] { RunMenuCommand([this, Item, Handler] { (this->*Handler)(Item); }); });
}

// Builds the tree in a fixed order: items first, then which of them can be checked, then the
// initial marks and hidden items, then the commands and last the fonts. The later steps search for
// the items or walk the submenus, so an item added after them would miss its check mark, command
// or font.
void TMainForm::BuildMenu() {
  QMenuBar* bar = menuBar();
  mnuEmulationMenu = AddMenu(bar, "mnuEmulationMenu");
  QMenu* m = mnuEmulationMenu;
  Bind(mnuStart = AddItem(m, "mnuStart"), &TMainForm::btnStartClick);
  Bind(mnuStop = AddItem(m, "mnuStop"), &TMainForm::btnStopClick);
  m->addSeparator();
  Bind(mnuPause = AddItem(m, "mnuPause"), &TMainForm::btnPauseClick);
  m->addSeparator();
  mnuDebugWindow = AddItem(m, "mnuDebugWindow");
  Bind(mnuSyncEmu = AddItem(m, "mnuSyncEmu"), &TMainForm::mnuSyncEmuClick);
  m->addSeparator();
  Bind(mnuSaveState = AddItem(m, "mnuSaveState"), &TMainForm::mnuSaveStateClick);
  mnuSaveState->setShortcut(Qt::Key_F11);
  Bind(mnuLoadState = AddItem(m, "mnuLoadState"), &TMainForm::mnuLoadStateClick);
  mnuLoadState->setShortcut(Qt::Key_F12);
  m->addSeparator();
  Bind(mnuExit = AddItem(m, "mnuExit"), &TMainForm::mnuExitClick);

  mnuComputer = m = AddMenu(bar, "mnuComputer");
  // Each entry holds the address of the member to fill, so one loop creates the item and stores
  // it. The Tag is the machine kind handed to SelectMachineKind; the order of the entries is the
  // order in the menu and is unrelated to the numbers.
  for (auto [item, name, tag] : {std::tuple{&mnuPCXT, "mnuPCXT", 5}, {&mnuPCAT, "mnuPCAT", 6}, {&mnuPC386, "mnuPC386", 8},
                                 {&mnuPoisk1, "mnuPoisk1", 7}, {&mnuKorvet20, "mnuKorvet20", 0},
                                 {&mnuKorvet11, "mnuKorvet11", 1}, {&mnuKontur20, "mnuKontur20", 2},
                                 {&mnuSpectrum48K, "mnuSpectrum48K", 4}, {&mnuMSX1, "mnuMSX1", 3}})
    *item = AddItem(m, name, tag);
  m->addSeparator();
  // The Tag is the processor kind that SelectCpuType takes and that UpdateControls compares with
  // Computer->CPUKind. FitCpuToMachine relies on this numbering: 0 and 1 are the 8-bit models, 2
  // and above the x86 ones.
  for (auto [item, name, tag, designed] :
       {std::tuple{&mnuCPUZ80, "mnuCPUZ80", 1, "CPU Z80"}, {&mnuCPUI8080, "mnuCPUI8080", 0, "CPU i8080"},
        {&mnuCPUI86, "mnuCPUI86", 2, "CPU i8086"}, {&mnuCPUI286, "mnuCPUI286", 3, "CPU i286 (RM) / FPU 287XL"},
        {&mnuCPUI386, "mnuCPUI386", 4, "CPU i386 (RM) / FPU 387"}})
    *item = AddItem(m, name, tag, designed);
  m->addSeparator();
  mnuEMM = AddMenu(m, "mnuEMM");
  mnuEMM->setTitle("Expanded Memory (EMS)");
  // The Tag equals the array index and is the EMS size in megabytes, with 0 for none;
  // UpdateControls ticks by index on that assumption.
  for (int n = 0; n < 8; ++n) mnuEMMItems[n] = AddItem(mnuEMM, ("mnuEMM" + std::to_string(n)).c_str(), n);
  mnuXMM = AddMenu(m, "mnuXMM");
  mnuXMM->setTitle("Extended Memory (XMS)");
  // In this submenu the index is the Tag plus one: index 0 has Tag -1 (neither HMA nor XMS), index
  // 1 has Tag 0 (HMA alone), and index 4, for example, has Tag 3 for three megabytes. mnuXMMClick
  // decodes the Tags and UpdateControls computes the index, so the three places must change
  // together.
  mnuXMMItems[0] = AddItem(mnuXMM, "mnuXMM0", -1);
  mnuXMMItems[1] = AddItem(mnuXMM, "mnuHMA", 0);
  for (int n = 1; n < 8; ++n) mnuXMMItems[n + 1] = AddItem(mnuXMM, ("mnuXMM" + std::to_string(n)).c_str(), n);
  mnuMouseSupport = AddItem(m, "mnuMouseSupport");
  mnuCaptureMouse = AddItem(m, "mnuCaptureMouse");
  m->addSeparator();
  mnuCPUOverlocking = AddMenu(m, "mnuCPUOverlocking");
  // Tag 0 means automatic speed and is also the value to which ApplyStoredOptions resets an
  // unknown setting.
  mnuAutoEmu = AddItem(mnuCPUOverlocking, "mnuAutoEmu", 0);
  for (int tag : kSpeedTags)
    AddItem(mnuCPUOverlocking, ("mnuSpeed" + std::to_string(tag)).c_str(), tag, (std::to_string(tag) + "%").c_str());

  mnuFloppyMenu = AddMenu(bar, "mnuFloppyMenu");
  for (uint8_t n = 0; n < 4; ++n) {
    if (n == 2) mnuFloppyMenu->addSeparator();
    // The object names are put together from the drive letter, while the Tag of the drive's items
    // is its index 0 to 3.
    const std::string prefix = std::string("mnuFloppy") + kDriveLetters[n];
    DriveItems& d = mnuFloppy[n];
    d.Menu = AddMenu(mnuFloppyMenu, prefix.c_str());
    d.Load = AddItem(d.Menu, (prefix + "Load").c_str(), n);
    d.Save = AddItem(d.Menu, (prefix + "Save").c_str(), n);
    d.Unload = AddItem(d.Menu, (prefix + "Unload").c_str(), n);
    d.Menu->addSeparator();
    d.Info = AddItem(d.Menu, (prefix + "Info").c_str(), n);
    d.Files = AddItem(d.Menu, (prefix + "Files").c_str(), n);
    d.Close = AddItem(d.Menu, (prefix + "Close").c_str(), n);
  }

  mnuKeyboardMenu = m = AddMenu(bar, "mnuKeyboardMenu");
  mnuKeyDownWithDig5 = AddItem(m, "mnuKeyDownWithDig5");
  mnuXTKeyboard = AddItem(m, "mnuXTKeyboard");
  m->addSeparator();
  mnuHideKeyboard = AddItem(m, "mnuHideKeyboard");

  mnuVideo = m = AddMenu(bar, "mnuVideo");
  mnuGZUPage4 = AddItem(m, "mnuGZUPage4", 4);
  mnuGZUPage1 = AddItem(m, "mnuGZUPage1", 1);
  // The CGA item and its two options share Tag 1. Choosing any of the three therefore selects
  // video kind 1 in mnuCGAClick, which tells them apart by the sender.
  mnuCGA = AddItem(m, "mnuCGA", 1, "CGA (Color Graphic Adapter)");
  mnuVIDComposite = AddItem(m, "mnuVIDComposite", 1, "+ Composite 160x200x16");
  mnuVIDTandy = AddItem(m, "mnuVIDTandy", 1);
  mnuEGA = AddItem(m, "mnuEGA", 2, "EGA (Enchanced Graphic Adapter)");
  mnuVGA = AddItem(m, "mnuVGA", 3, "EGA/VGA (Video Graphics Array)");
  m->addSeparator();
  mnuHalftoneScreen = AddItem(m, "mnuHalftoneScreen");
  mnuOpenGLRender = AddItem(m, "mnuOpenGLRender");

  mnuSoundMenu = m = AddMenu(bar, "mnuSoundMenu");
  mnuSoundNone = AddItem(m, "mnuSoundNone");
  mnuSoundSpeaker = AddItem(m, "mnuSoundSpeaker", 0, "PC Speaker");
  mnuSoundWave = AddItem(m, "mnuSoundWave", 0, "Wave Out");
  m->addSeparator();
  mnuUninstallSpeakerDriver = AddItem(m, "mnuUninstallSpeakerDriver");
  m->addSeparator();
  mnuSoundQ0 = AddItem(m, "mnuSoundQ0", 0);
  mnuSoundQ1 = AddItem(m, "mnuSoundQ1", 1);
  mnuSoundQ2 = AddItem(m, "mnuSoundQ2", 2);

  mnuSettings = m = AddMenu(bar, "mnuSettings");
  mnuEnglish = AddItem(m, "mnuEnglish");
  mnuRussian = AddItem(m, "mnuRussian");

  mnuHelpMenu = m = AddMenu(bar, "mnuHelpMenu");
  mnuWhatsNew = AddItem(m, "mnuWhatsNew");
  m->addSeparator();
  mnuReadme = AddItem(m, "mnuReadme", 0, "!!!README!!!");
  m->addSeparator();
  mnuAboutProgram = AddItem(m, "mnuAboutProgram");

  // Every item shows a check mark but the plain commands.
  for (QAction* item : findChildren<QAction*>())
    if (!item->menu() && !item->isSeparator()) item->setCheckable(true);
  // These commands were made checkable by the loop above and are taken out again here. An item
  // that acts once and has no state to show belongs in this list, or Qt will toggle a mark on it
  // at each click.
  for (QAction* command : {mnuStart, mnuStop, mnuSaveState, mnuLoadState, mnuExit, mnuUninstallSpeakerDriver,
                           mnuWhatsNew, mnuReadme, mnuAboutProgram})
    command->setCheckable(false);
  // Close is not in this list, so unlike the other items of a drive it keeps its check mark.
  for (const DriveItems& d : mnuFloppy)
    for (QAction* command : {d.Load, d.Save, d.Unload, d.Info, d.Files}) command->setCheckable(false);
  // The loop above passed over the heads of submenus. These two get a mark because UpdateControls
  // ticks the head when the machine has such memory.
  for (QMenu* sub : {mnuEMM, mnuXMM}) sub->menuAction()->setCheckable(true);
  // setChecked has no effect on an action that is not checkable, so the initial marks have to come
  // after the loop that makes the items checkable.
  mnuSyncEmu->setChecked(true);
  mnuXTKeyboard->setChecked(true);
  // Hidden as designed, and never shown; nothing is installed on this host for the speaker, so
  // there is no driver to uninstall either.
  for (QAction* hidden :
       {mnuDebugWindow, mnuPoisk1, mnuSpectrum48K, mnuMSX1, mnuHideKeyboard, mnuEGA, mnuUninstallSpeakerDriver})
    hidden->setVisible(false);
  for (DriveItems& d : mnuFloppy) d.Info->setVisible(false);

  // Needs the finished tree: it reads the item members and walks the speed submenu, so items must
  // exist by now to be connected.
  BindCommands();

  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The result of findChild is used without a test, so each name in kFixedPitchItems must be the
  // object name of an item or menu created above. Renaming an item means changing the list as
  // well.
  for (const char* name : kFixedPitchItems) findChild<QAction*>(name)->setFont(fixed);
  for (const DriveItems& d : mnuFloppy)
    for (QAction* item : {d.Menu->menuAction(), d.Load, d.Save, d.Unload, d.Info, d.Files, d.Close})
      item->setFont(fixed);
}

// Menu commands and their toolbar buttons share one handler; an item's Tag carries its value.
void TMainForm::BindCommands() {
  for (QAction* machine : {mnuPCXT, mnuPCAT, mnuPC386, mnuPoisk1, mnuKorvet20, mnuKorvet11, mnuKontur20, mnuSpectrum48K,
                           mnuMSX1})
    Bind(machine, &TMainForm::mnuKorvet20Click);
  for (QAction* cpu : {mnuCPUZ80, mnuCPUI8080, mnuCPUI86, mnuCPUI286, mnuCPUI386}) Bind(cpu, &TMainForm::mnuCPUI8080Click);
  // Takes the submenu's whole list of actions, which includes mnuAutoEmu with its Tag 0, so a
  // speed added to kSpeedTags is connected without further change.
  for (QAction* speed : mnuCPUOverlocking->actions()) Bind(speed, &TMainForm::mnuCPUOverlockClick);
  for (QAction* size : mnuEMMItems) Bind(size, &TMainForm::mnuEMMClick);
  for (QAction* size : mnuXMMItems) Bind(size, &TMainForm::mnuXMMClick);
  Bind(mnuMouseSupport, &TMainForm::mnuMouseSupportClick);
  Bind(mnuCaptureMouse, &TMainForm::mnuCaptureMouseClick);
  for (QAction* pages : {mnuGZUPage4, mnuGZUPage1}) Bind(pages, &TMainForm::mnuGZUPage4Click);
  for (QAction* video : {mnuCGA, mnuVIDComposite, mnuVIDTandy, mnuEGA, mnuVGA}) Bind(video, &TMainForm::mnuCGAClick);
  Bind(mnuHalftoneScreen, &TMainForm::mnuHalftoneScreenClick);
  Bind(mnuOpenGLRender, &TMainForm::mnuOpenGLRenderClick);
  Bind(mnuSoundNone, &TMainForm::mnuSoundNoneClick);
  Bind(mnuSoundSpeaker, &TMainForm::mnuSoundSpeakerClick);
  Bind(mnuSoundWave, &TMainForm::mnuSoundWaveClick);
  Bind(mnuUninstallSpeakerDriver, &TMainForm::mnuUninstallSpeakerDriverClick);
  for (QAction* quality : {mnuSoundQ0, mnuSoundQ1, mnuSoundQ2}) Bind(quality, &TMainForm::mnuSoundQ0Click);
  Bind(mnuEnglish, &TMainForm::mnuEnglishClick);
  Bind(mnuRussian, &TMainForm::mnuRussianClick);
  Bind(mnuKeyDownWithDig5, &TMainForm::mnuKeyDownWithDig5Click);
  Bind(mnuHideKeyboard, &TMainForm::mnuHideKeyboardClick);
  // Ticked as designed and without a command: it stays ticked when chosen.
  connect(mnuXTKeyboard, &QAction::triggered, this, [this] { mnuXTKeyboard->setChecked(true); });
  for (const DriveItems& d : mnuFloppy) {
    Bind(d.Load, &TMainForm::mnuFloppyALoadClick);
    Bind(d.Save, &TMainForm::mnuFloppyASaveClick);
    Bind(d.Unload, &TMainForm::mnuFloppyAUnloadClick);
    Bind(d.Info, &TMainForm::mnuFloppyAInfoClick);
    Bind(d.Files, &TMainForm::mnuFloppyAFilesClick);
    Bind(d.Close, &TMainForm::mnuFloppyACloseClick);
  }
  Bind(mnuWhatsNew, &TMainForm::mnuWhatsNewClick);
  Bind(mnuReadme, &TMainForm::mnuReadmeClick);
  Bind(mnuAboutProgram, &TMainForm::mnuAboutProgramClick);
}

// Returns null when there is no computer yet or it has no timer. Callers have to test the result
// and treat null as silence.
tTimer_i8254_SoundChannel* TMainForm::SoundChannel() const {
  return Computer && Computer->GetTimer() ? Computer->GetTimer()->GetSoundChannel() : nullptr;
}

// The start-up steps that take the stored options into the menus, the run loop and the sound
// channel.
void TMainForm::ApplyStoredOptions() {
  // Speed: a value no item carries becomes the automatic speed.
  QAction* speed = mnuAutoEmu;
  // Clears the marks and looks for the item that carries the stored speed. A stored 150 selects
  // "150%"; a stored 110 matches nothing, so speed stays at mnuAutoEmu.
  for (QAction* item : mnuCPUOverlocking->actions()) {
    item->setChecked(false);
    if (item->data().toInt() == Flags->Overclocking) speed = item;
  }
  // Writes the fallback into the settings too, so that the setting and the ticked item agree.
  if (speed == mnuAutoEmu) Flags->Overclocking = 0;
  speed->setChecked(true);

  // Has to come before the table lookup below: a stored 3 would index past the end of
  // kSlicesOfQuality.
  if (Flags->SoundQuality > 2) Flags->SoundQuality = 0;
  for (QAction* q : {mnuSoundQ0, mnuSoundQ1, mnuSoundQ2}) q->setChecked(q->data().toInt() == Flags->SoundQuality);
  SlicesPerFrame = kSlicesOfQuality[Flags->SoundQuality];

  // A machine item that cannot be offered keeps a negative Tag for the rest of the run.
  const std::pair<QAction*, bool> machines[] = {
      {mnuPoisk1, PoiskRomPresent()}, {mnuPCXT, true}, {mnuPCAT, true}, {mnuPC386, true}};
  // The sign of the Tag is the lasting record of a missing ROM: 7 becomes -7. UpdateControls
  // recomputes the enabled state each time and would otherwise switch the item on again; it tests
  // for a Tag above zero. std::abs keeps a repeated pass from turning the number positive.
  for (auto [item, enabled] : machines) {
    item->setEnabled(enabled);
    if (!enabled) item->setData(-std::abs(item->data().toInt()));
  }

  mnuKeyDownWithDig5->setChecked(Flags->KeyDownEx);
  Flags->ShowFullscreenKeyboard = !Flags->ShowFullscreenKeyboard;
  mnuHideKeyboardClick();

  ApplyStoredSoundDevice();
}

// Chooses in two stages. First comes the best device at hand, the speaker before wave output and
// silence last; then a valid stored device replaces that choice. The marks set here belong to the
// first stage, while UpdateControls derives them from the channel's DeviceKind.
void TMainForm::ApplyStoredSoundDevice() {
  using Channel = tTimer_i8254_SoundChannel;
  Channel* sound = SoundChannel();
  if (sound == nullptr) {
    mnuSoundSpeaker->setEnabled(false);
    mnuSoundWave->setEnabled(false);
    mnuSoundNone->setChecked(true);
    return;
  }
  mnuSoundSpeaker->setEnabled(sound->SpeakerAvailable);
  mnuSoundWave->setEnabled(sound->WaveOutAvailable);
  if (mnuSoundSpeaker->isEnabled()) {
    sound->SelectDevice(Channel::kDeviceSpeaker);
    mnuSoundSpeaker->setChecked(true);
  } else if (mnuSoundWave->isEnabled()) {
    sound->SelectDevice(Channel::kDeviceWaveOut);
    mnuSoundWave->setChecked(true);
  } else {
    mnuSoundNone->setChecked(true);
  }
  // A stored value outside 0 to 2, such as -1, keeps the device found above. The cast is made only
  // after the range test, because -1 as uint8_t would be 255.
  if (Flags->Device >= 0 && Flags->Device <= 2 && sound->DeviceKind != uint8_t(Flags->Device))
    sound->SelectDevice(uint8_t(Flags->Device));
}

// Computer and its Machine must exist; there is no test here.
uint8_t TMainForm::MachineVideoKind() const { return Computer->Machine->GetVideoKind(); }

// Null when the current machine object is not a tMemory_PCXT or a class derived from it.
tMemory_PCXT* TMainForm::PcMachine() const { return dynamic_cast<tMemory_PCXT*>(Computer->Machine.get()); }

// Asks for both the machine kind and the class of the object. The kind alone does not prove the
// class, and an object of the PC class may be in place while another kind is selected; in either
// case the result is null.
tMemory_PCXT* TMainForm::PcOptionsMachine() const {
  return IsPcMachineKind(Computer->GetMachineKind()) ? PcMachine() : nullptr;
}

// Hands the stored video kind and the stored memory and mouse options to the machine. The video
// kind is set without asking whether a run is on, whereas ApplyPcOptions does nothing during one.
void TMainForm::ApplyMachineOptions() {
  Computer->Machine->SetVideoKind(uint8_t(Flags->VideoKind));
  ApplyPcOptions();
}

// Copies the stored options into a PC machine that is not running. This is where options chosen
// during a run, and held in the settings until then, reach the machine.
void TMainForm::ApplyPcOptions() {
  tMemory_PCXT* pc = PcOptionsMachine();
  if (!pc || MachineRuns()) return;
  pc->SetEmsSize(Flags->EMMSize);
  pc->SetXmsSize(Flags->XMMSize);
  pc->MouseSupport = Flags->MouseSupport;
  // On the other PC kinds the machine's HmaSupport is left as it is.
  if (IsAtKind(Computer->GetMachineKind())) pc->HmaSupport = Flags->HMASupport;
}

// Brings the menu into line with the present state and can be called at any time after a change.
// It also undoes the toggle Qt makes on a clicked item, which is why handlers call it even when
// they refused the command.
void TMainForm::UpdateControls() {
  // Must stay ahead of the calls below, which use Computer without testing it.
  if (destroyed_) return;
  const bool running = MachineRuns();
  const uint8_t kind = Computer->GetMachineKind();
  tTimer_i8254_SoundChannel* sound = SoundChannel();

  for (QAction* q : {mnuSoundQ0, mnuSoundQ1, mnuSoundQ2}) {
    q->setChecked(q->data().toInt() == Flags->SoundQuality);
    q->setEnabled(!running);
  }
  mnuEnglish->setChecked(Flags->EnglishLang);
  mnuRussian->setChecked(!Flags->EnglishLang);

  // The memory and mouse options are those of the PC machine itself.
  const tMemory_PCXT* pc = PcOptionsMachine();
  // The XMS submenu, which also holds the high memory area, is shown just for machine kinds 6 and
  // 8; the EMS submenu appears for any PC machine.
  const bool withHma = pc && IsAtKind(kind);
  mnuEMM->menuAction()->setVisible(pc);
  if (pc) {
    mnuEMM->menuAction()->setChecked(pc->EmsMegabytes > 0);
    for (int n = 0; n < 8; ++n) mnuEMMItems[n]->setChecked(n == pc->EmsMegabytes);
  }
  mnuEMM->menuAction()->setEnabled(!running);
  mnuXMM->menuAction()->setVisible(withHma);
  if (withHma) {
    mnuXMM->menuAction()->setChecked(pc->HmaSupport || pc->XmsMegabytes > 0);
    mnuXMM->menuAction()->setEnabled(!running);
    // Turns the machine's state into an index of mnuXMMItems. Three megabytes give 3 + 1 = 4, the
    // item with Tag 3; no XMS gives 1 with the high memory area and 0 without it.
    const int ticked = pc->XmsMegabytes > 0 ? pc->XmsMegabytes + 1 : pc->HmaSupport ? 1 : 0;
    for (int n = 0; n < 9; ++n) mnuXMMItems[n]->setChecked(n == ticked);
  }
  mnuMouseSupport->setVisible(pc);
  if (pc) mnuMouseSupport->setChecked(pc->MouseSupport);
  mnuMouseSupport->setEnabled(!running);
  mnuCaptureMouse->setVisible(pc);
  if (pc) mnuCaptureMouse->setChecked(Flags->MouseCapture);
  // Reads the mark set a few lines above, so it has to follow them: the mouse can be captured only
  // when mouse support is ticked.
  mnuCaptureMouse->setEnabled(mnuMouseSupport->isChecked());

  mnuOpenGLRender->setChecked(Flags->OpenGLRender);
  for (QAction* item : {mnuOpenGLRender, mnuCPUOverlocking->menuAction(), mnuCPUZ80, mnuCPUI8080, mnuCPUI86,
                        mnuCPUI286, mnuCPUI386, mnuCGA, mnuVGA})
    item->setEnabled(!running);
  // The composite and Tandy options apply to video kind 1, the CGA, and are greyed out for the
  // others.
  for (QAction* option : {mnuVIDComposite, mnuVIDTandy}) option->setEnabled(!running && MachineVideoKind() == 1);
  for (QAction* cpu : {mnuCPUZ80, mnuCPUI8080, mnuCPUI86, mnuCPUI286, mnuCPUI386})
    cpu->setChecked(cpu->data().toInt() == Computer->CPUKind);

  for (uint8_t n = 0; n < 4; ++n) {
    // Load and Close are not among the items switched below and stay available for an empty drive.
    const bool loaded = Computer->IsDiskLoaded(n);
    // An empty drive has nothing to save, unload or manage.
    for (QAction* item : {mnuFloppy[n].Info, mnuFloppy[n].Save, mnuFloppy[n].Unload, mnuFloppy[n].Files})
      item->setEnabled(loaded);
    Drives[n]->setToolTip(loaded ? Q(Computer->GetDiskFileName(n)) : QString());
  }
  // Saving and loading a state are offered during a run, the opposite of the options above, which
  // are locked then.
  mnuSaveState->setEnabled(running);
  mnuLoadState->setEnabled(running);

  const std::pair<QAction*, int> machines[] = {{mnuKorvet20, 0}, {mnuKorvet11, 1}, {mnuKontur20, 2}, {mnuPCXT, 5},
                                               {mnuPCAT, 6},     {mnuPC386, 8},    {mnuPoisk1, 7}};
  for (auto [item, number] : machines) {
    item->setChecked(kind == number);
    // Kinds 0 to 2 pass without a look at the Tag, because mnuKorvet20 has Tag 0 and would fail
    // the test for a positive one. For the rest a negative Tag, such as -7 for a Poisk without its
    // ROM, keeps the item disabled.
    item->setEnabled(!running && (number <= 2 || item->data().toInt() > 0));
  }
  for (QAction* pages : {mnuGZUPage4, mnuGZUPage1}) {
    pages->setChecked(pages->data().toInt() == Flags->GZUPagesCount);
    pages->setEnabled(!running);
    pages->setVisible(kind < 3);
  }
  mnuCGA->setChecked(MachineVideoKind() == 1);
  mnuVGA->setChecked(MachineVideoKind() == 3);
  // Kinds from 5 up are the PC machines. mnuEGA is left out and so stays hidden as BuildMenu set
  // it.
  for (QAction* video : {mnuCGA, mnuVGA, mnuVIDComposite, mnuVIDTandy}) video->setVisible(kind >= 5);
  // Bit 0 of VideoKindFlags is the composite option and bit 1 the Tandy option, as mnuCGAClick
  // packs them.
  mnuVIDComposite->setChecked(Flags->VideoKindFlags & 1);
  mnuVIDTandy->setChecked(Flags->VideoKindFlags & 2);
  mnuKeyDownWithDig5->setVisible(kind < 3);
  mnuXTKeyboard->setVisible(kind >= 5);
  mnuWhatsNew->setVisible(!Flags->EnglishLang);

  // While btnStopTag is not zero, the run controls and the sound and halftone items below keep
  // their last state.
  if (btnStopTag == 0) {
    UpdateRunControls();
    mnuDebugWindow->setChecked(DebugStepping);
    mnuSoundNone->setEnabled(!running);
    // Enabled even when the speaker is not available, since choosing it leads to
    // mnuSoundSpeakerClick, which tries to obtain the device and reports why it cannot. The
    // caption set next shows the difference.
    mnuSoundSpeaker->setEnabled(!running);
    mnuSoundSpeaker->setText(sound && sound->SpeakerAvailable ? "PC Speaker" : Q(txtSpeakerInstallItem));
    mnuSoundWave->setEnabled(!running && sound && sound->WaveOutAvailable);
    // The host without sound output says so here, once, rather than at every start.
    mnuSoundWave->setText(!sound || sound->WaveOutAvailable ? "Wave Out" : Q(txtNoSoundOutput));
    // A computer without a sound channel is shown as silent.
    const uint8_t device = sound ? sound->DeviceKind : tTimer_i8254_SoundChannel::kDeviceSilent;
    mnuSoundNone->setChecked(device == tTimer_i8254_SoundChannel::kDeviceSilent);
    const bool speaker = device == tTimer_i8254_SoundChannel::kDeviceSpeaker;
    // Compares the old mark with the new state, so it must run before the mark is set on the next
    // line. The driver is thereby queried when the speaker choice changes and not at each refresh.
    if (mnuSoundSpeaker->isChecked() != speaker) mnuUninstallSpeakerDriver->setEnabled(IsSpeakerDriverInstalled());
    mnuSoundSpeaker->setChecked(speaker);
    mnuSoundWave->setChecked(device == tTimer_i8254_SoundChannel::kDeviceWaveOut);
    mnuHalftoneScreen->setChecked(Flags->HalftoneScreen);
  }
  // Synchronisation can be switched only with a fixed speed chosen.
  mnuSyncEmu->setEnabled(!mnuAutoEmu->isChecked());
}

// Tells what the menu shows; UpdateControls sets this mark and the Tandy one from VideoKindFlags.
bool TMainForm::CompositeChecked() const { return mnuVIDComposite->isChecked(); }
bool TMainForm::TandyChecked() const { return mnuVIDTandy->isChecked(); }

// --- Option commands ---------------------------------------------------------------------------
// Qt has toggled a checkable item before its command runs; every command sets the check marks
// it owns itself, mostly through UpdateControls.

// The processor a machine kind is chosen with.
QAction* TMainForm::MachineCpuItem(uint8_t Kind) const {
  // The result is an item and not a number, so that mnuKorvet20Click can pass it on as if the user
  // had chosen it. Callers that want the processor kind take the item's Tag.
  switch (Kind) {
    case 0: case 1: case 2: return mnuCPUI8080;
    case 3: case 4: return mnuCPUZ80;
    case 5: case 7: return mnuCPUI86;
    case 6: return mnuCPUI286;
    default: return mnuCPUI386;
  }
}

// The Korvet family takes the 8080 or the Z80, the MSX and the Spectrum only the Z80, the PC
// machines any of the x86 models.
void TMainForm::FitCpuToMachine() {
  // A processor that fits is kept, even when it is not the machine's usual one: kind 6 with
  // processor 4 passes because 4 >= 2. Kind 3 with processor 0 fails, since it needs exactly 1,
  // and gets the Z80.
  const uint8_t kind = Computer->GetMachineKind(), cpu = Computer->CPUKind;
  const bool fits = kind <= 2 ? cpu <= 1 : kind <= 4 ? cpu == 1 : cpu >= 2;
  if (fits) return;
  Computer->SelectCpuType(uint8_t(MachineCpuItem(kind)->data().toInt()));
  // The setting takes the value read back from the computer, not the one asked for.
  Flags->CPUKind = Computer->CPUKind;
}

void TMainForm::mnuKorvet20Click(QAction* Sender) {
  // The refused click has already toggled the item's mark; UpdateControls puts it back.
  if (MachineRuns()) return UpdateControls();
  QCoreApplication::processEvents();
  // The absolute value recovers the machine kind from a Tag that ApplyStoredOptions made negative.
  Computer->SelectMachineKind(uint8_t(std::abs(Sender->data().toInt())));
  Flags->ROMIndex = Computer->GetMachineKind();
  // Unlike FitCpuToMachine this always asks for the machine's usual processor, so one chosen
  // earlier is replaced. It relies on ROMIndex having just been read back from the computer.
  mnuCPUI8080Click(MachineCpuItem(Flags->ROMIndex));
  // A PC machine made or kept for another kind shows and runs with the stored options.
  ApplyPcOptions();
  // Kinds 5 and 7 start with CGA, 6 and 8 with VGA, whatever was selected before. Since the sender
  // is mnuCGA itself, the stored composite and Tandy options are not flipped but are given to the
  // machine again.
  if (Flags->ROMIndex >= 5) mnuCGAClick(Flags->ROMIndex == 5 || Flags->ROMIndex == 7 ? mnuCGA : mnuVGA);
  MainCenterPanelResize();
  QCoreApplication::processEvents();
  UpdateControls();
}

void TMainForm::mnuCPUI8080Click(QAction* Sender) {
  const uint8_t kind = uint8_t(Sender->data().toInt());
  // During a run, or when the processor is already the chosen one, nothing is selected. The
  // refresh below still has to run, because a click on the ticked item has cleared its mark.
  if (!MachineRuns() && kind != Computer->CPUKind) {
    Computer->SelectCpuType(kind);
    Flags->CPUKind = Computer->CPUKind;
  }
  UpdateControls();
}

void TMainForm::mnuCPUOverlockClick(QAction* Sender) {
  Flags->Overclocking = Sender->data().toInt();
  // Sets the marks itself because UpdateControls does not touch the speed items. A second click on
  // the ticked speed, which Qt has just unticked, ticks it again.
  for (QAction* item : mnuCPUOverlocking->actions()) item->setChecked(item == Sender);
}

// The memory and mouse options are the PC machine's own, and the settings keep what it took. A
// run keeps the options it started with: one chosen meanwhile waits in the settings for the
// next run, which gives it to the machine.
void TMainForm::mnuEMMClick(QAction* Sender) {
  if (tMemory_PCXT* pc = PcOptionsMachine()) {
    Flags->EMMSize = uint8_t(std::clamp(Sender->data().toInt(), 0, 7));
    if (!MachineRuns()) {
      pc->SetEmsSize(Flags->EMMSize);
      // Reads back the size the machine accepted, which may differ from the one requested, so that
      // the settings match it.
      Flags->EMMSize = pc->EmsMegabytes;
    }
  }
  UpdateControls();
}

// "(none)" turns off both XMS and the high memory area, "HMA only" gives the high memory area
// without XMS.
void TMainForm::mnuXMMClick(QAction* Sender) {
  tMemory_PCXT* pc = PcOptionsMachine();
  if (pc && IsAtKind(Computer->GetMachineKind())) {
    const int tag = Sender->data().toInt();
    // Tag -1 gives no HMA and, after clamping, 0 megabytes; Tag 0 gives HMA with 0 megabytes; Tag
    // 3 gives HMA with 3. XMS is thus never chosen here without the high memory area.
    Flags->HMASupport = tag >= 0;
    Flags->XMMSize = uint8_t(std::clamp(tag, 0, 7));
    if (!MachineRuns()) {
      pc->HmaSupport = Flags->HMASupport;
      pc->SetXmsSize(Flags->XMMSize);
      Flags->XMMSize = pc->XmsMegabytes;
    }
  }
  UpdateControls();
}

void TMainForm::mnuMouseSupportClick() {
  if (tMemory_PCXT* pc = PcOptionsMachine()) {
    // During a run the setting alone is flipped. Otherwise the machine's own option is flipped and
    // copied, so the settings follow the machine even if the two differed before.
    if (MachineRuns()) {
      Flags->MouseSupport = !Flags->MouseSupport;
    } else {
      pc->MouseSupport = !pc->MouseSupport;
      Flags->MouseSupport = pc->MouseSupport;
    }
  }
  UpdateControls();
}

void TMainForm::mnuCaptureMouseClick() {
  Flags->MouseCapture = !Flags->MouseCapture;
  UpdateControls();
}

void TMainForm::mnuGZUPage4Click(QAction* Sender) {
  // Goes into the settings alone; the machine is not told here.
  Flags->GZUPagesCount = uint8_t(Sender->data().toInt());
  UpdateControls();
}

// The video kind is the one the machine took; only the CGA has the composite and Tandy options.
void TMainForm::mnuCGAClick(QAction* Sender) {
  if (Computer && Computer->Machine) {
    tMemory_Korvet64Kb& machine = *Computer->Machine;
    machine.SetVideoKind(uint8_t(Sender->data().toInt()));
    // The kind is read back because the machine may not take the one requested, and the options
    // below depend on the kind really in use.
    Flags->VideoKind = machine.GetVideoKind();
    if (Flags->VideoKind == 1) {
      // The option clicked changes; the other keeps its state.
      bool composite = Flags->VideoKindFlags & 1, tandy = Flags->VideoKindFlags & 2;
      // With the composite option on (flags 1), a click on Tandy flips that bit alone and gives 1
      // + 2 = 3; a second click returns to 1. A click on mnuCGA flips neither.
      if (Sender == mnuVIDComposite) composite = !composite;
      if (Sender == mnuVIDTandy) tandy = !tandy;
      Flags->VideoKindFlags = (composite ? 1 : 0) + (tandy ? 2 : 0);
      machine.SetVideoOptions(composite, tandy);
    }
  }
  UpdateControls();
}

void TMainForm::mnuHalftoneScreenClick() {
  Flags->HalftoneScreen = !Flags->HalftoneScreen;
  mnuHalftoneScreen->setChecked(Flags->HalftoneScreen);
  // Takes effect at once, also during a run: the machine gets the new value first and the repaint
  // then shows it.
  Computer->Machine->SetHalftone(Flags->HalftoneScreen);
  KorvetScreenPaint();
}

void TMainForm::mnuOpenGLRenderClick() {
  Flags->OpenGLRender = !Flags->OpenGLRender;
  mnuOpenGLRender->setChecked(Flags->OpenGLRender);
  UpdateControls();
}

void TMainForm::SelectSoundDevice(uint8_t Kind) {
  tTimer_i8254_SoundChannel* sound = SoundChannel();
  // A device already in use is not selected again, and without a sound channel the call does
  // nothing.
  if (sound && sound->DeviceKind != Kind) sound->SelectDevice(Kind);
}

uint8_t TMainForm::SoundDeviceKind() const {
  const tTimer_i8254_SoundChannel* sound = SoundChannel();
  return sound ? sound->DeviceKind : tTimer_i8254_SoundChannel::kDeviceSilent;
}

void TMainForm::mnuSoundNoneClick() {
  SelectSoundDevice(tTimer_i8254_SoundChannel::kDeviceSilent);
  Flags->Device = 0;
  UpdateControls();
}

void TMainForm::mnuSoundWaveClick() {
  SelectSoundDevice(tTimer_i8254_SoundChannel::kDeviceWaveOut);
  // Stores the device in use after the attempt, not the one requested, so a selection that failed
  // is not remembered as wave output.
  Flags->Device = int8_t(SoundDeviceKind());
  UpdateControls();
}

// The host speaker needs the host's PC-speaker device, open for writing. There is nothing to
// install: when the device cannot be had, one message says why (no such device, or no write
// access to it), and the choice falls back to no sound.
void TMainForm::mnuSoundSpeakerClick() {
  constexpr uint8_t kSpeaker = tTimer_i8254_SoundChannel::kDeviceSpeaker;
  // First simply tries the speaker. InstallSpeakerDriver is called if that did not work, and its
  // success leads to a second try; its failure sets the flags that pick the message.
  SelectSoundDevice(kSpeaker);
  if (SoundDeviceKind() != kSpeaker) {
    bool noDevice = false, noAccess = false;
    if (InstallSpeakerDriver(ProgramDir, noDevice, noAccess))
      SelectSoundDevice(kSpeaker);  // the device became usable since the machine was made
    else
      ShowMessage(noDevice ? txtNoSpeakerDevice : txtNoSpeakerAccess);
  }
  // Read after both attempts, so the setting holds whatever device the channel ended up with.
  Flags->Device = int8_t(SoundDeviceKind());
  UpdateControls();
}

void TMainForm::mnuUninstallSpeakerDriverClick() {
  if (!AskYesNo(txtAskUninstallSpeakerDriver)) return;
  // Moves the sound away from the speaker before the driver is uninstalled, and stores silence as
  // the chosen device.
  mnuSoundNoneClick();
  ShowMessage(UninstallSpeakerDriver() ? txtDriverUninstalled : txtDriverUninstallError);
  // Availability is determined anew, because UpdateControls chooses the speaker item's caption by
  // it.
  if (tTimer_i8254_SoundChannel* sound = SoundChannel()) sound->SpeakerAvailable = ActivateSpeakerDriver();
  // Needed here because UpdateControls refreshes this item just when the speaker mark changes, and
  // mnuSoundNoneClick may already have cleared that mark.
  mnuUninstallSpeakerDriver->setEnabled(IsSpeakerDriverInstalled());
  UpdateControls();
}

void TMainForm::mnuSoundQ0Click(QAction* Sender) {
  // The clamp keeps the index of kSlicesOfQuality valid. The marks and SlicesPerFrame are updated
  // here directly, without a call to UpdateControls.
  Flags->SoundQuality = uint8_t(std::clamp(Sender->data().toInt(), 0, 2));
  for (QAction* q : {mnuSoundQ0, mnuSoundQ1, mnuSoundQ2}) q->setChecked(q->data().toInt() == Flags->SoundQuality);
  SlicesPerFrame = kSlicesOfQuality[Flags->SoundQuality];
}

void TMainForm::mnuEnglishClick() {
  Flags->EnglishLang = true;
  SetEnglishTexts();
  // Comes after the texts are set, because UpdateControls writes the captions of the sound items
  // itself and would otherwise be overwritten. It also hides the What's New item in English, by
  // the flag set above.
  UpdateControls();
  QCoreApplication::processEvents();
}

void TMainForm::mnuRussianClick() {
  Flags->EnglishLang = false;
  SetRussianTexts();
  UpdateControls();
  QCoreApplication::processEvents();
}

void TMainForm::mnuKeyDownWithDig5Click() {
  Flags->KeyDownEx = !Flags->KeyDownEx;
  // The mark is set from the setting and not the other way round, so Qt's own toggle cannot make
  // the two drift apart.
  mnuKeyDownWithDig5->setChecked(Flags->KeyDownEx);
}

// --- Help --------------------------------------------------------------------------------------

void TMainForm::mnuWhatsNewClick() {
  // The object lives until the handler returns and so spans exec(), which comes back when the
  // dialog is closed. It must remain a named local; a temporary would end at once.
  DialogPause pause(*this);
  if (WhatsNewForm) WhatsNewForm->exec();
}

void TMainForm::mnuReadmeClick() {
  DialogPause pause(*this);
  if (!ReadmeForm) return;
  // The page is picked at each opening, so a language changed since the last time is respected;
  // the user can still turn to the other page.
  ReadmeForm->PageControl1->setCurrentWidget(Flags->EnglishLang ? ReadmeForm->TabSheet1 : ReadmeForm->TabSheet2);
  ReadmeForm->exec();
}

void TMainForm::mnuAboutProgramClick() {
  DialogPause pause(*this);
  // A form that was not created makes the command do nothing.
  if (AboutForm) AboutForm->exec();
}
