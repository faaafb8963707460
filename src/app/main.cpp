// kerovan: the sculpting program.
//
//   kerovan [FILE.met|FILE.obj]            opens FILE instead of the start-up model
//   kerovan --screenshot OUT.png [FILE]    draws the first frame into OUT.png and exits
//
// The argument "Create_Shortcut" (passed by the installer's shortcuts) is ignored. With
// KEROVAN_OPEN_TIMES set, the time from the start of the read to the first frame (and its parts)
// and the resident size are printed to stderr once that frame is drawn.
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QStyleFactory>
#include <QSurfaceFormat>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/application.h"
#include "app/main_window.h"
#include "app/viewport_widget.h"
#include "app/window_style.h"
#include "io/recovery_store.h"

using namespace kerovan;

namespace {

struct Arguments {
  std::optional<std::string> screenshot;
  std::optional<std::string> model;
};

Arguments parseArguments(const QStringList& args) {
  Arguments out;
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == "--screenshot" && i + 1 < args.size())
      out.screenshot = args[++i].toStdString();
    else if (a == "Create_Shortcut")
      continue;
    else if (!a.startsWith("--"))
      out.model = a.toStdString();
  }
  return out;
}

void darkStyle(QApplication& app) {
  app.setStyle(new WindowStyle(QStyleFactory::create("Fusion")));
  QPalette p;
  p.setColor(QPalette::Window, QColor(53, 53, 53));
  p.setColor(QPalette::WindowText, QColor(220, 220, 220));
  p.setColor(QPalette::Base, QColor(35, 35, 35));
  p.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
  p.setColor(QPalette::Text, QColor(220, 220, 220));
  p.setColor(QPalette::Button, QColor(60, 60, 60));
  p.setColor(QPalette::ButtonText, QColor(220, 220, 220));
  p.setColor(QPalette::Highlight, QColor(200, 120, 40));
  p.setColor(QPalette::HighlightedText, Qt::black);
  p.setColor(QPalette::ToolTipBase, QColor(53, 53, 53));
  p.setColor(QPalette::ToolTipText, QColor(220, 220, 220));
  app.setPalette(p);
}

// TFormSplash: a borderless window with the splash picture (or the program's name on its own).
QWidget* showSplash(const QString& dataFolder) {
  auto* splash = new QLabel(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
  splash->setFixedSize(879, 324);
  QPixmap picture(dataFolder + "/splash.jpg");
  if (picture.isNull()) {
    picture = QPixmap(879, 324);
    picture.fill(QColor(30, 30, 30));
    QPainter painter(&picture);
    QFont font("Liberation Sans");
    font.setPixelSize(64);
    painter.setFont(font);
    painter.setPen(QColor(220, 220, 220));
    painter.drawText(picture.rect(), Qt::AlignCenter, "Kerovan");
  }
  splash->setPixmap(picture);
  splash->show();
  return splash;
}

} // namespace

int main(int argc, char** argv) {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setVersion(2, 1);
  format.setDepthBufferSize(24);
  format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  QSurfaceFormat::setDefaultFormat(format);

  KerovanApplication app(argc, argv);
  const Arguments args = parseArguments(app.arguments());
  const QString dataFolder = QCoreApplication::applicationDirPath();

  QWidget* splash = nullptr;
  if (!args.screenshot) {
    splash = showSplash(dataFolder);
    app.processEvents();
    QThread::msleep(1500);
  }
  app.setApplicationName(kProgramTitle);
  darkStyle(app);

  std::string error;
  auto scratch = SessionFolder::create(&error);
  if (!scratch) {
    std::fprintf(stderr, "kerovan: %s\n", error.c_str());
    return 1;
  }
  QtDialogs dialogs;
  auto editor = std::make_unique<Editor>(dataFolder.toStdString(), std::move(*scratch), dialogs);
  editor->prefetchStartUpFiles();
  TFormMain window(std::move(editor), dialogs);
  std::optional<std::filesystem::path> model;
  if (args.model) model = *args.model;
  const auto openStart = std::chrono::steady_clock::now();
  window.editor().startUp(model);
  if (std::getenv("KEROVAN_OPEN_TIMES")) window.viewport()->reportOpenTimes(openStart);
  if (splash) splash->deleteLater();

  if (args.screenshot) {
    window.setAskOnClose(false);
    window.resize(1280, 900);
    window.show();
    window.refreshControls();
    const std::string out = *args.screenshot;
    // Saved once the first frame is on screen: the picture then shows what the user saw first.
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, out, poll] {
      if (window.viewport()->framesSwapped() < 1) return;
      poll->stop();
      const QImage image = window.screenshot();
      const bool saved = image.save(QString::fromStdString(out));
      std::printf("%s %s\n", saved ? "saved" : "could not save", out.c_str());
      QApplication::exit(saved ? 0 : 1);
    });
    poll->start(5);
    return app.exec();
  }
  window.showMaximized();
  window.refreshControls();
  // Crash recovery: this program's folder first (locked, so no other start takes it for a dead
  // one's), then the offer of what programs that did not end normally left behind.
  const std::filesystem::path recoveryBase = defaultRecoveryBase();
  window.editor().enableRecovery(recoveryBase);
  QTimer::singleShot(0, &window, [&window, recoveryBase] {
    window.editor().offerRecovery(recoveryBase);
    window.refreshControls();
  });
  return app.exec();
}
