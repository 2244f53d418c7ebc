#pragma once

// Options of a Pinduoduo window for tests and benchmarks: its folders under one
// root, and every hook that would open a dialog, a message box or the login
// tool made quiet (callers override what they watch). Header-only: the window
// lives in the ui library, which the core test support does not link.

#include <filesystem>
#include <memory>

#include "gui/pinduoduo/pinduoduo_window.h"

namespace qorvalin::test {

inline pinduoduo::PinduoduoWindowOptions QuietWindowOptions(const std::filesystem::path& root,
                                                            const std::filesystem::path& browser_cache) {
  return {
      .config_root = root / "config",
      .data_folder = root / "config" / "data",
      .browser_cache_folder = browser_cache,
      .settings_folder = root / "config" / "settings",
      .desktop_folder = root / "desktop",
      .run = {},
      .message = [](QWidget*, const QString&) {},
      .choose_folder = [](QWidget*) { return QString(); },
      .ensure_source_login = [](std::string_view, std::stop_token) {},
      .open_keyword_editor = [](QWidget*, std::string_view) {},
      .clock = {},
      .persist_settings = true,
      .load_store_page = true,
      .notify = [](const QString&, const QString&) {},
      // Products uploaded before are skipped, as the question's default.
      .ask_send_again = [](QWidget*, int) { return false; },
  };
}

// The window shown, with its settings restore landed, as a seller finds it.
inline std::unique_ptr<pinduoduo::PinduoduoWindow> ShownWindow(pinduoduo::PinduoduoWindowOptions options) {
  auto window = std::make_unique<pinduoduo::PinduoduoWindow>(std::move(options));
  window->show();
  window->FinishSettingsRestore();
  return window;
}

}  // namespace qorvalin::test
