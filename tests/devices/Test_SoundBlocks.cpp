// The blocks the sound channel gives its device over machine runs that play tones and
// silence, and the timer's state they leave: the same bytes as the channel gave before its
// frames of copies were made as one block (the digests below were taken from that channel).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "cpu/CPU_I8086.h"
#include "devices/TIMER_I8253.h"
#include "platform/WaveOut.h"
#include "tests/machines/KorvetRig.h"
#include "tests/support/FakeWaveOutput.h"
#include "tests/support/Fnv1a.h"

namespace {

// A PC program at 1000:0100 with interrupts off: rounds of a tone on channel 2 (mode 3) with the
// speaker on for about three frames, then about four frames of silence, alternately with the
// gate and the speaker off, with the speaker alone off, and with the gate alone low; each
// round a higher count.
const uint8_t kTones[] = {
    0xFA,                                      // 0100 cli
    0xBD, 0x00, 0x02,                          //      mov bp, 0200h
    0x31, 0xFF,                                //      xor di, di
    0xB0, 0xB6, 0xE6, 0x43,                    // 0106 mov al, 0B6h; out 43h, al
    0x89, 0xE8, 0xE6, 0x42,                    //      mov ax, bp; out 42h, al
    0x88, 0xE0, 0xE6, 0x42,                    //      mov al, ah; out 42h, al
    0xE4, 0x61, 0x0C, 0x03, 0xE6, 0x61,        //      in al, 61h; or al, 3; out 61h, al
    0xB9, 0x00, 0x40, 0xE2, 0xFE,              //      mov cx, 4000h; loop $
    0x2E, 0x8A, 0xA5, 0x40, 0x01,              //      mov ah, cs:[di+0140h]
    0xE4, 0x61, 0x20, 0xE0, 0xE6, 0x61,        //      in al, 61h; and al, ah; out 61h, al
    0xB9, 0x00, 0x58, 0xE2, 0xFE,              //      mov cx, 5800h; loop $
    0x47, 0x83, 0xE7, 0x03,                    //      inc di; and di, 3
    0x81, 0xC5, 0x37, 0x01,                    //      add bp, 0137h
    0xEB, 0xCF,                                //      jmp 0106h
};
// What each round keeps of port 61h: the gate and the speaker off, the speaker off, the gate
// low, both off again.
const uint8_t kSilences[] = {0xFC, 0xFD, 0xFE, 0xFC};

void LoadTones(tMemory_Korvet64Kb& Machine) {
  std::vector<uint8_t>& ram = Machine.RAM;
  std::copy(std::begin(kTones), std::end(kTones), ram.begin() + 0x10100);
  std::copy(std::begin(kSilences), std::end(kSilences), ram.begin() + 0x10140);
  tCPU_i8086& s = I8086State;
  s.CS = 0x1000;
  s.EIP = 0x100;
  s.EFLAGS = 0x0002;  // interrupts off from the first instruction on
  s.Head.CheckInterrupts = 0xFF;
  CloseCodeWindow(s.Head);
}

struct Played {
  std::vector<uint8_t> Bytes;
  std::vector<uint8_t> Timer;  // the timer's state after the last frame, its sound channel's with it
};

// The PC machine Kind runs the program for Frames frames on the waveOut device; with a state
// saved after frame Save and loaded after frame Load (0: none).
Played PlayTones(uint8_t Kind, int Frames, int Save, int Load) {
  Played out;
  testsupport::FakeWave wave;
  platform::SetWaveOutputFactory([&] { return std::make_unique<testsupport::FakeWaveOutput>(wave); });
  {
    KorvetRig rig;
    rig.computer.SelectMachineKind(Kind);
    rig.computer.SelectCpuType(Kind == 5 ? ckI8086 : ckI286);
    rig.OnFrame = [&](int Frame) {
      if (Frame == 1) {
        LoadTones(*rig.computer.Machine);
        rig.computer.Machine->Timer->GetSoundChannel()->SelectDevice(tTimer_i8254_SoundChannel::kDeviceWaveOut);
      }
      if (Frame == Save) rig.computer.SetRequest(tComputer_I8080_Korvet::kSaveRequest, true);
      if (Frame == Load) rig.computer.SetRequest(tComputer_I8080_Korvet::kLoadRequest, true);
      if (Frame == Frames) {
        tTimer_i8254& timer = *rig.computer.Machine->Timer;
        out.Timer.resize(timer.StateSize());
        platform::ByteWriter w(out.Timer);
        EXPECT_TRUE(timer.SaveState(w));
      }
    };
    rig.Run(Frames, Kind);
    EXPECT_TRUE(rig.host.Messages.empty()) << rig.host.Messages[0];
  }
  platform::SetWaveOutputFactory(nullptr);
  for (const std::vector<uint8_t>& block : wave.played) out.Bytes.insert(out.Bytes.end(), block.begin(), block.end());
  return out;
}

TEST(SoundBlocks, TonesAndSilenceGiveTheBlocksTheyGaveBefore) {
  struct Case {
    const char* Name;
    uint8_t Kind;
    int Save, Load;
    uint64_t Blocks, Timer;  // digests
  };
  const Case cases[] = {
      {"PC/XT", 5, 0, 0, 15158380651801549906u, 14186839746958596479u},
      {"PC/XT, a state saved among silent frames and loaded later", 5, 12, 30, 10731323703275806279u, 10043196365856486184u},
      {"PC/AT", 6, 0, 0, 16155127085235492674u, 11511949824976695063u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Played played = PlayTones(c.Kind, 60, c.Save, c.Load);
    ASSERT_GE(played.Bytes.size(), 55 * platform::kWaveBlockBytes);
    // The run plays tones and silence: blocks of both levels and blocks of one.
    size_t tones = 0, silent = 0;
    for (size_t at = 0; at < played.Bytes.size(); at += platform::kWaveBlockBytes) {
      const auto block = played.Bytes.begin() + ptrdiff_t(at);
      const auto highs = std::count(block, block + ptrdiff_t(platform::kWaveBlockBytes), uint8_t{127});
      (highs > 0 && size_t(highs) < platform::kWaveBlockBytes ? tones : silent) += 1;
    }
    EXPECT_GE(tones, 15u);
    EXPECT_GE(silent, 10u);
    EXPECT_EQ(testsupport::Fnv1a(played.Bytes), c.Blocks) << "blocks " << played.Bytes.size() / platform::kWaveBlockBytes;
    EXPECT_EQ(testsupport::Fnv1a(played.Timer), c.Timer) << "the timer's state";
  }
}

}  // namespace
