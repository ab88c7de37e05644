// Run control: start (a reset while running), pause, stop, the state-file commands, the three
// timers, the window caption, and the pause while a menu is open.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QToolButton>

#include <cstdio>

#include "devices/Keyboard.h"
#include "devices/TIMER_I8253.h"
#include "machines/EmuKorvet_PC.h"
#include "settings/Common_WindowTexts.h"
#include "ui/FormMain.h"
#include "ui/FormMain_Internal.h"

using namespace formmain;

namespace {

// The caption names a text mode by its columns and rows, a graphics mode by its pixels.
CaptionVideoMode CaptionModeOf(const tVideoMode& Mode) {
  const bool graphics = Mode.Graphics != 0;
  return {graphics, Mode.ModeId, graphics ? Mode.Width : Mode.Columns, graphics ? Mode.Height : Mode.Rows,
          Mode.BitsPerPixel};
}

}  // namespace

std::string MainCaption(bool Running, bool Paused, int32_t FramesPerSecond, int32_t Clock,
                        const std::optional<CaptionVideoMode>& Mode, bool SoundOn) {
  const std::string title = kProgramTitle;
  if (!Running) return title;
  if (Paused) return title + " (" + txtPaused + ")";
  char mhz[32];
  std::snprintf(mhz, sizeof mhz, "%.2f", Clock * 0.000001);
  std::string caption = title + " (FPS=" + std::to_string(FramesPerSecond) + ", CPU=" + mhz + " Mhz";
  if (Mode) {
    char number[3];
    std::snprintf(number, sizeof number, "%02X", Mode->Number);
    caption += std::string(Mode->Graphics ? ", GRAPH " : ", TEXT ") + number + "=" + std::to_string(Mode->Width) +
               "x" + std::to_string(Mode->Height) + "x" + std::to_string(1u << Mode->BitsPerPixel);
  }
  return caption + (SoundOn ? ", SOUND=On)" : ", SOUND=Off)");
}

TMainForm::DialogPause::DialogPause(TMainForm& Form) : form_(Form) {
  if (Form.MachineRuns() && !Form.MachinePaused()) {
    Form.Computer->Pause();
    paused_ = true;
  }
}

TMainForm::DialogPause::~DialogPause() {
  if (paused_ && form_.Computer) form_.Computer->Resume();
}

void TMainForm::btnStartClick() {
  KeepPaused = true;
  if (!MachineRuns()) {
    SetScreenCanvas(Flags->OpenGLRender ? 2 : 1);
    btnStopTag = 0;
  } else {
    btnStopTag = 1;
    Computer->Stop();
  }
  ResetTimer.start();
}

void TMainForm::ResetTimerTimer() {
  if (!Computer || MachineRuns()) return;
  ResetTimer.stop();
  btnStopTag = 0;
  Computer->Machine->SetHalftone(Flags->HalftoneScreen);
  inRunLoop_ = true;
  Computer->RunLoop(ScreenCanvas.get(), Flags->ROMIndex, Flags->GZUPagesCount == 1);
  inRunLoop_ = false;
  // A close during the run waited for the run loop to return.
  if (closeRequested_) Shutdown();
}

void TMainForm::btnPauseClick() {
  KeepPaused = true;
  if (MachineRuns()) MachinePaused() ? Computer->Resume() : Computer->Pause();
  // Qt toggled the button and the item on the click: they show the run's state again.
  UpdateControls();
}

void TMainForm::btnStopClick() {
  KeepPaused = true;
  if (Computer) Computer->Stop();
}

void TMainForm::AskStateRequest(uint8_t Request, const std::string& Question, const std::string& Caption) {
  if (!MachineRuns()) return;
  KeepPaused = true;
  const bool wasPaused = MachinePaused();
  if (!wasPaused) Computer->Pause();
  if (AskYesNo(Question, Caption)) Computer->SetRequest(Request, true);
  if (!wasPaused && Computer) Computer->Resume();
}

void TMainForm::mnuSaveStateClick() {
  AskStateRequest(tComputer_I8080_Korvet::kSaveRequest, txtAskSaveState, txtSaveStateCaption);
}

void TMainForm::mnuLoadStateClick() {
  AskStateRequest(tComputer_I8080_Korvet::kLoadRequest, txtAskLoadState, txtLoadStateCaption);
}

void TMainForm::mnuSyncEmuClick() {
  Computer->SyncWithRealTime = !Computer->SyncWithRealTime;
  mnuSyncEmu->setChecked(Computer->SyncWithRealTime);
}

void TMainForm::MachineChanged() {
  if (destroyed_) return;
  // Keys that waited for a frame go to the model once frames no longer pass.
  ApplyKeyEvents();
  UpdateControls();
  if (!MachineRuns()) KorvetScreenPaint();
}

// The pause belongs to the menu loop as a whole: a submenu opening inside it changes nothing,
// so the loop's end resumes the machine whatever submenu the command came from.
void TMainForm::WMInitMenuPopup() {
  if (InMenuLoop) return;
  InMenuLoop = true;
  if (!Computer) return;
  KeepPaused = MachinePaused();
  if (!KeepPaused) Computer->Pause();
  ReleaseAllKeys();
}

void TMainForm::WMExitMenuLoop() {
  InMenuLoop = false;
  if (!KeepPaused && Computer) Computer->Resume();
}

// The menu loop has ended once no menu of the application is open any more.
void TMainForm::EndMenuLoopIfClosed() {
  if (InMenuLoop && QApplication::activePopupWidget() == nullptr) WMExitMenuLoop();
}

// Every menu of the window, the menu bar's overflow menu and its submenus among them, opens and
// closes through here.
bool TMainForm::AppHooks::MenuEvent(QObject* Watched, QEvent* Event) {
  const QEvent::Type type = Event->type();
  if ((type != QEvent::Show && type != QEvent::Hide) || !qobject_cast<QMenu*>(Watched)) return false;
  QObject* owner = Watched;
  while (owner != nullptr && owner != &form_) owner = owner->parent();
  if (owner == nullptr) return false;
  TMainForm& f = form_;
  if (type == QEvent::Show)
    Guarded([&f] { f.WMInitMenuPopup(); });
  else
    QMetaObject::invokeMethod(&f, [&f] { Guarded([&f] { f.EndMenuLoopIfClosed(); }); }, Qt::QueuedConnection);
  return false;
}

// Qt runs an item's command before the menu has gone: the command is queued, and sees the
// menu's end first, as the run-control rules expect.
void TMainForm::RunMenuCommand(std::function<void()> Run) {
  QMetaObject::invokeMethod(
      this,
      [this, Run = std::move(Run)] {
        Guarded([this] { EndMenuLoopIfClosed(); });
        if (!destroyed_) Guarded(Run);
      },
      Qt::QueuedConnection);
}

void TMainForm::KeysTimerTimer() {
  if (!Computer) return;
  MouseUpkeep();
  if (QGuiApplication::applicationState() != Qt::ApplicationActive || (KeysTimerTag & 1)) return;
  KeysTimerTag |= 1;
  Guarded([this] {
    ApplyCaption();
    ResynchronizeKeys();
  });
  KeysTimerTag &= ~1;
}

void TMainForm::ApplyCaption() {
  const tTimer_i8254_SoundChannel* sound = Computer->GetTimer() ? Computer->GetTimer()->GetSoundChannel() : nullptr;
  // Only the PC machines' video adapters have a mode to name; the other machines have none.
  std::optional<CaptionVideoMode> mode;
  if (const tMemory_PCXT* pc = PcMachine()) mode = CaptionModeOf(pc->Video->Mode);
  const QString caption = Q(MainCaption(MachineRuns(), MachinePaused(), Computer->FramesPerSecond, Computer->Clock,
                                        mode, sound && sound->Enable));
  if (caption != windowTitle()) setWindowTitle(caption);
}

// The run-control part of UpdateControls, left alone while a restart is pending.
void TMainForm::UpdateRunControls() {
  const bool running = MachineRuns(), paused = MachinePaused();
  if ((btnStartTag == 1) != running) {
    btnStartTag = running ? 1 : 0;
    ApplyStartPicture(TextsInEnglish());
  }
  // Down and ticked while the run is paused, but for the pause of an open menu itself.
  const bool shownPaused = paused && !(InMenuLoop && !KeepPaused);
  btnPause->setChecked(shownPaused);
  mnuPause->setChecked(shownPaused);
  btnPause->setEnabled(running && !DebugStepping);
  mnuPause->setEnabled(running && !DebugStepping);
  btnStop->setEnabled(running && (!paused || InMenuLoop) && !DebugStepping);
  mnuStop->setEnabled(btnStop->isEnabled());
  btnStart->setEnabled((!paused || InMenuLoop) && !DebugStepping);
  mnuStart->setEnabled(btnStart->isEnabled());
}
