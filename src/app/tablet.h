// The pen tablet: whatever the toolkit reports as a stylus. TCustomTablet turns the toolkit's
// tablet events into packets (the pen's normal pressure in device units) and tells when the pen
// comes near or leaves; TTablet is the one the main window owns. The pen still moves the pointer,
// so strokes arrive as ordinary mouse events.
#pragma once

#include <QObject>
#include <functional>

namespace kerovan {

class TCustomTablet : public QObject {
public:
  // Pressure is reported in these units (0 .. kPressureMaximum).
  static constexpr int kPressureMaximum = 1023;
  explicit TCustomTablet(QObject* parent);

  // A stylus is known to the system (or has sent an event).
  bool present() const { return present_; }
  std::function<void(int pressure)> OnPacket;
  std::function<void(bool entering)> OnProximity;
  // The first time a pen shows itself.
  std::function<void()> OnPresent;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void found();
  bool present_ = false;
};

class TTablet : public TCustomTablet {
public:
  using TCustomTablet::TCustomTablet;
};

} // namespace kerovan
