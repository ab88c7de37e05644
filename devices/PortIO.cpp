/*
 * Passes the speaker calls straight on to the object returned by platform::HostSpeaker(), keeping
 * no state here, and answers the driver questions from whether its device exists and can be
 * activated.
 */
#include "devices/PortIO.h"

#include "platform/HostSpeaker.h"

bool IsWinNT() { return true; }

bool IsWin9x() { return false; }

bool ActivateSpeakerDriver() {
  platform::HostSpeakerPorts& speaker = platform::HostSpeaker();
  if (!speaker.DeviceExists() || !speaker.Activate()) return false;
  ReadPort(0x61);
  return true;
}

// The folder argument is unused. At most one flag is set: a device that does not exist returns
// before activation is tried, so AccessDenied implies that the device was found.
bool InstallSpeakerDriver(const std::string&, bool& FileMissing, bool& AccessDenied) {
  FileMissing = AccessDenied = false;
  platform::HostSpeakerPorts& speaker = platform::HostSpeaker();
  if (!speaker.DeviceExists()) {
    FileMissing = true;
    return false;
  }
  if (!speaker.Activate()) {
    AccessDenied = true;
    return false;
  }
  return true;
}

bool IsSpeakerDriverInstalled() { return platform::HostSpeaker().DeviceExists(); }

bool UninstallSpeakerDriver() { return platform::HostSpeaker().DeviceExists(); }

bool CheckPortMap() {
  platform::HostSpeakerPorts& speaker = platform::HostSpeaker();
  return speaker.DeviceExists() && speaker.Activate();
}

uint8_t ReadPort(uint16_t Port) { return platform::HostSpeaker().In(Port); }

void WritePort(uint16_t Port, uint8_t Value) { platform::HostSpeaker().Out(Port, Value); }

void SetHostTimerClock(uint32_t Hz) { platform::HostSpeaker().SetInputClock(Hz); }
