// The program's application object: the toolkit's event loop, with one boundary where anything a
// handler could not finish for want of memory is reported instead of ending the program.
#pragma once

#include <QApplication>

namespace kerovan {

class KerovanApplication : public QApplication {
public:
  KerovanApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace kerovan
