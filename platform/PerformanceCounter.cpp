#include "platform/PerformanceCounter.h"

#include <chrono>
#include <thread>

namespace platform {

namespace {

class SteadyCounter : public PerformanceCounter {
 public:
  int64_t Query() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  int64_t Frequency() override { return 1'000'000'000; }
  void Sleep(int64_t Ticks) override { std::this_thread::sleep_for(std::chrono::nanoseconds(Ticks)); }
};

}  // namespace

PerformanceCounter& SystemPerformanceCounter() {
  static SteadyCounter counter;
  return counter;
}

int64_t WaitUntil(PerformanceCounter& Counter, int64_t Deadline) {
  // A sleep may overrun by a fraction of a millisecond; the last half millisecond is spun.
  const int64_t spin = Counter.Frequency() / 2000;
  int64_t now = Counter.Query();
  while (now < Deadline) {
    if (Deadline - now > spin) Counter.Sleep(Deadline - now - spin);
    now = Counter.Query();
  }
  return now;
}

}  // namespace platform
