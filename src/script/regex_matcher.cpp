/*
 * Compiles a pattern with PCRE2 in UTF mode and, inside create, runs it over the whole subject at
 * once, storing each match's byte spans in a flat list in State. The reading methods (match_count,
 * get_match, get_submatch, submatch_count, replace) only index into that list. Copies share one
 * State through the shared_ptr, so create on any copy changes what every copy reads. Reported
 * positions are GBK lengths of the subject text before a match.
 */
#include "script/regex_matcher.h"

// Must come before pcre2.h so the unsuffixed PCRE2 names resolve to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "platform/text_codec.h"

#include <vector>

namespace qorvalin::script {
namespace {

// Backtracking budget of one search; a pattern that needs more over a subject
// gives up (no matches) instead of hanging the run.
constexpr uint32_t kMatchLimit = 5'000'000;
constexpr uint32_t kDepthLimit = 100'000;
// PCRE2 counts the heap limit in kibibytes, so this is 64 MiB of backtracking memory.
constexpr PCRE2_SIZE kHeapLimitKb = 64 * 1024;

constexpr std::string_view kQuoteMarker = "#引号";

// These deleters let each unique_ptr free its PCRE2 object on every return path of create.
struct CodeDeleter {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
};
using CodePtr = std::unique_ptr<pcre2_code, CodeDeleter>;
using MatchDataPtr = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;
using MatchContextPtr = std::unique_ptr<pcre2_match_context, MatchContextDeleter>;

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(text, pos);
  return out;
}

// Returns the index just past the UTF-8 character that starts at pos by skipping continuation
// bytes (10xxxxxx). In "中a", pos 0 gives 3. At pos == size it gives size + 1, which ends create's
// search loop.
std::size_t NextCharEnd(std::string_view s, std::size_t pos) {
  ++pos;
  while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

}  // namespace

// Byte ranges of one match: [0] the whole match, [g] group g; npos when a group
// did not take part.
struct Span {
  std::size_t begin = std::string::npos;
  std::size_t end = std::string::npos;
};

struct RegexMatcher::State {
  bool has_list = false;
  std::string pattern;
  std::string subject;
  int group_count = 0;
  // Flat list: match i occupies spans[i * stride, (i + 1) * stride).
  std::vector<Span> spans;
  // One span for the whole match plus one per group, so 2 groups and 3 matches give 9 spans.
  std::size_t stride = 1;

  std::size_t Count() const { return spans.size() / stride; }

  // Takes 1-based match numbers. Group 0 is the whole match. Any index outside the list gives
  // nullptr.
  const Span* Group(int match_index, int group_index) const {
    if (!has_list || match_index < 1 || static_cast<std::size_t>(match_index) > Count()) return nullptr;
    if (group_index < 0 || static_cast<std::size_t>(group_index) >= stride) return nullptr;
    return &spans[static_cast<std::size_t>(match_index - 1) * stride + static_cast<std::size_t>(group_index)];
  }

  std::string Text(const Span* span, long long* position) const {
    if (span == nullptr || span->begin == std::string::npos) {
      if (position) *position = -1;
      return "";
    }
    if (position)
      *position = static_cast<long long>(platform::GbkLength(std::string_view(subject).substr(0, span->begin)));
    return subject.substr(span->begin, span->end - span->begin);
  }
};

RegexMatcher::RegexMatcher() : state_(std::make_shared<State>()) {}

RegexMatcher::~RegexMatcher() = default;

bool RegexMatcher::create(std::string_view pattern, std::string_view subject, RegexOptions options) {
  State& st = *state_;
  // Clears the previous run first, so a failed create leaves has_list false and the readers return
  // empty results.
  st = State{};
  st.pattern = options.quote_marker ? ReplaceAll(pattern, kQuoteMarker, "\"") : std::string(pattern);
  st.subject.assign(subject);

  uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF;
  if (!options.case_sensitive) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  CodePtr code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(st.pattern.data()), st.pattern.size(), flags,
                             &error, &error_offset, nullptr));
  if (!code) return false;
  pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);  // falls back to the interpreter on failure
  uint32_t captures = 0;
  pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &captures);
  st.group_count = static_cast<int>(captures);
  st.stride = captures + 1;

  MatchDataPtr data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
  MatchContextPtr context(pcre2_match_context_create(nullptr));
  if (!data || !context) return false;
  // Exceeding any of these limits makes pcre2_match return a negative code other than NOMATCH, so
  // create fails.
  pcre2_set_match_limit(context.get(), kMatchLimit);
  pcre2_set_depth_limit(context.get(), kDepthLimit);
  pcre2_set_heap_limit(context.get(), kHeapLimitKb);

  const auto* text = reinterpret_cast<PCRE2_SPTR>(st.subject.data());
  const std::size_t length = st.subject.size();
  std::size_t offset = 0;
  uint32_t match_flags = 0;
  // Uses <= so that an empty match at the very end of the subject is still tried.
  while (offset <= length) {
    int rc = pcre2_match(code.get(), text, length, offset, match_flags, data.get(), context.get());
    if (rc == PCRE2_ERROR_NOMATCH) {
      if (match_flags == 0) break;
      // No non-empty match at an empty match's place: step one character on.
      match_flags = 0;
      offset = NextCharEnd(st.subject, offset);
      continue;
    }
    if (rc < 0) {
      st.spans.clear();  // backtracking limit or another failure: nothing trustworthy
      return false;
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    for (uint32_t g = 0; g <= captures; ++g) {
      if (ov[2 * g] == PCRE2_UNSET) st.spans.push_back({});
      else st.spans.push_back({ov[2 * g], ov[2 * g + 1]});
    }
    if (!options.global) break;
    offset = ov[1];
    // After an empty match, look for a non-empty one at the same place first.
    match_flags = ov[0] == ov[1] ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
  }
  // Set even when nothing matched, so an empty list still counts as a result.
  st.has_list = true;
  return true;
}

std::string RegexMatcher::get_pattern() const { return state_->pattern; }

// For "a1b2", pattern (\d) and replacement "<$1>", the result is "a<1>b<2>". Subject text between
// matches is copied unchanged.
std::string RegexMatcher::replace(std::string_view replacement) const {
  const State& st = *state_;
  if (!st.has_list) return "";
  std::string out;
  out.reserve(st.subject.size());
  std::size_t last = 0;
  for (std::size_t base = 0; base < st.spans.size(); base += st.stride) {
    const Span* m = &st.spans[base];
    out.append(st.subject, last, m[0].begin - last);
    for (std::size_t i = 0; i < replacement.size(); ++i) {
      char c = replacement[i];
      // A '$' at the very end of the replacement stays literal.
      if (c != '$' || i + 1 >= replacement.size()) {
        out += c;
        continue;
      }
      char n = replacement[i + 1];
      if (n == '$') {
        out += '$';
        ++i;
      } else if (n == '&') {
        out.append(st.subject, m[0].begin, m[0].end - m[0].begin);
        ++i;
      } else if (n == '`') {
        out.append(st.subject, 0, m[0].begin);
        ++i;
      } else if (n == '\'') {
        out.append(st.subject, m[0].end);
        ++i;
      } else if (n >= '0' && n <= '9') {
        // Two digits when they name an existing group, else one; "$0" and a
        // reference to a group that does not exist stay literal text.
        int group = n - '0';
        std::size_t used = 1;
        // With 12 groups, "$12" means group 12. With 3 groups, it means group 1 followed by a
        // literal "2".
        if (i + 2 < replacement.size() && replacement[i + 2] >= '0' && replacement[i + 2] <= '9') {
          int two = group * 10 + (replacement[i + 2] - '0');
          if (two >= 1 && two <= st.group_count) {
            group = two;
            used = 2;
          }
        }
        // Only the '$' is written here; the digit is then copied as ordinary text on the next
        // pass.
        if (group < 1 || group > st.group_count) {
          out += c;
          continue;
        }
        const Span& s = m[static_cast<std::size_t>(group)];
        // A group that did not take part adds nothing.
        if (s.begin != std::string::npos) out.append(st.subject, s.begin, s.end - s.begin);
        i += used;
      } else {
        out += c;
      }
    }
    last = m[0].end;
  }
  out.append(st.subject, last);
  return out;
}

int RegexMatcher::match_count() const {
  return state_->has_list ? static_cast<int>(state_->Count()) : 0;
}

std::string RegexMatcher::get_match(int index, long long* position) const {
  return state_->Text(state_->Group(index, 0), position);
}

std::string RegexMatcher::get_submatch(int match_index, int group_index, long long* position) const {
  // Rejects group 0 so this call never returns the whole match.
  if (group_index < 1) {
    if (position) *position = -1;
    return "";
  }
  return state_->Text(state_->Group(match_index, group_index), position);
}

int RegexMatcher::submatch_count() const {
  // The group count is the same for every match, because it comes from the pattern.
  return state_->spans.empty() ? 0 : state_->group_count;
}

std::vector<std::string> FirstGroups(std::string_view pattern, std::string_view subject, RegexOptions options) {
  RegexMatcher matcher;
  std::vector<std::string> out;
  if (!matcher.create(pattern, subject, options)) return out;
  // A pattern without groups yields one "" per match, since Group then returns nullptr.
  for (int i = 1; i <= matcher.match_count(); ++i) out.push_back(matcher.get_submatch(i, 1));
  return out;
}

}  // namespace qorvalin::script
