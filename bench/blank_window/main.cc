// Start-up baseline: the smallest Qt WebEngine window that loads a blank page, set up like
// the application's window (off-the-record profile, 1440 by 920). Compared against
// build/ombrevo by bench/page/bench-startup.mjs.
#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <memory>

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  auto profile = std::make_unique<QWebEngineProfile>();
  auto view = std::make_unique<QWebEngineView>();
  view->setPage(new QWebEnginePage(profile.get(), view.get()));
  view->setWindowTitle("Blank");
  view->resize(1440, 920);
  // One character, so that the page has a first paint to measure.
  view->setUrl(QUrl("data:text/html,<!doctype html><title>blank</title><body>.</body>"));
  view->show();
  int status = QApplication::exec();
  view.reset();
  profile.reset();
  return status;
}
