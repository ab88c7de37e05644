#pragma once
// Access to the host's speaker ports 42h, 43h and 61h. The host reaches its PC speaker
// through the PC-speaker input device; "installed" means such a device exists and "access
// denied" that it cannot be opened for writing. Nothing on the host is installed or changed.

#include <cstdint>
#include <string>

// The host needs a device to reach its speaker ports, as the NT family needs a port driver.
bool IsWinNT();
bool IsWin9x();
// Makes ports 42h, 43h and 61h usable; true on success.
bool ActivateSpeakerDriver();
// Both flags false first; true when the speaker device exists and can be written.
bool InstallSpeakerDriver(const std::string& Folder, bool& FileMissing, bool& AccessDenied);
bool IsSpeakerDriverInstalled();
// Nothing is removed from the host; true while the speaker device exists.
bool UninstallSpeakerDriver();
// True when the speaker ports can be used: the device can be opened for writing.
bool CheckPortMap();
uint8_t ReadPort(uint16_t Port);
void WritePort(uint16_t Port, uint8_t Value);
// The clock, in Hz, that the counts written to port 42h are counted with (0: the host's own).
void SetHostTimerClock(uint32_t Hz);
