// The mouse driver: INT 33h in the register conventions of the common DOS mouse driver, the
// pointer the video adapter draws, and the host's moves and clicks delivered to the guest's
// event handler through IRQ 7, whose routine at F170:0000 is rewritten for every delivery.
// Positions are kept in frame pixels; the driver's coordinates are pixels times MouseScale.

#include <algorithm>

#include "machines/EmuKorvet_Computer.h"
#include "machines/EmuKorvet_PC.h"

namespace {

constexpr uint8_t kIrqLine = 7;

// Events in MousePending and the handler's AX.
enum : uint16_t { kMoved = 0x01, kLeftDown = 0x02, kLeftUp = 0x04, kRightDown = 0x08, kRightUp = 0x10 };

// A graphics mode counts two driver units per pixel across, as a 640-unit wide screen.
void FollowMode(tMemory_PCXT& M) {
  const bool graphics = M.Video->Mode.Graphics;
  M.MickeyRatio = graphics ? TPoint{8, 16} : TPoint{16, 16};
  M.MouseScale = graphics ? TPoint{2, 1} : TPoint{1, 1};
}

void FollowModeWhenAuto(tMemory_PCXT& M) {
  if (M.MouseAutoRatio) FollowMode(M);
}

// A pixel position in driver units, as the functions hand it back: the 16-bit product.
uint16_t DriverUnits(int32_t Pixel, int32_t Scale) { return uint16_t(int64_t{Pixel} * Scale); }

// The same for the event handler, held within 0-FFFFh.
uint16_t HandlerUnits(int32_t Pixel, int32_t Scale) {
  return uint16_t(std::clamp<int64_t>(int64_t{Pixel} * Scale, 0, 0xFFFF));
}

// A host position held within the limits, which follow the mode's size unless the guest set
// them.
TPoint Clamped(tMemory_PCXT& M, int32_t X, int32_t Y) {
  const TPoint scale = M.MouseScale;
  if (M.MouseAutoLimits) {
    const tVideoMode& mode = M.Video->Mode;
    M.MouseLimits = {0, 0, (mode.Width - 1) * scale.X, (mode.Height - 1) * scale.Y};
  }
  const TRect& l = M.MouseLimits;
  auto within = [](int32_t V, int32_t Low, int32_t High) {
    if (V < Low) V = Low;
    if (V > High) V = High;
    return V;
  };
  return {within(X, l.Left / scale.X, l.Right / scale.X), within(Y, l.Top / scale.Y, l.Bottom / scale.Y)};
}

void ResetDriver(tMemory_PCXT& M) {
  M.MouseDriverFlag = 0;
  M.MouseEventMask = 0;
  M.MouseAutoRatio = 1;
  FollowMode(M);
  M.MouseLimits = {0, 0, 0xFFFF, 0xFFFF};
  M.MouseAutoLimits = 1;
}

// The last press or release of button BX: its position in driver units and its count, which
// starts again from 0.
void ButtonData(tMemory_PCXT& M, tCPU_i8086& State, TPoint (&Positions)[3], uint16_t (&Counts)[3]) {
  M.MouseDriverFlag = 1;
  SetRegWord(State.EAX, M.MouseButtons);
  const uint16_t button = RegWord(State.EBX);
  if (button > 2) {
    SetRegWord(State.EBX, 0);
    SetRegWord(State.ECX, 0);
    SetRegWord(State.EDX, 0);
    return;
  }
  FollowModeWhenAuto(M);
  SetRegWord(State.ECX, DriverUnits(Positions[button].X, M.MouseScale.X));
  SetRegWord(State.EDX, DriverUnits(Positions[button].Y, M.MouseScale.Y));
  SetRegWord(State.EBX, Counts[button]);
  Counts[button] = 0;
}

// The motion counters in mickeys since they were last read.
void MotionCounters(tMemory_PCXT& M, tCPU_i8086& State) {
  M.MouseDriverFlag = 1;
  SetRegWord(State.ECX, uint16_t((int64_t{M.MousePosition.X} - M.MouseMotionBase.X) * M.MickeyRatio.X / 2));
  SetRegWord(State.EDX, uint16_t((int64_t{M.MousePosition.Y} - M.MouseMotionBase.Y) * M.MickeyRatio.Y / 2));
  M.MouseMotionBase = M.MousePosition;
}

// 000Ch, 0014h and 0018h; 0014h hands back the mask and handler it replaces.
void SetHandler(tMemory_PCXT& M, tCPU_i8086& State) {
  const uint16_t mask = M.MouseEventMask, segment = M.MouseHandlerSegment, offset = M.MouseHandlerOffset;
  M.MouseEventMask = RegWord(State.ECX);
  M.MouseHandlerSegment = RegWord(State.ES);
  M.MouseHandlerOffset = RegWord(State.EDX);
  M.MouseDriverFlag = M.MouseEventMask != 0;
  if (RegWord(State.EAX) != 0x0014) return;
  SetRegWord(State.ECX, mask);
  SetRegWord(State.ES, segment);
  SetRegWord(State.EDX, offset);
}

int32_t ScaleOfRatio(uint16_t Ratio) { return Ratio == 2 ? 8 : Ratio == 8 ? 2 : 1; }

void GraphicsCursor(tMemory_PCXT& M, tCPU_i8086& State) {
  const GuestBus bus(State);
  tVID_PC_STD& v = *M.Video;
  v.SetMouseHotSpot({int16_t(RegWord(State.EBX)), int16_t(RegWord(State.ECX))});
  const uint16_t es = RegWord(State.ES), dx = RegWord(State.EDX);
  for (int i = 0; i < 16; ++i) {
    v.SetScreenMaskWord(i, bus.Word(es, uint16_t(dx + 2 * i)));
    v.SetCursorMaskWord(i, bus.Word(es, uint16_t(dx + 32 + 2 * i)));
  }
}

}  // namespace

void tMemory_PCXT::ResetMouseState() {
  MouseEventMask = MousePending = 0;
  MouseButtons = 0;
  for (int b = 0; b < 3; ++b) {
    MousePressPos[b] = MouseReleasePos[b] = {};
    MousePressCount[b] = MouseReleaseCount[b] = 0;
  }
  MouseMotionBase = MousePosition = {};
  MickeyRatio = {16, 16};
  MouseLimits = {0, 0, 0xFFFF, 0xFFFF};
  MouseAutoRatio = MouseAutoLimits = 1;
  MouseScale = {1, 1};
}

void tMemory_PCXT::MouseMove(int32_t X, int32_t Y) {
  if (!MouseSupport) return;
  const TPoint p = Clamped(*this, X, Y);
  Video->SetMousePosition(p);
  MousePosition = p;
  MousePending |= kMoved;
  RaiseMouseLine();
}

// The pointer stays where the last move put it.
void tMemory_PCXT::MouseButton(uint8_t Button, int32_t X, int32_t Y, bool Pressed) {
  if (!MouseSupport || Button > 2) return;
  const TPoint p = Clamped(*this, X, Y);
  (Pressed ? MousePressPos : MouseReleasePos)[Button] = p;
  ++(Pressed ? MousePressCount : MouseReleaseCount)[Button];
  MousePosition = p;
  if (Button < 2) {
    const uint8_t bit = uint8_t(1u << Button);
    MousePending |= Button == 0 ? (Pressed ? kLeftDown : kLeftUp) : (Pressed ? kRightDown : kRightUp);
    MouseButtons = uint8_t(Pressed ? MouseButtons | bit : MouseButtons & ~bit);
  }
  RaiseMouseLine();
}

// Events that came while the line was still raised go out once the guest has taken it.
void tMemory_PCXT::MouseTurn() {
  if (!MouseSupport || MousePending == 0 || PIC->GetLine(kIrqLine) != 0) return;
  BuildMouseHandlerCall();
  PIC->SetLine(kIrqLine, PIC->GetLine(kIrqLine) + 1);
}

void tMemory_PCXT::RaiseMouseLine() {
  if (PIC->GetLine(kIrqLine) != 0) return;
  PIC->SetLine(kIrqLine, 1);
  Owner->CPUState->CheckInterrupts = 0xFF;
  BuildMouseHandlerCall();
}

// The handler gets every pending event in AX, also those outside its mask, with the buttons
// in BX and the pointer in CX, DX; with nothing it asked for pending, IRQ 7 only ends.
void tMemory_PCXT::BuildMouseHandlerCall() {
  FollowModeWhenAuto(*this);
  uint32_t at = kMouseRoutine;
  if (MouseEventMask & MousePending) {
    MouseDriverFlag = 1;
    const uint16_t x = HandlerUnits(Video->PointerPosition.X, MouseScale.X);
    const uint16_t y = HandlerUnits(Video->PointerPosition.Y, MouseScale.Y);
    auto lo = [](uint16_t V) { return uint8_t(V); };
    auto hi = [](uint16_t V) { return uint8_t(V >> 8); };
    const uint8_t call[] = {
        0xFA,                                                    // CLI
        0x50, 0x51, 0x52, 0x53, 0x55, 0x56, 0x57, 0x06, 0x1E,    // PUSH AX, CX, DX, BX, BP, SI, DI, ES, DS
        0xB8, lo(MousePending), hi(MousePending),                // MOV AX, events
        0xBB, MouseButtons, 0x00,                                // MOV BX, buttons
        0xB9, lo(x), hi(x), 0xBA, lo(y), hi(y),                  // MOV CX, x; MOV DX, y
        0xBE, 0x00, 0x00, 0xBF, 0x00, 0x00,                      // MOV SI, 0; MOV DI, 0
        0x9A, lo(MouseHandlerOffset), hi(MouseHandlerOffset),    // CALL FAR handler
        lo(MouseHandlerSegment), hi(MouseHandlerSegment),
        0x1F, 0x07, 0x5F, 0x5E, 0x5D, 0x5B, 0x5A, 0x59, 0x58,    // POP DS, ES, DI, SI, BP, BX, DX, CX, AX
    };
    std::copy(std::begin(call), std::end(call), RAM.begin() + at);
    at += sizeof(call);
  }
  PutFarJump(at, kStubSegment, uint16_t(kMouseEoi - kStubSegment * 16u));
  MousePending = 0;
}

bool tMemory_PCXT::BiosMouse(tCPU_i8086& State, uint8_t*) {
  if (!MouseSupport) return false;
  tVID_PC_STD& v = *Video;
  switch (RegWord(State.EAX)) {
    case 0x0000:
    case 0x0021:
      // A reset hides the pointer first, so the picture is drawn again without it.
      if (RegWord(State.EAX) == 0x0000) {
        v.ShowMousePointer(false);
        v.ResetMousePointer();
      }
      ResetDriver(*this);
      SetRegWord(State.EAX, 0xFFFF);
      SetRegWord(State.EBX, 0x0002);
      return true;
    case 0x0001:
    case 0x0002:
      v.ShowMousePointer(RegWord(State.EAX) == 0x0001);
      MouseDriverFlag = RegWord(State.EAX) == 0x0001;
      return true;
    case 0x0003:
      FollowModeWhenAuto(*this);
      SetRegWord(State.EBX, MouseButtons);
      SetRegWord(State.ECX, DriverUnits(v.PointerPosition.X, MouseScale.X));
      SetRegWord(State.EDX, DriverUnits(v.PointerPosition.Y, MouseScale.Y));
      MouseDriverFlag = 1;
      return true;
    case 0x0005: ButtonData(*this, State, MousePressPos, MousePressCount); return true;
    case 0x0006: ButtonData(*this, State, MouseReleasePos, MouseReleaseCount); return true;
    case 0x0007:
      MouseLimits.Left = RegWord(State.ECX);
      MouseLimits.Right = RegWord(State.EDX);
      MouseAutoLimits = 0;
      return true;
    case 0x0008:
      MouseLimits.Top = RegWord(State.ECX);
      MouseLimits.Bottom = RegWord(State.EDX);
      MouseAutoLimits = 0;
      return true;
    case 0x0009: GraphicsCursor(*this, State); return true;
    case 0x000A: {
      const bool software = RegWord(State.EBX) == 0;
      v.SetScreenMaskWord(16, software ? RegWord(State.ECX) : 0xFFFF);
      v.SetCursorMaskWord(16, software ? RegWord(State.EDX) : 0x7700);
      return true;
    }
    case 0x000B: MotionCounters(*this, State); return true;
    case 0x000C:
    case 0x0014:
    case 0x0018: SetHandler(*this, State); return true;
    case 0x000F:
      MouseAutoRatio = 0;
      MickeyRatio = {RegWord(State.ECX), RegWord(State.EDX)};
      MouseScale = {ScaleOfRatio(RegWord(State.ECX)), ScaleOfRatio(RegWord(State.EDX))};
      return true;
    default: return true;
  }
}
