/*
 * Writes the program's small state files, each holding the scrambled text of one value: the
 * heartbeat in both the data folder and the config root, the version record and the file version.
 */
#include "shell/state_files.h"

#include "platform/file_io.h"
#include "shell/text_scrambler.h"
#include "shell/time_text.h"

namespace qorvalin::shell {

namespace {

std::string TodayText() { return TimeToText(std::nullopt, 0, 1); }

bool WriteScrambled(const std::filesystem::path& file, std::string_view text, std::string_view key) {
  return platform::WriteWholeFile(file, Scramble(text, key));
}

}  // namespace

bool WriteDataHeartbeat(const std::filesystem::path& data_folder) {
  // The data folder's heartbeat uses HeartbeatKey and the config root's uses StateKey, though both
  // files are named ts.ini.
  return WriteScrambled(data_folder / "ts.ini", TodayText(), HeartbeatKey);
}

bool WriteConfigHeartbeat(const std::filesystem::path& config_root) {
  return WriteScrambled(config_root / "ts.ini", TodayText(), StateKey);
}

bool WriteHeartbeat(const std::filesystem::path& data_folder, const std::filesystem::path& config_root) {
  // Both writes happen before the results are combined, so a failed first write does not skip the
  // second.
  const bool data_ok = WriteDataHeartbeat(data_folder);
  const bool config_ok = WriteConfigHeartbeat(config_root);
  return data_ok && config_ok;
}

bool WriteRecordFile(const std::filesystem::path& config_root, std::string_view version_record) {
  return WriteScrambled(config_root / "bdwsd.ini", version_record, StateKey);
}

bool WriteVersionFile(const std::filesystem::path& config_root, std::string_view file_version) {
  return WriteScrambled(config_root / "bbh.ini", file_version, StateKey);
}

}  // namespace qorvalin::shell
