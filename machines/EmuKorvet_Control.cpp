// The computer's control operations: run requests, the machine kind, the disk drives and the
// host mouse in the machine's own pixels.

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "machines/EmuKorvet_Computer.h"
#include "machines/EmuKorvet_PC.h"
#include "machines/EmuKorvet_Poisk1.h"
#include "machines/EmuKorvet_Z80Machines.h"
#include "settings/Common.h"

// Steers the computer from outside the run: pausing and resuming, swapping the machine, filling
// the drives and passing on the mouse. Run requests are flags set through SetRequest, which also
// cuts the current step run short. A change of kind goes from SelectMachineKind through
// FitMachineToKind to ReplaceMachine, which hands state from the old machine to the new before the
// old one ends. The disk calls reach the controller through Drive and do nothing when it gives
// null. Mouse positions are scaled and checked against the frame before the machine gets them.
void tComputer_I8080_Korvet::FireStateChange() {
  if (OnStateChange) OnStateChange(*this);
}

void tComputer_I8080_Korvet::Pause() {
  if (!Running || Paused) return;
  // Paused is the flag behind kPauseRequest, so this call is also what makes the guard above
  // refuse a second Pause. The resume flag is cleared next, so an earlier Resume does not linger
  // beside the new pause.
  SetRequest(kPauseRequest, true);
  SetRequest(kResumeRequest, false);
  if (tTimer_i8254_SoundChannel* sound = Machine->Timer->GetSoundChannel()) sound->SetSoundOn(false);
  FireStateChange();
}

void tComputer_I8080_Korvet::Resume() {
  if (!Running || !Paused) return;
  if (tTimer_i8254_SoundChannel* sound = Machine->Timer->GetSoundChannel()) sound->SetSoundOn(true);
  SetRequest(kPauseRequest, false);
  SetRequest(kResumeRequest, true);
  FireStateChange();
}

// Clearing a flag counts as a request too: RequestPending is set and the step run ended whatever
// Value is. An unknown Kind returns before either happens.
void tComputer_I8080_Korvet::SetRequest(uint8_t Kind, bool Value) {
  switch (Kind) {
    case kSaveRequest: SaveRequest = Value; break;
    case kLoadRequest: LoadRequest = Value; break;
    case kPauseRequest: Paused = Value; break;
    case kResumeRequest: ResumeRequest = Value; break;
    default: return;
  }
  RequestPending = true;
  EndStepRun();
}

bool tComputer_I8080_Korvet::GetRequest(uint8_t Kind) const {
  switch (Kind) {
    case kSaveRequest: return SaveRequest;
    case kLoadRequest: return LoadRequest;
    case kPauseRequest: return Paused;
    case kResumeRequest: return ResumeRequest;
    default: return false;
  }
}

bool IsPcMachineKind(uint8_t Kind) { return Kind == 5 || Kind == 6 || Kind == 8; }

// The MSX 1, the Spectrum 48K, the Poisk-1 and the PC machines have classes of their own;
// every other kind is a Korvet.
std::unique_ptr<tMemory_Korvet64Kb> tComputer_I8080_Korvet::NewMachine(uint8_t Kind) {
  if (IsPcMachineKind(Kind)) return std::make_unique<tMemory_PCXT>(this);
  switch (Kind) {
    case 3: return std::make_unique<tMemory_MSX1>(this);
    case 4: return std::make_unique<tMemory_Spectrum48K>(this);
    case 7: return std::make_unique<tMemory_Poisk1>(this);
    default: return std::make_unique<tMemory_Korvet64Kb>(this);
  }
}

// Compares the exact class, because the other machines derive from tMemory_Korvet64Kb and a
// dynamic_cast would accept them for a Korvet kind. The cases must match those of NewMachine;
// otherwise FitMachineToKind would discard a machine that fits, or keep one that does not.
bool tComputer_I8080_Korvet::ServesKind(const tMemory_Korvet64Kb& M, uint8_t Kind) const {
  if (IsPcMachineKind(Kind)) return typeid(M) == typeid(tMemory_PCXT);
  switch (Kind) {
    case 3: return typeid(M) == typeid(tMemory_MSX1);
    case 4: return typeid(M) == typeid(tMemory_Spectrum48K);
    case 7: return typeid(M) == typeid(tMemory_Poisk1);
    default: return typeid(M) == typeid(tMemory_Korvet64Kb);
  }
}

void tComputer_I8080_Korvet::FitMachineToKind(uint8_t Kind) {
  if (Machine && ServesKind(*Machine, Kind)) return;
  ReplaceMachine(NewMachine(Kind));
}

void tComputer_I8080_Korvet::ReplaceMachine(std::unique_ptr<tMemory_Korvet64Kb> Fresh) {
  std::unique_ptr<tMemory_Korvet64Kb> old = std::move(Machine);
  Machine = std::move(Fresh);
  // The old machine must still be alive here, since its sound settings and disk images are taken
  // from it. On the first call there is none.
  if (old) Machine->AdoptUnsavedState(*old);
  BindMachine();
  old.reset();  // asks about changed images the old drives still hold
}

void tComputer_I8080_Korvet::SelectMachineKind(uint8_t Kind) {
  FitMachineToKind(Kind);
  // Needed even when the machine object stayed, because one class serves several kinds: going from
  // 5 to 6 keeps the tMemory_PCXT and just tells it the new kind.
  Machine->SetKind(Kind);
}

tFDC_Drive* tComputer_I8080_Korvet::Drive(uint8_t N) { return Machine && Machine->FDC ? Machine->FDC->GetDrive(N) : nullptr; }

bool tComputer_I8080_Korvet::LoadDisk(uint8_t N, const std::string& FileName) {
  tFDC_Drive* drive = Drive(N);
  if (!drive) return false;
  const int8_t other = Machine->FDC->FindDrive(FileName);
  // Loading the same file again into its own drive asks nothing here; the question is for a file
  // held by another drive.
  if (other >= 0 && other != N) {
    const std::string caption = txtLoadDiskToDriveCaption + " " + char('A' + N);
    const std::string text = txtDiskAlreadyInDrive + " " + char('A' + other) + "! " + txtOpenAgain;
    if (!Host.AskQuestion(text, caption)) return false;
  }
  // Asked after the duplicate question, so a No there leaves the current image without a needless
  // save. A false answer here also keeps that image in the drive.
  if (!Host.AskSaveDiskChanges(N, *Machine->FDC)) return false;
  return drive->LoadImage(nullptr, 0, FileName);
}

bool tComputer_I8080_Korvet::SaveDisk(uint8_t N, const std::string& FileName) {
  tFDC_Drive* drive = Drive(N);
  return drive && drive->SaveImage(FileName);
}

void tComputer_I8080_Korvet::UnloadDisk(uint8_t N) {
  tFDC_Drive* drive = Drive(N);
  if (!drive) return;
  if (Host.AskSaveDiskChanges(N, *Machine->FDC)) drive->Eject();
}

std::string tComputer_I8080_Korvet::GetDiskFileName(uint8_t N) {
  tFDC_Drive* drive = Drive(N);
  return drive ? drive->FileName : std::string();
}

// Judged by the image's size, not by the file name.
bool tComputer_I8080_Korvet::IsDiskLoaded(uint8_t N) {
  tFDC_Drive* drive = Drive(N);
  return drive && drive->ImageSize() > 0;
}

bool tComputer_I8080_Korvet::GetDriveClosed(uint8_t N) {
  tFDC_Drive* drive = Drive(N);
  return drive && drive->DoorClosed;
}

void tComputer_I8080_Korvet::SetDriveClosed(uint8_t N, bool Value) {
  if (tFDC_Drive* drive = Drive(N)) drive->SetClosed(Value);
}

// Scales without clamping: X = 320 on a canvas 640 wide is the middle, pixel 128 of a 256 pixel
// frame. X = 640 gives 256, one past the last pixel, so callers that need a real pixel must clamp
// as FramePoint does.
bool tComputer_I8080_Korvet::ScreenToMachine(int32_t X, int32_t Y, int32_t CanvasWidth, int32_t CanvasHeight,
                                             TPoint& Point) {
  if (!Machine || CanvasWidth <= 0 || CanvasHeight <= 0) return false;
  TPoint frame, display;
  Machine->GetScreenSize(&frame, display);
  Point.X = int32_t(std::nearbyint(double(X) / CanvasWidth * frame.X));
  Point.Y = int32_t(std::nearbyint(double(Y) / CanvasHeight * frame.Y));
  return true;
}

// The point on the frame, clamped into it; false outside the picture and its margin, and
// while there is no picture (an adapter that no mode was set on).
static bool FramePoint(tComputer_I8080_Korvet& C, int32_t X, int32_t Y, int32_t W, int32_t H, TPoint& P) {
  if (!C.ScreenToMachine(X, Y, W, H, P)) return false;
  TPoint frame, display;
  C.Machine->GetScreenSize(&frame, display);
  // Must come before the clamps: a frame width of 0 would give std::clamp an upper bound of -1
  // below its lower bound of 0, which is undefined.
  if (frame.X < 1 || frame.Y < 1) return false;
  // The margin is counted in machine pixels, after scaling. For a frame 256 wide, X from -7 to 263
  // passes and is then pulled into 0 to 255.
  if (P.X < -7 || P.Y < -5 || P.X > frame.X + 7 || P.Y > frame.Y + 7) return false;
  P.X = std::clamp(P.X, 0, frame.X - 1);
  P.Y = std::clamp(P.Y, 0, frame.Y - 1);
  return true;
}

bool tComputer_I8080_Korvet::MouseMove(int32_t X, int32_t Y, int32_t CanvasWidth, int32_t CanvasHeight) {
  TPoint p;
  if (!FramePoint(*this, X, Y, CanvasWidth, CanvasHeight, p)) return false;
  Machine->MouseMove(p.X, p.Y);
  return true;
}

void tComputer_I8080_Korvet::MouseButton(uint8_t Button, int32_t X, int32_t Y, int32_t CanvasWidth,
                                         int32_t CanvasHeight, bool Pressed) {
  TPoint p;
  if (FramePoint(*this, X, Y, CanvasWidth, CanvasHeight, p)) Machine->MouseButton(Button, p.X, p.Y, Pressed);
}
