#include "json/json_reader.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qorvalin::json {
namespace {

// What a byte means inside a string: a byte taken over as it is, the end or an
// escape, or the lead byte of a multi-byte character and how to check it.
enum ByteKind : std::uint8_t {
  kStop,       // '"', '\\', a control character or a byte that starts no character
  kPlain,      // printable ASCII
  kTwo,        // C2..DF
  kThree,      // E1..EC, EE, EF: any two continuation bytes
  kThreeE0,    // E0: second byte A0..BF (no overlong forms)
  kThreeED,    // ED: second byte 80..9F (no encoded surrogates)
  kFourF0,     // F0: second byte 90..BF
  kFour,       // F1..F3
  kFourF4,     // F4: second byte 80..8F (nothing above U+10FFFF)
};

constexpr std::array<ByteKind, 256> kByteKind = [] {
  std::array<ByteKind, 256> t{};
  for (int c = 0; c < 256; ++c) {
    ByteKind k = kStop;
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') k = kPlain;
    else if (c >= 0xC2 && c <= 0xDF) k = kTwo;
    else if (c == 0xE0) k = kThreeE0;
    else if (c == 0xED) k = kThreeED;
    else if (c >= 0xE1 && c <= 0xEF) k = kThree;
    else if (c == 0xF0) k = kFourF0;
    else if (c >= 0xF1 && c <= 0xF3) k = kFour;
    else if (c == 0xF4) k = kFourF4;
    t[static_cast<std::size_t>(c)] = k;
  }
  return t;
}();

#if defined(__SSE2__)
// Position of the first of the 16 bytes at p that is '"', '\\', a control
// character or no ASCII, or 16 when there is none.
inline int FirstStop16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Compared as signed bytes, everything from 0x80 up is below 0x20 too.
  const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                    _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
  const int mask = _mm_movemask_epi8(stop);
  return mask == 0 ? 16 : __builtin_ctz(static_cast<unsigned>(mask));
}
#endif

// True when all eight bytes are printable ASCII other than '"' and '\\'.
[[maybe_unused]] inline bool PlainAscii8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const std::uint64_t below_space = (v - 0x2020202020202020ULL) & ~v & kHigh;
  return ((v & kHigh) | below_space | has_zero(v ^ 0x2222222222222222ULL) | has_zero(v ^ 0x5C5C5C5C5C5C5C5CULL)) == 0;
}

inline bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed character starting at p, or 0; `left` bytes remain.
inline std::size_t CharLength(const unsigned char* p, std::size_t left) {
  switch (kByteKind[p[0]]) {
    case kPlain: return 1;
    case kTwo: return left >= 2 && Continuation(p[1]) ? 2 : 0;
    case kThree: return left >= 3 && Continuation(p[1]) && Continuation(p[2]) ? 3 : 0;
    case kThreeE0: return left >= 3 && p[1] >= 0xA0 && p[1] <= 0xBF && Continuation(p[2]) ? 3 : 0;
    case kThreeED: return left >= 3 && p[1] >= 0x80 && p[1] <= 0x9F && Continuation(p[2]) ? 3 : 0;
    case kFourF0:
      return left >= 4 && p[1] >= 0x90 && p[1] <= 0xBF && Continuation(p[2]) && Continuation(p[3]) ? 4 : 0;
    case kFour: return left >= 4 && Continuation(p[1]) && Continuation(p[2]) && Continuation(p[3]) ? 4 : 0;
    case kFourF4:
      return left >= 4 && p[1] >= 0x80 && p[1] <= 0x8F && Continuation(p[2]) && Continuation(p[3]) ? 4 : 0;
    default: return 0;
  }
}

// A three-byte character led by E1..EC, EE or EF (whatever two continuation
// bytes follow, it is well formed): nearly every CJK character.
inline bool CommonThree(const unsigned char* p) {
  return (p[0] & 0xF0) == 0xE0 && p[0] != 0xE0 && p[0] != 0xED && Continuation(p[1]) && Continuation(p[2]);
}

// CommonThree for the two characters in the first six of the eight bytes at p.
inline bool TwoCommonThree(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native != std::endian::little) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return CommonThree(u) && CommonThree(u + 3);
  }
  // Leads (bytes 0 and 3) are E_, continuations (1, 2, 4, 5) are 10xxxxxx ...
  if ((v & 0x0000C0C0F0C0C0F0ULL) != 0x00008080E08080E0ULL) return false;
  // ... and neither lead is E0 or ED.
  constexpr unsigned kLeadLow = 0xDFFE;  // low nibbles 1..C, E, F
  return (kLeadLow >> (v & 0x0F) & kLeadLow >> (v >> 24 & 0x0F) & 1) != 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(JsonString& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// What a read needs besides the document: the stacks of members and elements
// of the open containers and the table that finds repeated keys. A thread
// keeps them from read to read, so that reading document after document does
// not grow them anew each time; once they hold more than kScratchKept bytes
// they are let go after the read unless a NodePool is open on the thread
// (and even then past kNodePoolBytes / 2).
struct ReaderScratch {
  std::vector<JsonValue::object_t::value_type> members;
  std::vector<JsonValue> items;
  std::vector<std::uint32_t> slots;
  std::vector<std::size_t> key_hashes;
  bool busy = false;

  std::size_t Bytes() const {
    return members.capacity() * sizeof(members[0]) + items.capacity() * sizeof(items[0]) +
           slots.capacity() * sizeof(slots[0]) + key_hashes.capacity() * sizeof(key_hashes[0]);
  }

  void Trim() {
    constexpr std::size_t kScratchKept = 64 * 1024;
    const std::size_t bytes = Bytes();
    if (bytes <= kScratchKept || (detail::NodePoolOpen() && bytes <= kNodePoolBytes / 2)) return;
    members = {};
    items = {};
    slots = {};
    key_hashes = {};
  }
};

class Reader {
 public:
  Reader(std::string_view text, ReaderScratch& scratch);

  bool Document(JsonValue& out) {
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    SkipSpace();
    if (!Value(out, 0)) return false;
    SkipSpace();
    return p_ == end_;
  }

 private:
  void SkipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool Value(JsonValue& out, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return Object(out, depth);
      case '[':
        return Array(out, depth);
      case '"':
        out = JsonValue(JsonValue::value_t::string);  // read in place, for the same reason as keys
        return String(out.get_ref<JsonString&>());
      case 't':
        out = true;
        return Word("true");
      case 'f':
        out = false;
        return Word("false");
      case 'n':
        out = nullptr;
        return Word("null");
      default:
        return Number(out);
    }
  }

  bool Word(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      return false;
    p_ += word.size();
    return true;
  }

  // Members and elements gather on stacks shared by every container being read
  // and move into their container in one piece at its end, so that it is
  // allocated once at its exact size (and indexed once, when it is large).
  bool Object(JsonValue& out, int depth) {
    if (depth >= kMaxJsonDepth) return false;
    ++p_;
    SkipSpace();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      out = JsonValue::object();
      return true;
    }
    const std::size_t base = members_.size();
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      // The key is read in its place on the stack: moving a short text calls
      // out to memcpy, once per key and value of a wide object.
      const std::size_t at = members_.size();
      members_.emplace_back();
      if (!String(members_.back().first)) return false;
      // Beyond the members checked as they are read, the key is hashed while
      // it is at hand, for the check when the object closes.
      key_hashes_.push_back(at - base < kRepeatScan ? 0 : HashKey(members_.back().first));
      SkipSpace();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      SkipSpace();
      JsonValue value;
      if (!Value(value, depth + 1)) return false;  // may grow the stack: positions, not pointers
      // A repeated key keeps its first place; the value read now replaces the
      // old one. Among the first kRepeatScan members repeats are found here;
      // beyond them all members are checked at once when the object closes.
      Member* const mine = members_.data() + at;
      Member* same = mine;
      if (at - base < kRepeatScan)
        same = std::find_if(members_.data() + base, mine, [&](const Member& m) { return m.first == mine->first; });
      same->second = std::move(value);
      if (same != mine) {
        members_.pop_back();
        key_hashes_.pop_back();
      }
      SkipSpace();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        if (members_.size() - base > kRepeatScan) DropRepeats(base);
        out = JsonValue::object();
        out.get_ref<JsonValue::object_t&>().assign_read(members_.begin() + static_cast<std::ptrdiff_t>(base),
                                                        members_.end());
        members_.resize(base);
        key_hashes_.resize(base);
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      SkipSpace();
    }
  }

  bool Array(JsonValue& out, int depth) {
    if (depth >= kMaxJsonDepth) return false;
    ++p_;
    SkipSpace();
    const std::size_t base = items_.size();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      out = JsonValue::array();
      return true;
    }
    for (;;) {
      JsonValue item;
      if (!Value(item, depth + 1)) return false;
      items_.push_back(std::move(item));
      SkipSpace();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        out = JsonValue::array();
        auto& items = out.get_ref<JsonValue::array_t&>();
        items.reserve(items_.size() - base);
        std::move(items_.begin() + static_cast<std::ptrdiff_t>(base), items_.end(), std::back_inserter(items));
        items_.resize(base);
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      SkipSpace();
    }
  }

  // The end of the run of bytes that a string takes as they stand (printable
  // ASCII other than '"' and '\\', well-formed UTF-8) starting at p: the first
  // byte that is none of those, or end_.
  const char* RunEnd(const char* p) const {
    const char* const end = end_;
    for (;;) {
#if defined(__SSE2__)
      while (end - p >= 16) {
        const int at = FirstStop16(p);
        p += at;
        if (at < 16) break;
      }
#endif
      if (p == end) return p;
      const auto c = static_cast<unsigned char>(*p);
      if (c < 0x80) {
        if (kByteKind[c] != kPlain) return p;
        // ASCII tends to come in runs: eight bytes at a time once one is seen.
        ++p;
#if !defined(__SSE2__)
        if (end - p >= 8 && static_cast<unsigned char>(*p) < 0x80)
          while (end - p >= 8 && PlainAscii8(p)) p += 8;
#endif
        continue;
      }
      // Chinese text is mostly three-byte characters in a row: those skip the table.
      const auto* u = reinterpret_cast<const unsigned char*>(p);
      if (end - p >= 3 && CommonThree(u)) {
        p += 3;
        while (end - p >= 8 && TwoCommonThree(p)) p += 6;
        while (end - p >= 3 && CommonThree(reinterpret_cast<const unsigned char*>(p))) p += 3;
        continue;
      }
      const std::size_t len = CharLength(u, static_cast<std::size_t>(end - p));
      if (len == 0) return p;
      p += len;
    }
  }

  // Appends the string starting at the opening quote to out.
  bool String(JsonString& out) {
    const char* run = ++p_;
    bool reserved = false;
    for (;;) {
      p_ = RunEnd(p_);
      if (p_ == end_) return false;
      out.append(run, p_);
      const char c = *p_++;
      if (c == '"') return true;
      if (c == '\\' && !reserved) {
        // A text with escapes is appended piece by piece: room for all of it at once.
        out.reserve(out.size() + LengthBound(p_ - 1));
        reserved = true;
      }
      if (c != '\\' || p_ == end_) return false;  // a control character, no UTF-8, or a text ending in "\"
      switch (*p_++) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u':
          if (!Unicode(out)) return false;
          break;
        default:
          return false;
      }
      run = p_;
    }
  }

  // Bytes from `from` (inside a string, not within an escape) up to the quote
  // that ends the string, or to the end of the text: at least as many as the
  // rest of the string takes once read.
  std::size_t LengthBound(const char* from) const {
    for (const char* q = from; q < end_; ++q) {
      q = static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(end_ - q)));
      if (!q) break;
      std::size_t backslashes = 0;
      for (const char* b = q; b > from && b[-1] == '\\'; --b) ++backslashes;
      if (backslashes % 2 == 0) return static_cast<std::size_t>(q - from);
    }
    return static_cast<std::size_t>(end_ - from);
  }

  bool Hex4(char32_t& value) {
    if (end_ - p_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = HexValue(p_[i]);
      if (h < 0) return false;
      value = (value << 4) | static_cast<char32_t>(h);
    }
    p_ += 4;
    return true;
  }

  // The character of a \u escape (p_ after the "u"). A surrogate that is not
  // half of a pair stands for a character lost on the way and reads as U+FFFD,
  // as a script engine would show it, rather than making the whole text unreadable.
  bool Unicode(JsonString& out) {
    char32_t cp = 0;
    if (!Hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    } else if (cp >= 0xD800 && cp <= 0xDBFF) {
      const char* partner = p_;
      char32_t low = 0;
      if (end_ - p_ >= 2 && p_[0] == '\\' && p_[1] == 'u' && (p_ += 2, Hex4(low)) && low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      } else {
        p_ = partner;  // whatever follows is read on its own
        cp = 0xFFFD;
      }
    }
    AppendUtf8(out, cp);
    return true;
  }

  bool Number(JsonValue& out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    const char* digits = p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && IsDigit(*p_)) ++p_;
    } else {
      return false;
    }
    const std::size_t whole_digits = static_cast<std::size_t>(p_ - digits);
    bool whole = true;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !IsDigit(*p_)) return false;
      while (p_ < end_ && IsDigit(*p_)) ++p_;
      whole = false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !IsDigit(*p_)) return false;
      while (p_ < end_ && IsDigit(*p_)) ++p_;
      whole = false;
    }
    if (whole && whole_digits <= 15) {
      // Exact in a double; "-0" reads as 0, as an integer would.
      std::uint64_t v = 0;
      for (const char* d = digits; d < p_; ++d) v = v * 10 + static_cast<std::uint64_t>(*d - '0');
      out = negative && v != 0 ? -static_cast<double>(v) : static_cast<double>(v);
      return true;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(start, p_, value);
    if (ec == std::errc::result_out_of_range) {
      value = OutOfRange(digits, p_, negative);
    } else if (ec != std::errc() || end != p_) {
      return false;
    }
    out = value;
    return true;
  }

  // A number a double cannot hold: the largest finite double of its sign when
  // its magnitude is above 1, else (too small) zero of its sign.
  static double OutOfRange(const char* digits, const char* end, bool negative) {
    long long point = 0;          // digits before the decimal point
    long long first = -1;         // index of the first non-zero digit
    long long index = 0;
    long long exponent = 0;
    bool in_fraction = false;
    const char* p = digits;
    for (; p < end && *p != 'e' && *p != 'E'; ++p) {
      if (*p == '.') {
        in_fraction = true;
        continue;
      }
      if (!in_fraction) ++point;
      if (first < 0 && *p != '0') first = index;
      ++index;
    }
    if (p < end) {
      ++p;
      bool minus = false;
      if (*p == '+' || *p == '-') minus = *p++ == '-';
      for (; p < end; ++p) exponent = std::min<long long>(exponent * 10 + (*p - '0'), 1LL << 40);
      if (minus) exponent = -exponent;
    }
    const bool huge = first >= 0 && point - first - 1 + exponent >= 0;
    const double magnitude = huge ? std::numeric_limits<double>::max() : 0.0;
    return negative ? -magnitude : magnitude;
  }

  // Drops the repeated keys of the object whose members are members_[base,
  // end), each repeat's value replacing the earlier one in its place, through
  // a hash table of member positions made for this object alone: the object
  // itself gets an index only if it is looked up often (IndexedMap).
  void DropRepeats(std::size_t base) {
    Member* const members = members_.data() + base;
    const std::size_t n = members_.size() - base;
    std::size_t slot_count = 32;
    while (slot_count < n * 2) slot_count *= 2;
    auto& slots = scratch_.slots;
    std::size_t* const hashes = key_hashes_.data() + base;
    slots.assign(slot_count, 0);
    for (std::size_t i = 0; i < kRepeatScan; ++i) hashes[i] = HashKey(members[i].first);
    const std::size_t mask = slot_count - 1;
    // A slot holds position + 1 in its low bits (0 is free) and as much of
    // the upper half of the hash as the rest holds, so that probing rarely
    // compares a key: four bytes a slot keep the table of a wide object
    // half as large, and nearly every slot of it is a cache miss.
    const std::uint32_t position_mask = static_cast<std::uint32_t>((std::uint64_t{1} << std::bit_width(n)) - 1);
    // The slot of a member a few places ahead is fetched while this one is placed.
    constexpr std::size_t kAhead = 8;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) __builtin_prefetch(&slots[hashes[i + kAhead] & mask]);
      const std::uint32_t tag = static_cast<std::uint32_t>(static_cast<std::uint64_t>(hashes[i]) >> 32) & ~position_mask;
      std::size_t s = hashes[i] & mask;
      for (;; s = (s + 1) & mask) {
        const std::uint32_t slot = slots[s];
        if (slot == 0) break;
        if ((slot & ~position_mask) == tag && members[(slot & position_mask) - 1].first == members[i].first) break;
      }
      if (slots[s] != 0) {
        members[(slots[s] & position_mask) - 1].second = std::move(members[i].second);
        continue;
      }
      if (kept != i) members[kept] = std::move(members[i]);
      slots[s] = tag | static_cast<std::uint32_t>(kept + 1);
      ++kept;
    }
    members_.resize(base + kept);
    key_hashes_.resize(base + kept);
  }

  using Member = JsonValue::object_t::value_type;
  // Members up to this many are checked for a repeat as they are read.
  static constexpr std::size_t kRepeatScan = 16;

  const char* p_;
  const char* end_;
  ReaderScratch& scratch_;
  std::vector<Member>& members_;
  std::vector<std::size_t>& key_hashes_;  // beside members_, one for each
  std::vector<JsonValue>& items_;
};

Reader::Reader(std::string_view text, ReaderScratch& scratch)
    : p_(text.data()), end_(text.data() + text.size()), scratch_(scratch), members_(scratch.members),
      key_hashes_(scratch.key_hashes), items_(scratch.items) {}

thread_local ReaderScratch t_scratch;

}  // namespace

namespace {
std::atomic<detail::ReadWatcher> g_read_watcher{nullptr};
}  // namespace

void detail::SetReadWatcher(ReadWatcher watcher) { g_read_watcher = watcher; }

std::optional<JsonValue> ReadJson(std::string_view text) {
  if (const detail::ReadWatcher watcher = g_read_watcher.load(std::memory_order_relaxed)) watcher(text);
  const NodeBatch batch;  // the document is made in one go
  // A read never starts another on its thread, but a scratch in use is never shared.
  ReaderScratch own;
  ReaderScratch& scratch = t_scratch.busy ? own : t_scratch;
  scratch.busy = true;
  JsonValue root;
  bool read = false;
  {
    Reader reader(text, scratch);
    read = reader.Document(root);
  }
  // An unfinished read leaves values on the stacks: they go now.
  scratch.members.clear();
  scratch.key_hashes.clear();
  scratch.items.clear();
  scratch.Trim();
  scratch.busy = false;
  if (!read) return std::nullopt;
  return root;
}

}  // namespace qorvalin::json
