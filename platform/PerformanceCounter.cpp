#include "platform/PerformanceCounter.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <sys/prctl.h>

namespace platform {

namespace {

class SteadyCounter : public PerformanceCounter {
 public:
  int64_t Query() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  int64_t Frequency() override { return 1'000'000'000; }
  void Pass(int64_t) override {}  // a query changes nothing here
  void Sleep(int64_t Ticks) override {
    // The kernel lets a sleep run on by the thread's timer slack, 50 microseconds unless set:
    // a microsecond keeps the sleeps close, so the wait spins less.
    thread_local const bool slackSet = prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0) == 0;
    (void)slackSet;
    std::this_thread::sleep_for(std::chrono::nanoseconds(Ticks));
  }
};

}  // namespace

PerformanceCounter& SystemPerformanceCounter() {
  static SteadyCounter counter;
  return counter;
}

int64_t WaitUntil(PerformanceCounter& Counter, int64_t Deadline) {
  // A sleep overruns by a part of a millisecond, more on a busy host: the wait sleeps until
  // that much (as the last sleeps overran) and half the spin before the deadline, and spins
  // at most the last 20 microseconds, so that it holds a host core only for moments.
  thread_local double overrun = 0;  // seconds, smoothed over the last sleeps
  const int64_t frequency = Counter.Frequency();
  const int64_t spin = frequency / 50000;
  int64_t now = Counter.Query();
  while (now < Deadline) {
    const int64_t left = Deadline - now;
    if (left > spin) {
      const int64_t late = static_cast<int64_t>(overrun * static_cast<double>(frequency));
      int64_t sleep = left - std::max(late + spin / 2, spin);
      if (sleep <= 0) sleep = left - spin;
      Counter.Sleep(sleep);
      const int64_t woke = Counter.Query();
      const double over = static_cast<double>(woke - now - sleep) / static_cast<double>(frequency);
      overrun = std::clamp(overrun + (over - overrun) / 8, 0.0, 0.01);
      now = woke;
    } else {
      now = Counter.Query();
    }
  }
  return now;
}

}  // namespace platform
