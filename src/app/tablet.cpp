#include "app/tablet.h"

#include <QApplication>
#include <QInputDevice>
#include <QTabletEvent>
#include <cmath>

namespace kerovan {

TCustomTablet::TCustomTablet(QObject* parent) : QObject(parent) {
  for (const QInputDevice* device : QInputDevice::devices())
    if (device->type() == QInputDevice::DeviceType::Stylus ||
        device->type() == QInputDevice::DeviceType::Airbrush)
      present_ = true;
  qApp->installEventFilter(this);
}

void TCustomTablet::found() {
  if (present_) return;
  present_ = true;
  if (OnPresent) OnPresent();
}

// Every tablet event of the application becomes a packet; the event itself goes on, so the
// toolkit still turns it into the mouse event the stroke needs.
bool TCustomTablet::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
  case QEvent::TabletPress:
  case QEvent::TabletMove:
  case QEvent::TabletRelease: {
    found();
    const auto* tablet = static_cast<QTabletEvent*>(event);
    const int pressure = static_cast<int>(std::lround(tablet->pressure() * kPressureMaximum));
    if (OnPacket) OnPacket(pressure);
    break;
  }
  case QEvent::TabletEnterProximity:
  case QEvent::TabletLeaveProximity:
    found();
    if (OnProximity) OnProximity(event->type() == QEvent::TabletEnterProximity);
    break;
  default:
    break;
  }
  return QObject::eventFilter(watched, event);
}

} // namespace kerovan
