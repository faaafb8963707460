// Long operations keep the window alive by letting it handle its events between their steps.
// Each time costs at least a repaint of what changed, so it happens at most about twenty times a
// second, which still answers "Cancel" at once.
#pragma once

#include <chrono>

namespace kerovan {

class PumpCadence {
public:
  explicit PumpCadence(std::chrono::milliseconds interval = std::chrono::milliseconds(50))
      : interval_(interval) {}
  // True at the first call, then once an interval has passed since the last true.
  bool due() {
    const auto now = std::chrono::steady_clock::now();
    if (started_ && now - last_ < interval_) return false;
    started_ = true;
    last_ = now;
    return true;
  }

private:
  std::chrono::steady_clock::duration interval_;
  std::chrono::steady_clock::time_point last_{};
  bool started_ = false;
};

} // namespace kerovan
