#pragma once
// The main window: the screen of the emulated machine in its panel, the run-control buttons,
// the drive indicators, the keyboard picture and the main menu. It owns the settings, the
// keyboard model, the computer and the screen canvas, and is the computer's host. The run loop
// runs inside the start timer's handler, on this thread, and hands the window its messages
// once per emulated frame, so every handler here may run nested inside a run.
//
// Split by concern: FormMain.cpp (creation, texts, shutdown), FormMain_Run.cpp (run control,
// timers, caption, menu pause), FormMain_Screen.cpp (screen panel, canvas, mouse),
// FormMain_Menu.cpp (menu tree, its states and the option commands), FormMain_Keyboard.cpp
// (host keys and the keyboard picture), FormMain_Drives.cpp (drive indicators and commands,
// the write-back question).

#include <QMainWindow>
#include <QRect>
#include <QTimer>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "machines/EmuKorvet_Computer.h"
#include "platform/KeyCodes.h"
#include "settings/Common.h"

class QAction;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class QPainter;
class QToolButton;
class TLumoCanvas2D;
class tKorvetKeyboard;
class tMemory_PCXT;
class tTimer_i8254_SoundChannel;

namespace platform {
class MessageBoxes;
class QtWindowTarget;
}  // namespace platform

class TPaintBox;

// The PC video mode the caption names; the PC machines report it.
struct CaptionVideoMode {
  bool Graphics = false;
  uint8_t Number = 0;
  int32_t Width = 0, Height = 0;  // pixels in graphics modes, columns and rows in text modes
  uint8_t BitsPerPixel = 0;
};
// Where the screen panel lies in a centre panel of the given client size: the display size
// scaled to fit, centred.
QRect FitScreenPanel(int32_t DisplayWidth, int32_t DisplayHeight, int ClientWidth, int ClientHeight);

// Where the keyboard picture lies inside its paint box.
constexpr int32_t kKeyboardPictureX = 21, kKeyboardPictureY = 13;

// The window caption for a run state.
std::string MainCaption(bool Running, bool Paused, int32_t FramesPerSecond, int32_t Clock,
                        const std::optional<CaptionVideoMode>& Mode, bool SoundOn);

class TMainForm : public QMainWindow, public HostServices {
 public:
  // The create handler: settings, keyboard model, computer, drives, menus, the 5 ms timer.
  explicit TMainForm(QWidget* Parent = nullptr);
  // The destroy handler, unless the window's shutdown has run it already.
  ~TMainForm() override;

  // What the computer asks of its host.
  tKorvetKeyboard& KeyboardModel() override { return *FKeyboardModel; }
  bool CompositeChecked() const override;
  bool TandyChecked() const override;
  void MainCenterPanelResize() override;
  bool AskSaveDiskChanges(uint8_t Drive, tFDC& Controller) override;
  void ShowMessage(const std::string& Text) override;
  void ProcessMessages(bool Wait) override;
  void ShowBootText() override;

  // Run control; each is bound to its toolbar button and its menu item.
  void btnStartClick();
  void btnPauseClick();
  void btnStopClick();
  void mnuSaveStateClick();
  void mnuLoadStateClick();
  void mnuSyncEmuClick();
  void mnuExitClick();
  void ResetTimerTimer();
  void KeysTimerTimer();
  void MachineChanged();
  void WMInitMenuPopup();
  void WMExitMenuLoop();

  // Options (the sender is the item chosen; its Tag carries the value).
  void mnuKorvet20Click(QAction* Sender);
  void mnuCPUI8080Click(QAction* Sender);
  void mnuCPUOverlockClick(QAction* Sender);
  void mnuEMMClick(QAction* Sender);
  void mnuXMMClick(QAction* Sender);
  void mnuMouseSupportClick();
  void mnuCaptureMouseClick();
  void mnuGZUPage4Click(QAction* Sender);
  void mnuCGAClick(QAction* Sender);
  void mnuHalftoneScreenClick();
  void mnuOpenGLRenderClick();
  void mnuSoundNoneClick();
  void mnuSoundSpeakerClick();
  void mnuSoundWaveClick();
  void mnuUninstallSpeakerDriverClick();
  void mnuSoundQ0Click(QAction* Sender);
  void mnuEnglishClick();
  void mnuRussianClick();
  void mnuWhatsNewClick();
  void mnuReadmeClick();
  void mnuAboutProgramClick();

  // Keyboard.
  bool AppMessageHook(const QKeyEvent& Event);
  void FormKeyDown(uint16_t Key);
  void FormKeyUp(uint16_t Key);
  void AppDeactivate();
  void KeyboardImagePaint();
  void KeysPanelResize();
  void mnuKeyDownWithDig5Click();
  void mnuHideKeyboardClick();
  // Which host keys are down now, as the window's key events tell.
  platform::KeyStateTable HeldKeys;

  // Drives.
  void DriveAMouseDown(TPaintBox& Sender, const QMouseEvent& Event);
  void DriveADblClick(TPaintBox& Sender, const QMouseEvent& Event);
  void mnuFloppyALoadClick(QAction* Sender);
  void mnuFloppyASaveClick(QAction* Sender);
  void mnuFloppyAUnloadClick(QAction* Sender);
  void mnuFloppyACloseClick(QAction* Sender);
  void mnuFloppyAInfoClick(QAction* Sender);
  void mnuFloppyAFilesClick(QAction* Sender);

  // Screen panel and canvas.
  void SetScreenCanvas(uint8_t Kind);
  void KorvetScreenPaint();
  void FormResize();
  void ResizeTimerTimer();

  void UpdateControls();
  void FormShow();
  // The create handler's machine options: the stored video kind for any machine, and for the
  // PC/XT, PC/AT and PC/386 the stored EMS, XMS and mouse options (the high memory area only
  // for the AT kinds). The Poisk-1 takes none of them here.
  void ApplyMachineOptions();

  // The message boxes of ShowMessage and the information boxes; tests put a recorder here.
  void SetMessageBoxes(platform::MessageBoxes* Boxes) { messageBoxes_ = Boxes; }
  // Runs when the shutdown after a close has ended (the program ends its event loop there).
  std::function<void()> OnShutdownDone;
  // True once the destroy handler has run: the computer and the settings are gone.
  bool ShutDown() const { return destroyed_; }

  // Fields of the window.
  bool KeepPaused = true;
  bool InMenuLoop = false;
  bool DebugStepping = false;
  std::unique_ptr<tKorvetKeyboard> FKeyboardModel;
  std::unique_ptr<tComputer_I8080_Korvet> Computer;
  std::unique_ptr<TLumoCanvas2D> ScreenCanvas;
  bool MouseCaptureArmed = false;

  // Components. The Tag values of the designed buttons and timer live beside them.
  QWidget* MainTopPanel = nullptr;
  QToolButton* btnStart = nullptr;
  QToolButton* btnPause = nullptr;
  QToolButton* btnStop = nullptr;
  int btnStartTag = 0;  // 1 while the Start button shows its running picture
  int btnStopTag = 0;   // 1 while a restart is pending
  TPaintBox* ABImage = nullptr;
  TPaintBox* CDImage = nullptr;
  std::array<TPaintBox*, 4> Drives{};  // DriveA .. DriveD
  QWidget* MainCenterPanel = nullptr;
  platform::QtWindowTarget* KorvetScreen = nullptr;  // the screen panel and its drawing surface
  QWidget* UnderKeysPanel = nullptr;
  QWidget* KeysPanel = nullptr;
  platform::QtWindowTarget* KeyboardImage = nullptr;
  QTimer KeysTimer, ResetTimer, ResizeTimer;
  int KeysTimerTag = 0;  // bit 0: the tick's work runs; bits 1-3: keys pressed by the tick

  QMenu* mnuEmulationMenu = nullptr;
  QAction *mnuStart = nullptr, *mnuStop = nullptr, *mnuPause = nullptr, *mnuDebugWindow = nullptr,
          *mnuSyncEmu = nullptr, *mnuSaveState = nullptr, *mnuLoadState = nullptr, *mnuExit = nullptr;
  QMenu* mnuComputer = nullptr;
  QAction *mnuPCXT = nullptr, *mnuPCAT = nullptr, *mnuPC386 = nullptr, *mnuPoisk1 = nullptr,
          *mnuKorvet20 = nullptr, *mnuKorvet11 = nullptr, *mnuKontur20 = nullptr, *mnuSpectrum48K = nullptr,
          *mnuMSX1 = nullptr;
  QAction *mnuCPUZ80 = nullptr, *mnuCPUI8080 = nullptr, *mnuCPUI86 = nullptr, *mnuCPUI286 = nullptr,
          *mnuCPUI386 = nullptr;
  QMenu* mnuEMM = nullptr;
  std::array<QAction*, 8> mnuEMMItems{};  // mnuEMM0 .. mnuEMM7
  QMenu* mnuXMM = nullptr;
  std::array<QAction*, 9> mnuXMMItems{};  // mnuXMM0, mnuHMA, mnuXMM1 .. mnuXMM7
  QAction *mnuMouseSupport = nullptr, *mnuCaptureMouse = nullptr;
  QMenu* mnuCPUOverlocking = nullptr;
  QAction* mnuAutoEmu = nullptr;  // the first of the speed items
  QMenu* mnuFloppyMenu = nullptr;
  struct DriveItems {
    QMenu* Menu = nullptr;  // mnuFloppyA ..
    QAction *Load = nullptr, *Save = nullptr, *Unload = nullptr, *Info = nullptr, *Files = nullptr,
            *Close = nullptr;
  };
  std::array<DriveItems, 4> mnuFloppy{};
  QMenu* mnuKeyboardMenu = nullptr;
  QAction *mnuKeyDownWithDig5 = nullptr, *mnuXTKeyboard = nullptr, *mnuHideKeyboard = nullptr;
  QMenu* mnuVideo = nullptr;
  QAction *mnuGZUPage4 = nullptr, *mnuGZUPage1 = nullptr, *mnuCGA = nullptr, *mnuVIDComposite = nullptr,
          *mnuVIDTandy = nullptr, *mnuEGA = nullptr, *mnuVGA = nullptr, *mnuHalftoneScreen = nullptr,
          *mnuOpenGLRender = nullptr;
  QMenu* mnuSoundMenu = nullptr;
  QAction *mnuSoundNone = nullptr, *mnuSoundSpeaker = nullptr, *mnuSoundWave = nullptr,
          *mnuUninstallSpeakerDriver = nullptr, *mnuSoundQ0 = nullptr, *mnuSoundQ1 = nullptr, *mnuSoundQ2 = nullptr;
  QMenu* mnuSettings = nullptr;
  QAction *mnuEnglish = nullptr, *mnuRussian = nullptr;
  QMenu* mnuHelpMenu = nullptr;
  QAction *mnuWhatsNew = nullptr, *mnuReadme = nullptr, *mnuAboutProgram = nullptr;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // A command run by a menu item: after the menu's end has been seen, outside the menu.
  using Command = void (TMainForm::*)();
  using ItemCommand = void (TMainForm::*)(QAction* Sender);

  // The dialog pause rule: a running machine that is not paused is paused while a dialog is
  // open, and resumed afterwards only by the command that paused it.
  class DialogPause {
   public:
    explicit DialogPause(TMainForm& Form);
    ~DialogPause();
    DialogPause(const DialogPause&) = delete;
    DialogPause& operator=(const DialogPause&) = delete;

   private:
    TMainForm& form_;
    bool paused_ = false;
  };

  void FormCreate();
  void ApplyStoredOptions();
  QAction* MachineCpuItem(uint8_t Kind) const;
  void FitCpuToMachine();
  void ApplyStoredSoundDevice();
  void ConnectApplicationHooks();
  void FormCloseQuery();
  void FormDestroy();
  void Shutdown();
  void BuildLayout();
  void BuildMenu();
  void BindCommands();
  void PlaceWindow(int MenuHeight);
  void ApplyTexts(bool English);
  void ApplyStartPicture(bool English);
  void UpdateRunControls();
  void AskStateRequest(uint8_t Request, const std::string& Question, const std::string& Caption);
  void ReleaseAllKeys();
  tTimer_i8254_SoundChannel* SoundChannel() const;
  uint8_t MachineVideoKind() const;
  // The machine when it is of the PC family (the Poisk-1 among them), else none.
  tMemory_PCXT* PcMachine() const;
  // The PC/XT, PC/AT or PC/386, whose memory and mouse options the menus show; else none.
  tMemory_PCXT* PcOptionsMachine() const;
  // The stored memory and mouse options for the PC/XT, PC/AT or PC/386 while no run is in
  // progress.
  void ApplyPcOptions();
  void SelectSoundDevice(uint8_t Kind);
  uint8_t SoundDeviceKind() const;
  void ModelKey(uint16_t VK, bool Down);
  void ApplyKeyEvents();
  bool KeyChangedThisFrame(uint16_t VK) const;
  // The key changed in this frame or has a change queued.
  bool KeyWaiting(uint16_t VK) const;
  void ResynchronizeKeys();
  bool KeyboardImageEvent(QObject* Watched, QEvent* Event);
  bool MachineRuns() const { return Computer && Computer->Running; }
  bool MachinePaused() const { return Computer && Computer->Paused; }

  // Menu plumbing.
  QMenu* AddMenu(QWidget* Parent, const char* Name);
  QAction* AddItem(QMenu* Menu, const char* Name, int Tag = 0, const char* Designed = nullptr);
  void Bind(QAction* Item, Command Handler);
  void Bind(QAction* Item, ItemCommand Handler);
  void RunMenuCommand(std::function<void()> Run);
  void EndMenuLoopIfClosed();

  // Screen and mouse.
  void ConnectScreenMouse();
  bool ScreenMouseEvent(QObject* Watched, QEvent* Event);
  QPoint ToScreenPanel(QObject* Source, QPoint At) const;
  bool MouseReachesMachine() const;
  void PassMouseMove(QPoint At);
  void PassMouseButton(Qt::MouseButton Button, QPoint At, bool Pressed);
  bool GuestMouseDriver() const;
  bool CaptureConditions() const;
  void TakeCapture();
  void ReleaseMouseCapture();
  void ShowHostCursor(bool Show);
  void MouseUpkeep();
  void KorvetScreenDblClick();

  // Drives.
  void DriveAPaint(TPaintBox& Sender, QPainter& Painter);
  void UpdateDriveIndicator(uint8_t Drive);
  void ToggleLatch(uint8_t Drive);
  void LoadDrive(uint8_t Drive);
  std::string PickDiskFile(uint8_t Drive, bool Save, const std::string& Title);

  // The application's hooks: each key event of the window, seen once before any widget, and
  // the opening and closing of every menu of the window.
  class AppHooks : public QObject {
   public:
    explicit AppHooks(TMainForm& Form) : form_(Form) {}
    bool eventFilter(QObject* Watched, QEvent* Event) override;

   private:
    bool KeyEvent(QObject* Watched, QEvent* Event);
    bool MenuEvent(QObject* Watched, QEvent* Event);
    TMainForm& form_;
  };
  QWidget* KeyReceiver();
  AppHooks appHooks_{*this};

  void ApplyCaption();

  platform::MessageBoxes* messageBoxes_ = nullptr;
  std::unique_ptr<platform::MessageBoxes> ownBoxes_;
  std::unique_ptr<tFlags> flags_;
  std::unique_ptr<WindowTexts> texts_;
  bool placed_ = false;
  QSize placedSize_;
  bool inRunLoop_ = false;
  bool closeRequested_ = false;
  bool destroyed_ = false;
  bool holdsCapture_ = false;  // the screen panel holds the mouse grab
  // Key changes waiting for their frame, the frames ended so far, and per key the frame of
  // its last change (plus one; 0 for none).
  struct QueuedKey {
    uint16_t VK;
    bool Down;
  };
  std::deque<QueuedKey> keyQueue_;
  uint64_t frameNumber_ = 0;
  std::array<uint64_t, 256> keyChangedInFrame_{};
  bool cursorHidden_ = false;
};

// The one main window.
extern TMainForm* MainForm;
