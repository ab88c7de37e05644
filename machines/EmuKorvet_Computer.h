#pragma once
// The running computer of every machine kind: one processor core bound through the callback
// table to one machine, the run state the run loops and the main window share, and the control
// operations the main window calls.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cpu/CPU_Common.h"
#include "machines/EmuKorvet_Host.h"
#include "machines/EmuKorvet_Machine.h"

class TLumoCanvas2D;
class tTimer_i8254;

class tComputer_I8080_Korvet {
 public:
  // Request kinds of SetRequest and GetRequest.
  static constexpr uint8_t kSaveRequest = 0, kLoadRequest = 1, kPauseRequest = 2, kResumeRequest = 3;

  explicit tComputer_I8080_Korvet(HostServices& Host);
  ~tComputer_I8080_Korvet();
  tComputer_I8080_Korvet(const tComputer_I8080_Korvet&) = delete;
  tComputer_I8080_Korvet& operator=(const tComputer_I8080_Korvet&) = delete;

  void SelectCpuType(uint8_t Kind);

  // Control operations.
  void Stop() { StopRequest = true; }
  void Pause();
  void Resume();
  void SetRequest(uint8_t Kind, bool Value);
  bool GetRequest(uint8_t Kind) const;
  uint8_t GetMachineKind() const { return Machine ? Machine->MachineKind : 0; }
  void SelectMachineKind(uint8_t Kind);
  tMemory_Korvet64Kb* GetMemory() { return Machine.get(); }
  tTimer_i8254* GetTimer() { return Machine ? Machine->Timer.get() : nullptr; }
  tLumoGDI32Bitmap* RenderScreen() { return Machine->RenderScreen(); }
  bool IsScreenChanged() { return Machine->IsScreenChanged(); }
  void SetScreenChanged(bool Value) { Machine->SetScreenChanged(Value); }
  bool LoadDisk(uint8_t Drive, const std::string& FileName);
  bool SaveDisk(uint8_t Drive, const std::string& FileName);
  void UnloadDisk(uint8_t Drive);
  std::string GetDiskFileName(uint8_t Drive);
  bool IsDiskLoaded(uint8_t Drive);
  bool GetDriveClosed(uint8_t Drive);
  void SetDriveClosed(uint8_t Drive, bool Value);
  std::string GetDiskInfo(uint8_t) { return {}; }
  // (X, Y) in pixels of a canvas CanvasWidth x CanvasHeight, mapped onto the machine's frame;
  // false (and Point untouched) when the canvas has no area.
  bool ScreenToMachine(int32_t X, int32_t Y, int32_t CanvasWidth, int32_t CanvasHeight, TPoint& Point);
  bool MouseMove(int32_t X, int32_t Y, int32_t CanvasWidth, int32_t CanvasHeight);
  void MouseButton(uint8_t Button, int32_t X, int32_t Y, int32_t CanvasWidth, int32_t CanvasHeight, bool Pressed);

  int32_t Clock = 0;
  int32_t FramesPerSecond = 0;
  bool Running = false;
  bool StopRequest = false;
  bool Paused = false;
  bool SaveRequest = false;
  bool LoadRequest = false;
  bool ResumeRequest = false;
  bool RequestPending = false;
  std::function<void(tComputer_I8080_Korvet& Sender)> OnStateChange;
  bool SyncWithRealTime = true;
  tCPU_StateHead* CPUState = nullptr;
  std::unique_ptr<tMemory_Korvet64Kb> Machine;
  tCPU_Callbacks Callbacks{};
  uint8_t CPUKind = 0;
  double CyclesPerTick = 0;
  HostServices& Host;

 private:
  tFDC_Drive* Drive(uint8_t N);
  void FireStateChange();
  // Points the core's table and record at the machine now in place.
  void BindMachine();
  // The class rule of SelectMachineKind without its final SetKind: replaces the machine when
  // the kind needs another class, carrying the sound device and the disk images over.
  void FitMachineToKind(uint8_t Kind);
  // What survives a change of machine object: the sound device chosen and the disk images.
  static void TakeOverDevices(tMemory_Korvet64Kb& From, tMemory_Korvet64Kb& To);
};
