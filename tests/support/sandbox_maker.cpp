#include "support/sandbox_maker.h"

#include "shell/scrambler_keys.h"
#include "shell/text_scrambler.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>

namespace qorvalin::testing {
namespace {

struct MakerState {
  std::mutex mutex;
  std::string version_body;
  std::string list_body;
  std::map<std::string, std::string> files;
};

MakerState& State() {
  static auto* state = new MakerState();
  return *state;
}

std::string NotePage(std::string_view note_text) {
  // The note service's answer: the note's text is one JSON string value.
  nlohmann::ordered_json page = {
      {"code", 0},
      {"data", {{"id", "qv-components"}, {"title", "组件列表"}, {"content", std::string(note_text)}}},
  };
  return page.dump();
}

}  // namespace

void ResetMakerEndpoints() {
  MakerState& s = State();
  std::lock_guard lock(s.mutex);
  s.version_body = shell::Scramble("|Tessaran|1.0.3.4&", shell::VersionKey);
  s.list_body = NotePage("");
  s.files.clear();
}

void SetVersionFileBody(std::string body) {
  std::lock_guard lock(State().mutex);
  State().version_body = std::move(body);
}

void SetPublishedVersion(std::string_view plain_text) {
  SetVersionFileBody(shell::Scramble(plain_text, shell::VersionKey));
}

void SetComponentNote(std::string_view note_text) { SetComponentListBody(NotePage(note_text)); }

void SetComponentListBody(std::string body) {
  std::lock_guard lock(State().mutex);
  State().list_body = std::move(body);
}

void SetDownloadFile(const std::string& name, std::string bytes) {
  std::lock_guard lock(State().mutex);
  State().files[name] = std::move(bytes);
}

std::string ComponentNoteEntry(std::string_view address, std::string_view size, std::string_view title) {
  return "path=\"" + std::string(address) + "\" filelength=\"" + std::string(size) + "\" title=\"" +
         std::string(title) + "\"";
}

void InstallMakerEndpoints(Sandbox& sandbox) {
  ResetMakerEndpoints();
  sandbox.Handle("GET", "/bbh.txt", [](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(State().mutex);
    res.set_content(State().version_body, "text/plain");
  });
  sandbox.Handle("GET", "/components/list.txt", [](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(State().mutex);
    res.set_content(State().list_body, "application/json; charset=utf-8");
  });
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

}  // namespace qorvalin::testing
