#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One regular expression run over one subject text, keeping the match list for
// reading. ECMAScript-style syntax (\d, lazy .*?, groups, alternation) on
// PCRE2 in UTF mode. Failures are silent: a bad pattern, an index out of range
// or a missing match list gives false, 0 or "".
namespace qorvalin::script {

struct RegexOptions {
  bool case_sensitive = false;
  bool multiline = true;    // ^ and $ also match at line breaks
  bool global = true;       // all matches rather than the first
  bool quote_marker = false;  // "#引号" in the pattern stands for a double quote
};

class RegexMatcher {
 public:
  // An empty matcher; create must run before the reading operations.
  RegexMatcher();
  // A second handle on the same pattern and match list.
  RegexMatcher(const RegexMatcher&) = default;
  RegexMatcher& operator=(const RegexMatcher&) = default;
  ~RegexMatcher();

  // Compiles the pattern, runs it over the subject and keeps the matches. True
  // when a match list was produced (also an empty one); false for a pattern
  // that does not compile or a search that ran into the backtracking limit.
  bool create(std::string_view pattern, std::string_view subject, RegexOptions options = {});

  // The pattern in force (marker already replaced); "" before create.
  std::string get_pattern() const;

  // The subject with the listed matches replaced; "$1".."$99", "$&", "$`",
  // "$'" and "$$" refer to groups, the match, its surroundings and a "$".
  // "" when there is no match list.
  std::string replace(std::string_view replacement) const;

  // Number of matches; 0 when there is no match list.
  int match_count() const;

  // Text of match index (1-based); position, when given, receives its 0-based
  // byte offset in the GBK form of the subject (-1 when there is none).
  std::string get_match(int index, long long* position = nullptr) const;

  // Text of group group_index (1-based) of match match_index (1-based); "" for
  // a group that did not take part.
  std::string get_submatch(int match_index, int group_index, long long* position = nullptr) const;

  // Number of groups of the first match; 0 without matches.
  int submatch_count() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Group 1 of every match, in order; none when the pattern does not compile.
std::vector<std::string> FirstGroups(std::string_view pattern, std::string_view subject, RegexOptions options = {});

}  // namespace qorvalin::script
