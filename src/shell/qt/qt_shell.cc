#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QPushButton>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <cstdlib>
#include <memory>
#include <optional>

#include "bridge/shell_calls.h"
#include "json/json_reader.h"
#include "media/report_files.h"
#include "platform/utf8.h"
#include "shell/bridge_script.h"
#include "shell/close_guard.h"
#include "shell/engine_flags.h"
#include "shell/engine_policy.h"
#include "shell/http_message.h"
#include "shell/instance_name.h"
#include "shell/page_files.h"
#include "shell/qt/loopback_server.h"
#include "shell/qt/single_instance.h"
#include "shell/shell.h"
#include "shell/window_calls.h"
#include "shell/window_fit.h"

namespace ombrevo::shell {
namespace {

constexpr char kPageScheme[] = "ombrevo";
constexpr char kPageHost[] = "app";
constexpr char kPageOrigin[] = "ombrevo://app";

bool is_page_origin(const QUrl& url) {
  return url.scheme() == kPageScheme && url.host() == kPageHost && url.port() == -1;
}

// Answers the page origin from the embedded page build.
class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    if (!is_page_origin(job->requestUrl())) return job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    std::string path = job->requestUrl().path(QUrl::FullyEncoded).toStdString();
    Result<PageResponse> answer = answer_page_request(embedded_page(), path);
    if (!answer) {
      qWarning("%s", answer.error().c_str());
      return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    }
    auto* body = new QBuffer(job);
    body->setData(QByteArray::fromStdString(answer->body));
    body->open(QIODevice::ReadOnly);
    job->reply(QByteArray::fromStdString(answer->media_type), body);
  }
};

// Keeps the window on the page origin and hands out capture rights to it alone.
class AppPage : public QWebEnginePage {
 public:
  explicit AppPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) {
              PermissionKind kind =
                  feature == MediaAudioCapture ? PermissionKind::kMicrophone
                  : feature == MediaVideoCapture || feature == MediaAudioVideoCapture
                      ? PermissionKind::kCamera
                      : PermissionKind::kOther;
              setFeaturePermission(origin, feature,
                                   allow_permission(is_page_origin(origin), kind)
                                       ? PermissionGrantedByUser
                                       : PermissionDeniedByUser);
            });
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    return is_page_origin(url);
  }
  // Links that ask for a new window open nowhere.
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

QString qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The window: asks before it closes while the page holds unsaved media.
class AppWindow : public QWebEngineView {
 public:
  explicit AppWindow(const CloseGuard& guard) : guard_(guard) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    // A second request while the question is open is answered by that question.
    if (asking_ || !may_close(guard_, [this] {
          return discard_confirmed() ? CloseChoice::kDiscard : CloseChoice::kKeep;
        })) {
      return event->ignore();
    }
    QWebEngineView::closeEvent(event);
  }

 private:
  bool discard_confirmed() {
    QMessageBox box(QMessageBox::Question, qstring(kCloseGuardTitle), qstring(kCloseGuardQuestion),
                    QMessageBox::NoButton, this);
    QPushButton* discard = box.addButton(qstring(kCloseGuardDiscard), QMessageBox::DestructiveRole);
    QPushButton* keep = box.addButton(qstring(kCloseGuardKeep), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    asking_ = true;
    box.exec();
    asking_ = false;
    return box.clickedButton() == discard;
  }

  const CloseGuard& guard_;
  bool asking_ = false;
};

void register_page_scheme() {
  QWebEngineUrlScheme scheme(kPageScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
  // Secure: the page may ask for the camera and microphone, and reach 127.0.0.1 without
  // mixed-content blocking.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

// Paper of the clinician's region; the report's print style fits A4 and Letter alike.
QPageLayout report_page_layout() {
  bool letter = QLocale::system().measurementSystem() == QLocale::ImperialUSSystem;
  return QPageLayout(QPageSize(letter ? QPageSize::Letter : QPageSize::A4), QPageLayout::Portrait,
                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// How often ShellConfig::on_idle runs.
constexpr int kIdleIntervalMs = 5'000;
// The text member `name` of the call's arguments, or empty.
QString text_argument(std::string_view args, const char* name) {
  Result<json::JsonValue> json = json::parse_json(args, json::RepeatedKeys::kReject);
  const json::JsonValue* value = json ? json->find(name) : nullptr;
  if (value == nullptr || value->type != json::JsonValue::Type::kString) return {};
  return qstring(value->text);
}

// A Save or Open dialog over the window, asked once the current call's handler has returned
// (the dialog runs an event loop of its own); answers the chosen path or null.
void ask_for_file(QWebEnginePage* page, bool save, std::string_view args,
                  const qt::DeferredAnswer& answer) {
  QString title = text_argument(args, "title");
  QString suggested = text_argument(args, "suggestedName");
  QTimer::singleShot(0, page, [page, save, title, suggested, answer] {
    auto* window = qobject_cast<QWidget*>(page->parent());
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString filter = "Ombrevo backups (*.ombrevo-backup);;All files (*)";
    QString chosen =
        save ? QFileDialog::getSaveFileName(window, title, QDir(folder).filePath(suggested), filter)
             : QFileDialog::getOpenFileName(window, title, folder, filter);
    if (chosen.isEmpty()) return answer({true, "null"});
    answer({true, json_string(chosen.toStdString())});
  });
}

// A printing engine that never calls back would hold every later call: give up after this.
constexpr int kPrintTimeoutMs = 120'000;

// The calls only the window can answer (shell/window_calls.h): the engine prints the page as
// it shows now and hands the PDF's bytes over; the system's viewer opens a client's file.
bool answer_window_call(QWebEnginePage* page, const platform::Env& env, std::string_view command,
                        std::string_view args, const qt::DeferredAnswer& answer) {
  WindowCallActions actions;
  actions.env = env;
  actions.print_to_pdf = [page](const std::filesystem::path&,
                                std::function<void(PrintOutcome)> done) {
    auto* timeout = new QTimer(page);
    timeout->setSingleShot(true);
    QObject::connect(timeout, &QTimer::timeout, [done, timeout] {
      timeout->deleteLater();
      done({false, std::nullopt});
    });
    timeout->start(kPrintTimeoutMs);
    page->printToPdf(
        [done, timeout = QPointer<QTimer>(timeout)](const QByteArray& pdf) {
          if (timeout) timeout->deleteLater();
          done({true, std::string(pdf.constData(), static_cast<std::size_t>(pdf.size()))});
        },
        report_page_layout());
  };
  actions.open_file = [](const std::filesystem::path& file) {
    QString local = QString::fromStdString(platform::path_to_utf8(file));
    return QDesktopServices::openUrl(QUrl::fromLocalFile(local));
  };
  if (command == kChooseSaveFile || command == kChooseOpenFile) {
    ask_for_file(page, command == kChooseSaveFile, args, answer);
    return true;
  }
  return shell::answer_window_call(command, args, actions, answer);
}

// The page may show one element on the whole screen (the scenario for the child): the window
// follows it into full screen and back to the state and place it had before. The geometry is set
// as well, for a desktop without a window manager to do it.
void follow_page_full_screen(QWebEnginePage* page, QWidget* window) {
  page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
  struct Before {
    Qt::WindowStates states;
    QRect geometry;
  };
  auto before = std::make_shared<Before>();
  QObject::connect(
      page, &QWebEnginePage::fullScreenRequested, window,
      [window, before](QWebEngineFullScreenRequest request) {
        request.accept();
        if (request.toggleOn()) {
          *before = {window->windowState() & ~Qt::WindowFullScreen, window->geometry()};
          window->setWindowState(window->windowState() | Qt::WindowFullScreen);
          if (const QScreen* screen = window->screen()) window->setGeometry(screen->geometry());
        } else {
          window->setWindowState(before->states);
          window->setGeometry(before->geometry);
        }
      });
}

// Ctrl+plus, Ctrl+minus and Ctrl+0 zoom the page as a browser does. The keys are taken before
// the engine sees them: it would keep them for the page.
class ZoomKeys : public QObject {
 public:
  explicit ZoomKeys(QWebEngineView* view) : QObject(view), view_(view) {}

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !target->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(target);
    if (widget->window() != view_) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!(key->modifiers() & Qt::ControlModifier) || (key->modifiers() & Qt::AltModifier))
      return false;
    std::optional<int> direction;
    switch (key->key()) {
      case Qt::Key_Plus:
      case Qt::Key_Equal:
        direction = 1;
        break;
      case Qt::Key_Minus:
      case Qt::Key_Underscore:
        direction = -1;
        break;
      case Qt::Key_0:
        direction = 0;
        break;
      default:
        return false;
    }
    view_->setZoomFactor(next_page_zoom(view_->zoomFactor(), *direction));
    return true;
  }

 private:
  QWebEngineView* view_;
};

void add_zoom_keys(QWebEngineView* view) { qApp->installEventFilter(new ZoomKeys(view)); }

// The configured size, cut to the free area of the screen the window opens on, so that at a high
// scale factor the window still fits (1440 by 920 at 200 % is more than a 1920 by 1080 screen).
QSize initial_window_size(const ShellConfig& config) {
  WindowSize available;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect free = screen->availableGeometry();
    available = {free.width(), free.height()};
  }
  WindowSize fitted = fit_initial_window({config.inner_width, config.inner_height}, available);
  return {fitted.width, fitted.height};
}

bool has_display() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

}  // namespace

Status run_shell(int argc, char** argv, const ShellConfig& config, const CommandHandler& handler) {
  // Without a display the toolkit would abort the process instead of reporting.
  if (!has_display()) {
    return Error("no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)");
  }
  register_page_scheme();
  // The bridge script collects garbage after a large call, so that the engine lets go of the
  // call's body in this process at once rather than whenever the page's heap fills.
  QByteArray engine_flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", engine_flags + " --js-flags=--expose-gc");
  // With the engine's GPU off, the page's pictures come as images drawn in software. The window
  // then draws them with the scene graph's software renderer as well, which repaints only what
  // changed: through OpenGL it would be a software rasterizer redrawing the whole window at
  // every animation frame, on the cores that recording and combining need. An explicit
  // QT_QUICK_BACKEND still decides.
  if (qgetenv("QT_QUICK_BACKEND").isEmpty() && engine_gpu_disabled(engine_flags.toStdString())) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromStdString(config.title));
  QApplication::setDesktopFileName("ombrevo-desktop");
  QApplication::setWindowIcon(QIcon(":/icons/32x32.png"));

  std::optional<qt::SingleInstance> instance;
  if (!config.instance_folder.empty()) {
    instance.emplace(config.instance_folder);
    qt::SingleInstance::Claim claim = instance->claim();
    if (claim == qt::SingleInstance::Claim::kHandedOver) return ok();
    if (claim == qt::SingleInstance::Claim::kAlreadyOpen) {
      // Never a second window on the same data: say so, and end as a hand-over would.
      QMessageBox::information(nullptr, QString::fromStdString(config.title),
                               qstring(kAlreadyOpenMessage));
      return ok();
    }
    if (claim == qt::SingleInstance::Claim::kRefused) {
      QMessageBox::critical(nullptr, QString::fromStdString(config.title),
                            QString::fromStdString(instance->refusal()));
      return Error(instance->refusal());
    }
  }
  if (instance && config.data_lock) *config.data_lock = instance->take_lock();
  if (config.on_data_owned) config.on_data_owned();

  // The close guard's call is the window's own; every other call goes to the command handler.
  CloseGuard close_guard;
  CommandHandler window_handler = [&close_guard, &handler](std::string_view command,
                                                           std::string_view args_json) {
    if (std::optional<bridge::CommandReply> own = close_guard.answer_call(command, args_json))
      return *own;
    return handler(command, args_json);
  };
  qt::LoopbackServer server(kPageOrigin, window_handler, config.local_file_scope);
  if (Status listening = server.listen(); !listening) return listening;

  // Off the record: nothing of the page's web storage outlives the window.
  auto profile = std::make_unique<QWebEngineProfile>();
  PageSchemeHandler scheme_handler;
  profile->installUrlSchemeHandler(kPageScheme, &scheme_handler);

  QWebEngineScript bridge;
  bridge.setName("ombrevo-bridge");
  bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
  bridge.setWorldId(QWebEngineScript::MainWorld);
  bridge.setRunsOnSubFrames(false);
  bridge.setSourceCode(QString::fromStdString(bridge_script(server.base_url())));

  auto view = std::make_unique<AppWindow>(close_guard);
  auto* page = new AppPage(profile.get(), view.get());
  page->scripts().insert(bridge);
  page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  page->settings()->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
  view->setPage(page);
  follow_page_full_screen(page, view.get());
  add_zoom_keys(view.get());
  server.set_deferred_handler(
      [page = QPointer<QWebEnginePage>(page), &config](
          std::string_view command, std::string_view args, const qt::DeferredAnswer& answer) {
        if (!page) return false;
        return answer_window_call(page, config.env, command, args, answer);
      });
  view->setObjectName(QString::fromStdString(config.window_label));
  view->setWindowTitle(QString::fromStdString(config.title));
  view->setWindowIcon(QIcon(":/icons/32x32.png"));
  view->resize(initial_window_size(config));
  view->setUrl(QUrl(QString(kPageOrigin) + "/" + QString::fromStdString(config.entry_page)));
  view->show();
  view->activateWindow();
  if (instance) {
    instance->on_handover([window = view.get()] {
      window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
      window->show();
      window->raise();
      window->activateWindow();
    });
  }

  QTimer idle;
  if (config.on_idle) {
    QObject::connect(&idle, &QTimer::timeout, [&config] { config.on_idle(); });
    idle.start(kIdleIntervalMs);
  }

  QApplication::exec();
  // The page must go before its profile, and both before the application.
  if (instance) instance->on_handover({});
  server.set_deferred_handler({});
  view.reset();
  profile.reset();
  return ok();
}

}  // namespace ombrevo::shell
