#include "platform/profile_file.h"

#include "platform/ascii_text.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace qorvalin::platform {
namespace {

// The raw bytes of one line, so lines we do not change are written back as
// they were, GBK bytes the codec cannot map included.
struct Line {
  std::string content;  // without its line ending
  std::string_view eol;  // "\r\n", "\n" or "" for a last line without one
};

std::vector<Line> SplitLines(std::string_view bytes) {
  std::vector<Line> lines;
  std::size_t from = 0;
  while (from < bytes.size()) {
    std::size_t nl = bytes.find('\n', from);
    if (nl == std::string_view::npos) {
      lines.push_back({std::string(bytes.substr(from)), ""});
      break;
    }
    bool crlf = nl > from && bytes[nl - 1] == '\r';
    lines.push_back({std::string(bytes.substr(from, nl - from - (crlf ? 1 : 0))), crlf ? "\r\n" : "\n"});
    from = nl + 1;
  }
  return lines;
}

std::string_view TrimIni(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r";
  std::size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(kBlanks);
  return s.substr(b, e - b + 1);
}

// The section name when the line is a section header. The line is compared in
// UTF-8: a GBK trail byte can equal "]" or an ASCII letter, so raw bytes would
// mismatch names.
std::optional<std::string> SectionName(const Line& line) {
  std::string text = GbkToUtf8(line.content);
  std::string_view t = TrimIni(text);
  if (t.empty() || t.front() != '[') return std::nullopt;
  t.remove_prefix(1);
  std::size_t close = t.find(']');
  return std::string(TrimIni(close == std::string_view::npos ? t : t.substr(0, close)));
}

struct KeyValue {
  std::string key;
  std::string value;
};

std::optional<KeyValue> KeyLine(const Line& line) {
  std::string text = GbkToUtf8(line.content);
  std::size_t eq = text.find('=');
  if (eq == std::string::npos) return std::nullopt;
  std::string_view t = text;
  return KeyValue{std::string(TrimIni(t.substr(0, eq))), std::string(TrimIni(t.substr(eq + 1)))};
}

// A section or key name as the file holds it once written: trimmed and
// reduced to what GBK holds. Names are looked up in this form, so that what a
// write stored (an emoji or a broken byte stored as "?") is found again.
std::string AsStored(std::string_view name) { return ToAnsiCodePage(TrimIni(name)); }

struct Located {
  std::optional<std::size_t> section;  // index of the header line
  std::size_t section_end = 0;         // first line after the section
  std::optional<std::size_t> key;      // index of the key line
  std::string value;
};

Located Locate(const std::vector<Line>& lines, std::string_view section) {
  Located at;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::optional<std::string> name = SectionName(lines[i]);
    if (!name) continue;
    if (at.section) {  // the first header after ours ends it
      at.section_end = i;
      return at;
    }
    if (EqualsIgnoreAsciiCase(*name, AsStored(section))) at.section = i;
  }
  if (!at.section) return at;
  at.section_end = lines.size();
  return at;
}

void FindKey(const std::vector<Line>& lines, std::string_view key, Located& at) {
  if (!at.section) return;
  for (std::size_t i = *at.section + 1; i < at.section_end; ++i) {
    std::optional<KeyValue> kv = KeyLine(lines[i]);
    if (kv && EqualsIgnoreAsciiCase(kv->key, AsStored(key))) {
      at.key = i;
      at.value = std::move(kv->value);
      return;
    }
  }
}

bool Storable(std::string_view section, std::string_view key, std::string_view value) {
  auto has_break = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
  std::string_view k = TrimIni(key);
  if (k.empty() || k.front() == '[' || k.find('=') != std::string_view::npos) return false;
  if (section.find(']') != std::string_view::npos) return false;
  return !has_break(section) && !has_break(key) && !has_break(value);
}

// Writers of the same file within this process must not interleave their
// read-modify-write cycles, or one value would be lost.
std::mutex& WriteMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::string ReadProfileString(const std::filesystem::path& path, std::string_view section, std::string_view key,
                              std::string_view default_value, std::size_t limit) {
  auto cut = [limit](std::string_view s) {
    return limit == kNoReadLimit ? std::string(s) : TruncateToGbkBytes(s, limit);
  };
  // Only a regular file is read (a FIFO would never end the read).
  std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes) return cut(default_value);
  const std::vector<Line> lines = SplitLines(*bytes);
  Located at = Locate(lines, section);
  FindKey(lines, key, at);
  if (!at.key) return cut(default_value);
  return cut(at.value);
}

std::vector<std::pair<std::string, std::string>> ReadProfileSection(const std::filesystem::path& path,
                                                                    std::string_view section, std::size_t limit) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes) return entries;
  const std::vector<Line> lines = SplitLines(*bytes);
  const Located at = Locate(lines, section);
  if (!at.section) return entries;
  for (std::size_t i = *at.section + 1; i < at.section_end; ++i) {
    std::optional<KeyValue> kv = KeyLine(lines[i]);
    if (!kv || kv->key.empty()) continue;
    const bool seen = std::any_of(entries.begin(), entries.end(),
                                  [&](const auto& e) { return EqualsIgnoreAsciiCase(e.first, kv->key); });
    if (seen) continue;
    entries.emplace_back(std::move(kv->key),
                         limit == kNoReadLimit ? std::move(kv->value) : TruncateToGbkBytes(kv->value, limit));
  }
  return entries;
}

bool WriteProfileString(const std::filesystem::path& path, std::string_view section, std::string_view key,
                        std::string_view value, WriteOptions options) {
  if (!Storable(section, key, value)) return false;
  return WriteProfileStrings(path, {{std::string(section), std::string(key), std::string(value)}}, options);
}

bool WriteProfileStrings(const std::filesystem::path& path, const std::vector<ProfileEntry>& entries,
                         WriteOptions options) {
  std::lock_guard lock(WriteMutex());

  std::string bytes;
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (std::filesystem::exists(status)) {
    // Never replace what we could not read (or what is no file at all).
    if (!std::filesystem::is_regular_file(status)) return false;
    std::optional<std::string> old = ReadWholeFile(path);
    if (!old) return false;
    bytes = std::move(*old);
    // A file only its owner may read stays that way, whoever writes it next.
    using std::filesystem::perms;
    if ((status.permissions() & (perms::group_all | perms::others_all)) == perms::none) options.owner_only = true;
  }
  std::vector<Line> lines = SplitLines(bytes);
  std::string_view eol = bytes.find("\r\n") != std::string::npos || bytes.find('\n') == std::string::npos ? "\r\n" : "\n";

  bool any = false;
  for (const ProfileEntry& entry : entries) {
    if (!Storable(entry.section, entry.key, entry.value)) continue;
    any = true;
    const std::string key_line = Utf8ToGbk(TrimIni(entry.key)) + "=" + Utf8ToGbk(entry.value);
    Located at = Locate(lines, entry.section);
    FindKey(lines, entry.key, at);
    if (at.key) {
      lines[*at.key].content = key_line;
      continue;
    }
    std::size_t insert_at = lines.size();
    if (at.section) {
      // After the section's last non-blank line, so blank lines that separate
      // it from the next section stay where they are.
      insert_at = *at.section + 1;
      for (std::size_t i = *at.section + 1; i < at.section_end; ++i)
        if (!TrimIni(lines[i].content).empty()) insert_at = i + 1;
    }
    if (insert_at > 0 && lines[insert_at - 1].eol.empty()) lines[insert_at - 1].eol = eol;
    std::vector<Line> added;
    if (!at.section) added.push_back({"[" + Utf8ToGbk(TrimIni(entry.section)) + "]", eol});
    added.push_back({key_line, eol});
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), added.begin(), added.end());
  }
  if (!any) return false;

  std::string out;
  out.reserve(bytes.size() + 256);
  for (const Line& line : lines) {
    out += line.content;
    out += line.eol;
  }
  return WriteWholeFile(path, out, options);
}

}  // namespace qorvalin::platform
