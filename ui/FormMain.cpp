// The main window's creation from the settings, its texts, and its shutdown.

#include "ui/FormMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "devices/Keyboard.h"
#include "devices/Keyboard_Artwork.h"
#include "lumo/LumoCanvas2D.h"
#include "platform/qt/QtMessageBox.h"
#include "platform/qt/QtWindowTarget.h"
#include "settings/Common_WindowTexts.h"
#include "ui/FormMain_Images.h"
#include "ui/FormMain_Internal.h"
#include "ui/FormMain_PaintBox.h"

using namespace formmain;

TMainForm* MainForm = nullptr;

namespace {

constexpr int kClientWidth = 528, kClientHeight = 384;
constexpr int kTopPanelHeight = 29;
// The keyboard picture's panel never moves. It lies at the left edge of the client area: placed
// as designed, 104 pixels further left, it would show only part of the keyboard.
constexpr QRect kUnderKeysPanel(0, 210, 520, 180);
constexpr int kKeyboardImageWidth = 512, kKeyboardImageHeight = 174;

QWidget* BlackPanel(QWidget* Parent) {
  auto* w = new QWidget(Parent);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, Qt::black);
  w->setPalette(p);
  w->setAutoFillBackground(true);
  return w;
}

QToolButton* RunButton(QWidget* Parent, const char* Name, int Left, int Width) {
  auto* b = new QToolButton(Parent);
  b->setObjectName(Name);
  b->setAutoRaise(true);
  b->setIconSize(QSize(kStartStopWidth, kStartStopHeight));
  b->setGeometry(Left, 2, Width, kTopPanelHeight - 4);
  return b;
}

}  // namespace

TMainForm::TMainForm(QWidget* Parent) : QMainWindow(Parent) {
  MainForm = this;
  setObjectName("MainForm");
  setWindowTitle(kProgramTitle);
  ownBoxes_ = std::make_unique<platform::QtMessageBoxes>(this);
  messageBoxes_ = ownBoxes_.get();
  BuildLayout();
  BuildMenu();
  placedSize_ = size();
  PlaceWindow(menuBar()->fontMetrics().height() + 6);
  texts_ = std::make_unique<WindowTexts>([this](bool English) { ApplyTexts(English); });
  ApplyTexts(TextsInEnglish());
  FormCreate();
}

TMainForm::~TMainForm() {
  FormDestroy();
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::BuildLayout() {
  auto* client = new QWidget(this);
  setCentralWidget(client);
  auto* column = new QVBoxLayout(client);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  MainTopPanel = new QWidget(client);
  MainTopPanel->setObjectName("MainTopPanel");
  MainTopPanel->setFixedHeight(kTopPanelHeight);
  btnStart = RunButton(MainTopPanel, "btnStart", 2, 80);
  btnPause = RunButton(MainTopPanel, "btnPause", 84, 79);
  btnPause->setCheckable(true);
  btnStop = RunButton(MainTopPanel, "btnStop", 165, 77);
  connect(btnStart, &QToolButton::clicked, this, [this] { Guarded([this] { btnStartClick(); }); });
  connect(btnPause, &QToolButton::clicked, this, [this] { Guarded([this] { btnPauseClick(); }); });
  connect(btnStop, &QToolButton::clicked, this, [this] { Guarded([this] { btnStopClick(); }); });

  int left = 252;
  for (int pair = 0; pair < 2; ++pair) {
    const char letters[3] = {kDriveLetters[2 * pair], kDriveLetters[2 * pair + 1], 0};
    auto* picture = new TPaintBox(MainTopPanel, -1, kDriveLettersWidth, kFloppyHeight);
    picture->setObjectName(pair == 0 ? "ABImage" : "CDImage");
    picture->OnPaint = [pixmap = DriveLettersPicture(letters)](TPaintBox& box, QPainter& p) {
      p.fillRect(box.rect(), box.palette().color(QPalette::Button));
      p.drawPixmap(0, 0, pixmap);
    };
    picture->move(left, (kTopPanelHeight - kFloppyHeight) / 2);
    (pair == 0 ? ABImage : CDImage) = picture;
    left += kDriveLettersWidth + 2;
    for (int n = 2 * pair; n < 2 * pair + 2; ++n) {
      auto* drive = new TPaintBox(MainTopPanel, n, kFloppyWidth, kFloppyHeight);
      drive->setObjectName(QString("Drive") + kDriveLetters[n]);
      drive->setCursor(Qt::PointingHandCursor);
      drive->OnPaint = [this](TPaintBox& box, QPainter& p) { Guarded([&] { DriveAPaint(box, p); }); };
      drive->OnMouseDown = [this](TPaintBox& box, QMouseEvent& e) { Guarded([&] { DriveAMouseDown(box, e); }); };
      drive->OnDblClick = [this](TPaintBox& box, QMouseEvent& e) { Guarded([&] { DriveADblClick(box, e); }); };
      drive->move(left, (kTopPanelHeight - kFloppyHeight) / 2);
      Drives[n] = drive;
      left += kFloppyWidth + 4;
    }
    left += 10;
  }
  column->addWidget(MainTopPanel);

  MainCenterPanel = BlackPanel(client);
  MainCenterPanel->setObjectName("MainCenterPanel");
  KorvetScreen = new platform::QtWindowTarget(MainCenterPanel);
  KorvetScreen->setObjectName("KorvetScreen");
  column->addWidget(MainCenterPanel, 1);
  ConnectScreenMouse();

  UnderKeysPanel = new QWidget(client);
  UnderKeysPanel->setObjectName("UnderKeysPanel");
  UnderKeysPanel->setGeometry(kUnderKeysPanel);
  UnderKeysPanel->setAutoFillBackground(true);
  KeysPanel = new QWidget(UnderKeysPanel);
  KeysPanel->setObjectName("KeysPanel");
  KeysPanel->setGeometry(0, 0, kUnderKeysPanel.width(), kUnderKeysPanel.height());
  KeyboardImage = new platform::QtWindowTarget(KeysPanel);
  KeyboardImage->setObjectName("KeyboardImage");
  KeyboardImage->setGeometry(0, (KeysPanel->height() - kKeyboardImageHeight) / 2, kKeyboardImageWidth,
                             kKeyboardImageHeight);
  KeysPanelResize();
  for (QWidget* w : {KeysPanel, static_cast<QWidget*>(KeyboardImage)}) w->installEventFilter(this);
  UnderKeysPanel->raise();

  for (QTimer* t : {&KeysTimer, &ResetTimer, &ResizeTimer}) t->setTimerType(Qt::PreciseTimer);
  KeysTimer.setInterval(5);
  ResetTimer.setInterval(100);
  ResizeTimer.setInterval(1);
  ResizeTimer.setSingleShot(true);
  connect(&KeysTimer, &QTimer::timeout, this, [this] { Guarded([this] { KeysTimerTimer(); }); });
  connect(&ResetTimer, &QTimer::timeout, this, [this] { Guarded([this] { ResetTimerTimer(); }); });
  connect(&ResizeTimer, &QTimer::timeout, this, [this] { Guarded([this] { ResizeTimerTimer(); }); });
}

// The designed client area below the menu bar, centred on the screen: once with the menu
// bar's height estimated from its font, and again when the window is first shown and the menu
// bar knows its height, unless the window has been given another size or state meanwhile.
// Wider when the menu bar needs it, so that every top menu shows (the Russian texts are longer).
void TMainForm::PlaceWindow(int MenuHeight) {
  const QSize designed(std::max(kClientWidth, menuBar()->sizeHint().width()), kClientHeight + MenuHeight);
  const bool asPlaced = size() == placedSize_ && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
  setMinimumSize(designed);
  if (!asPlaced) return;
  resize(designed);
  placedSize_ = designed;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TMainForm::FormCreate() {
  MouseCaptureArmed = false;
  flags_ = std::make_unique<tFlags>();
  Flags = flags_.get();
  Flags->LoadSettings();

  FKeyboardModel = std::make_unique<tKorvetKeyboard>();
  std::unique_ptr<platform::DibBitmap> up = DrawKeyboardPicture(*FKeyboardModel, false);
  std::unique_ptr<platform::DibBitmap> down = DrawKeyboardPicture(*FKeyboardModel, true);
  FKeyboardModel->SetPictures(up, down);
  KeyboardImagePaint();

  Computer = std::make_unique<tComputer_I8080_Korvet>(*this);
  Computer->SelectCpuType(Flags->CPUKind);
  Flags->CPUKind = Computer->CPUKind;
  Computer->SelectMachineKind(Flags->ROMIndex);
  Flags->ROMIndex = Computer->GetMachineKind();
  // A settings file may pair a machine with a processor it cannot take.
  FitCpuToMachine();
  Computer->OnStateChange = [this](tComputer_I8080_Korvet&) { Guarded([this] { MachineChanged(); }); };
  ConnectApplicationHooks();

  for (uint8_t n = 0; n < 4; ++n) {
    if (!Flags->DiskImage[n].empty()) Computer->LoadDisk(n, Flags->DiskImage[n]);
    if (Computer->IsDiskLoaded(n)) Computer->SetDriveClosed(n, Flags->DriveClosed[n]);
  }
  for (uint8_t n = 0; n < 4; ++n) mnuFloppy[n].Close->setChecked(Computer->GetDriveClosed(n));

  ApplyStoredOptions();
  KeepPaused = true;
  InMenuLoop = false;
  DebugStepping = false;
  ApplyMachineOptions();
  UpdateControls();
  KeysTimer.start();
}

void TMainForm::FormShow() { UpdateControls(); }

void TMainForm::showEvent(QShowEvent* Event) {
  if (!placed_) {
    placed_ = true;
    PlaceWindow(menuBar()->sizeHint().height());
  }
  QMainWindow::showEvent(Event);
  Guarded([this] { FormShow(); });
}

void TMainForm::mnuExitClick() { close(); }

// The window may close while a run is in progress, from inside the run loop's message
// processing: it stops the machine and hides now, and the shutdown with its questions follows
// once the run loop has returned.
void TMainForm::closeEvent(QCloseEvent* Event) {
  Guarded([this] { FormCloseQuery(); });
  Event->accept();
  if (closeRequested_) return;
  closeRequested_ = true;
  if (!inRunLoop_) QTimer::singleShot(0, this, [this] { Shutdown(); });
}

void TMainForm::FormCloseQuery() {
  if (Computer) Computer->Stop();
}

void TMainForm::Shutdown() {
  Guarded([this] { FormDestroy(); });
  if (OnShutdownDone) OnShutdownDone();
}

void TMainForm::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  // No timer may fire inside the questions below against a computer half gone.
  for (QTimer* t : {&KeysTimer, &ResetTimer, &ResizeTimer}) t->stop();
  ReleaseMouseCapture();
  if (Computer)
    for (uint8_t n = 0; n < 4; ++n) Flags->DiskImage[n] = Computer->GetDiskFileName(n);
  if (Flags) Flags->SaveSettings();
  Computer.reset();  // asks about every changed disk image
  FKeyboardModel.reset();
  if (Flags == flags_.get()) Flags = nullptr;
  flags_.reset();
  ScreenCanvas.reset();
}

void TMainForm::ApplyTexts(bool English) {
  for (const WindowText& t : WindowTextsOf(TextWindow::MainForm)) {
    if (t.Property != TextProperty::Caption) continue;
    if (auto* item = findChild<QAction*>(QString::fromStdString(t.Component)))
      item->setText(Q(std::get<std::string>(t.In(English))));
  }
  for (QToolButton* b : {btnPause, btnStop}) {
    const WindowText* t = FindWindowText(TextWindow::MainForm, b->objectName().toStdString(), TextProperty::Picture);
    b->setIcon(StartStopIcon(std::get<StartStopPicture>(t->In(English))));
  }
  ApplyStartPicture(English);
  // The window grows to show every top menu of the language now chosen.
  const int menus = menuBar()->sizeHint().width();
  if (menus > minimumWidth()) setMinimumWidth(menus);
  if (menus > width()) resize(menus, height());
}

// The Start command's caption and picture for the run state the controls show, in whatever
// language the texts are in.
void TMainForm::ApplyStartPicture(bool English) {
  const bool running = btnStartTag == 1;
  mnuStart->setText(Q(running ? txtReset : txtStart));
  const TextProperty which = running ? TextProperty::RunningPicture : TextProperty::Picture;
  btnStart->setIcon(StartStopIcon(std::get<StartStopPicture>(FindWindowText(TextWindow::MainForm, "btnStart", which)->In(English))));
}

void TMainForm::ShowMessage(const std::string& Text) {
  messageBoxes_->Show(Text, kProgramTitle, platform::MessageIcon::None);
}

// Without waiting, the run loop calls this once at the end of every frame.
void TMainForm::ProcessMessages(bool Wait) {
  if (!Wait) {
    ++frameNumber_;
    ApplyKeyEvents();
  }
  QCoreApplication::processEvents(Wait ? QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents
                                       : QEventLoop::AllEvents);
}
