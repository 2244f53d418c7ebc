/*
 * Serves three sandbox endpoints from one shared state: a scrambled version file, a component-list
 * page that wraps note text in JSON, and named downloads. It also builds demo content for trying
 * the program by hand. The setter functions write into a process-wide MakerState under its mutex,
 * and the handlers that InstallMakerEndpoints registers read that state on each request, so a test
 * can change answers while the server runs. InstallMakerEndpoints resets the state before it
 * registers anything, so setters must be called after it. InstallMakerDemo renders banners,
 * registers static pages, and then fills the downloads and the note through the same setters.
 */
#include "support/sandbox_maker.h"

#include "appfiles/scrambler_keys.h"
#include "appfiles/text_scrambler.h"
#include "platform/file_io.h"
#include "platform/process_run.h"

#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <chrono>
#include <map>
#include <mutex>

namespace qorvalin::testing {
namespace {

// Every field is read and written only while mutex is held; files maps the name captured from
// /files/<name> to the exact bytes served.
struct MakerState {
  std::mutex mutex;
  VersionFileFault version_fault = VersionFileFault::None;
  std::string version_body;
  std::string list_body;
  std::map<std::string, std::string> files;
};

MakerState& State() {
  // Allocated once and never deleted, so the reference stays valid for a handler still running on
  // a server thread while statics are being destroyed.
  static auto* state = new MakerState();
  return *state;
}

// The nlohmann dump escapes the note, so a note holding path="a" arrives as "path=\"a\"" inside
// content; ordered_json keeps code before data in the output.
std::string NotePage(std::string_view note_text) {
  // The note service's answer: the note's text is one JSON string value.
  nlohmann::ordered_json page = {
      {"code", 0},
      {"data", {{"id", "qv-components"}, {"title", "组件列表"}, {"content", std::string(note_text)}}},
  };
  return page.dump();
}

}  // namespace

// The default version body goes through the same Scramble and VersionKey as SetPublishedVersion,
// and the default list is a full JSON page whose content is an empty string.
void ResetMakerEndpoints() {
  MakerState& s = State();
  std::lock_guard lock(s.mutex);
  s.version_fault = VersionFileFault::None;
  s.version_body = appfiles::Scramble("|Tessaran|1.0.3.4&", appfiles::VersionKey);
  s.list_body = NotePage("");
  s.files.clear();
}

// Stored as given and not scrambled, so tests can serve bodies the client must reject.
void SetVersionFileBody(std::string body) {
  std::lock_guard lock(State().mutex);
  State().version_body = std::move(body);
}

void SetVersionFileFault(VersionFileFault fault) {
  std::lock_guard lock(State().mutex);
  State().version_fault = fault;
}

void SetPublishedVersion(std::string_view plain_text) {
  SetVersionFileBody(appfiles::Scramble(plain_text, appfiles::VersionKey));
}

// Takes no lock itself; SetComponentListBody locks when it stores the finished page.
void SetComponentNote(std::string_view note_text) { SetComponentListBody(NotePage(note_text)); }

void SetComponentListBody(std::string body) {
  std::lock_guard lock(State().mutex);
  State().list_body = std::move(body);
}

void SetDownloadFile(const std::string& name, std::string bytes) {
  std::lock_guard lock(State().mutex);
  State().files[name] = std::move(bytes);
}

// Values are inserted as they stand, without escaping; for example ("/files/a", "12", "a") gives
// path="/files/a" filelength="12" title="a".
std::string ComponentNoteEntry(std::string_view address, std::string_view size, std::string_view title) {
  return "path=\"" + std::string(address) + "\" filelength=\"" + std::string(size) + "\" title=\"" +
         std::string(title) + "\"";
}

// The handlers capture sandbox by reference, so it must outlive the server; resetting first means
// settings made before installation are lost.
void InstallMakerEndpoints(Sandbox& sandbox) {
  ResetMakerEndpoints();
  sandbox.Handle("GET", "/bbh.txt", [&sandbox](const httplib::Request&, httplib::Response& res) {
    // Fault and body are copied under the lock and the lock is released before any wait, so
    // setters and other requests are not blocked during Silent or Trickle.
    VersionFileFault fault;
    std::string body;
    {
      std::lock_guard lock(State().mutex);
      fault = State().version_fault;
      body = State().version_body;
    }
    if (fault == VersionFileFault::Silent) {
      // Long past any caller's patience; a stopping server ends it at once.
      sandbox.InterruptibleWait(std::chrono::seconds(60));
      return;
    }
    if (fault == VersionFileFault::Trickle) {
      // The whole body announced, then a byte a second; the provider ends
      // when the caller hangs up (its write fails) or the server stops.
      res.set_content_provider(body.size(), "text/plain",
                               [&sandbox, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 sandbox.InterruptibleWait(std::chrono::seconds(1));
                                 return sink.write(body.data() + offset, 1);
                               });
      return;
    }
    res.set_content(body, "text/plain");
  });
  // The lock is held while the body is copied into the response, so a concurrent setter cannot
  // change it halfway.
  sandbox.Handle("GET", "/components/list.txt", [](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(State().mutex);
    res.set_content(State().list_body, "application/json; charset=utf-8");
  });
  // Capture group 1 of the route pattern is the whole name after /files/; an unknown name gets a
  // plain-text 404.
  sandbox.Handle("GET", "/files/(.+)", [](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(State().mutex);
    auto it = State().files.find(req.matches[1].str());
    if (it == State().files.end()) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    res.set_content(it->second, "application/octet-stream");
  });
}

namespace {

// Made in the sandbox program, which runs a Qt application for the fonts.
std::string Banner(const char* format, const QString& text, QColor left, QColor right) {
  // Draws a 790x105 horizontal gradient from left to right with bold white 30-pixel text centred
  // on it, then encodes it into memory in the given format.
  QImage image(790, 105, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 790, 0);
  g.setColorAt(0, left);
  g.setColorAt(1, right);
  p.fillRect(image.rect(), g);
  p.setPen(Qt::white);
  QFont font(QStringLiteral("WenQuanYi Micro Hei"));
  font.setPixelSize(30);
  font.setBold(true);
  p.setFont(font);
  p.drawText(image.rect(), Qt::AlignCenter, text);
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The result of save is not checked; if encoding fails, bytes stays empty and the banner is
  // served as an empty body.
  image.save(&buffer, format);
  return bytes.toStdString();
}

// Title and text are inserted without HTML escaping; the title appears both in the head and as the
// heading.
std::string Page(std::string_view title, std::string_view text) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + std::string(title) +
         "</title></head><body><h1>" + std::string(title) + "</h1><p>" + std::string(text) + "</p></body></html>";
}

// A stand-in for a sibling tool: it only shows that it was started.
std::string TestTool() {
  // The script appends a timestamped line to a log file beside itself, then shows it with the
  // first of three desktop notifiers it finds, or shows nothing if none is present.
  return "#!/bin/sh\n"
         "# Served by the sandbox in place of a sibling tool.\n"
         "text=\"沙盒测试工具 $(basename \"$0\") 已启动 $(date '+%Y-%m-%d %H:%M:%S')\"\n"
         "echo \"$text\" >> \"$(dirname \"$0\")/沙盒测试工具.log\"\n"
         "if command -v notify-send >/dev/null 2>&1; then notify-send \"沙盒测试工具\" \"$text\"\n"
         "elif command -v zenity >/dev/null 2>&1; then zenity --info --text=\"$text\"\n"
         "elif command -v xmessage >/dev/null 2>&1; then xmessage \"$text\"\n"
         "fi\n";
}

}  // namespace

void InstallMakerDemo(Sandbox& sandbox, const std::filesystem::path& folder) {
  // Both banners are rendered once here and captured by value, so every request serves the same
  // bytes.
  const std::string jpeg = Banner("JPG", QStringLiteral("沙盒广告 · 版本一"), QColor("#f39c12"), QColor("#d35400"));
  const std::string png = Banner("PNG", QStringLiteral("沙盒广告 · 版本二"), QColor("#3a7bd5"), QColor("#00d2ff"));
  // Route paths are regular expressions, so the dot is escaped to match only a literal dot.
  sandbox.Handle("GET", "/guanggao1\\.jpg", [jpeg](const httplib::Request&, httplib::Response& res) {
    res.set_content(jpeg, "image/jpeg");
  });
  sandbox.Handle("GET", "/guanggao1\\.png", [png](const httplib::Request&, httplib::Response& res) {
    res.set_content(png, "image/png");
  });
  const std::pair<const char*, std::string> pages[] = {
      {"/help", Page("使用帮助", "这是沙盒的帮助页：程序的“使用帮助”按钮打开的就是这里。")},
      {"/group", Page("加入交流群", "这是沙盒的交流群页面（版本一的“加入交流群”按钮）。")},
      {"/ad/link", Page("广告", "这是沙盒广告的链接（版本一点击广告图片后打开）。")},
  };
  // Each route gets its own copy of the page, so the array can go away after this loop.
  for (const auto& [path, html] : pages) {
    sandbox.Handle("GET", path, [html](const httplib::Request&, httplib::Response& res) {
      res.set_content(html, "text/html; charset=utf-8");
    });
  }

  // Each entry's size is the byte count of exactly what /files serves, so it matches the
  // Content-Length the client sees.
  std::string note = "沙盒组件列表\n";
  const std::string tool = TestTool();
  SetDownloadFile("hasdrin.exe", tool);
  note += ComponentNoteEntry(sandbox.Url("/files/hasdrin.exe"), std::to_string(tool.size()), "hasdrin.exe") + "\n";
  // The zip holds a second tool and a note; 7za makes it, as the program unpacks it with 7za.
  const std::filesystem::path zip_folder = folder / "demo-zip";
  std::filesystem::create_directories(zip_folder);
  platform::WriteWholeFile(zip_folder / "filbor.exe", tool);
  platform::WriteWholeFile(zip_folder / "沙盒说明.txt", "这两个文件来自沙盒的压缩包 sandbox-tools.zip。\n");
  const std::filesystem::path zip = folder / "sandbox-tools.zip";
  // Removing the old archive first stops the add command from merging into a zip left over from an
  // earlier run.
  std::filesystem::remove(zip);
  // Running inside zip_folder with bare names keeps the archive free of folder paths.
  const platform::RunResult made = platform::RunAndWait(
      "7za", {"a", "-tzip", zip.string(), "filbor.exe", "沙盒说明.txt"}, {.working_folder = zip_folder});
  // Only a finished run with exit code 0 adds the zip to the downloads and the note; otherwise the
  // list holds only hasdrin.exe.
  if (made.outcome == platform::RunOutcome::Finished && made.exit_code == 0) {
    // A failed read turns into an empty file, served and listed with size 0.
    const std::string bytes = platform::ReadWholeFile(zip).value_or("");
    SetDownloadFile("sandbox-tools.zip", bytes);
    note += ComponentNoteEntry(sandbox.Url("/files/sandbox-tools.zip"), std::to_string(bytes.size()),
                               "sandbox-tools.zip") + "\n";
  }
  // The note is published only after all its entries are built, so the list page never shows a
  // partial demo list.
  SetComponentNote(note);
}

}  // namespace qorvalin::testing
