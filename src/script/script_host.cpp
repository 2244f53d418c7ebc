#include "script/script_host.h"

#include <duktape.h>

#include "platform/text_codec.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace qorvalin::script {
namespace {

using Clock = std::chrono::steady_clock;

// Per-engine bookkeeping, reached by Duktape through the heap's user data:
// the deadline of the running call and the memory the engine holds.
struct HeapGuard {
  bool has_deadline = false;
  Clock::time_point deadline = {};
  std::size_t used = 0;
  std::size_t cap = 0;
};

// Every block carries its size in front, so that the cap can be kept exactly.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* GuardedAlloc(void* udata, duk_size_t size) {
  auto* guard = static_cast<HeapGuard*>(udata);
  if (size == 0) return nullptr;
  if (size > guard->cap - guard->used) return nullptr;  // Duktape turns this into an error
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  guard->used += size;
  return block + kHeader;
}

void GuardedFree(void* udata, void* ptr) {
  if (!ptr) return;
  auto* guard = static_cast<HeapGuard*>(udata);
  auto* block = static_cast<unsigned char*>(ptr) - kHeader;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  guard->used -= size;
  std::free(block);
}

void* GuardedRealloc(void* udata, void* ptr, duk_size_t size) {
  auto* guard = static_cast<HeapGuard*>(udata);
  if (!ptr) return GuardedAlloc(udata, size);
  if (size == 0) {
    GuardedFree(udata, ptr);
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(ptr) - kHeader;
  std::size_t old_size = 0;
  std::memcpy(&old_size, block, sizeof old_size);
  if (size > old_size && size - old_size > guard->cap - guard->used) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  guard->used = guard->used - old_size + size;
  return grown + kHeader;
}

// Reached only for an error outside every protected call, which this host
// never makes; there is no way back into the program from here.
void FatalHandler(void*, const char*) { std::abort(); }

struct HeapDeleter {
  void operator()(duk_context* ctx) const { duk_destroy_heap(ctx); }
};
using HeapPtr = std::unique_ptr<duk_context, HeapDeleter>;

std::string ToEngine(std::string_view text) { return platform::ToAnsiCodePage(text); }

// The engine keeps characters beyond U+FFFF as surrogate pairs, each encoded
// on its own (CESU-8); join the pairs into UTF-8 and make a lone surrogate "?",
// then reduce to the ANSI code page.
std::string FromEngine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto surrogate = [&](std::size_t i, unsigned char lo, unsigned char hi) {
    return i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xED &&
           static_cast<unsigned char>(text[i + 1]) >= lo && static_cast<unsigned char>(text[i + 1]) <= hi;
  };
  for (std::size_t i = 0; i < text.size();) {
    if (surrogate(i, 0xA0, 0xAF) && surrogate(i + 3, 0xB0, 0xBF)) {
      char32_t high = 0xD000 | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
      char32_t low = 0xD000 | ((text[i + 4] & 0x3F) << 6) | (text[i + 5] & 0x3F);
      char32_t cp = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
      i += 6;
    } else if (surrogate(i, 0xA0, 0xBF)) {
      out += '?';
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return platform::ToAnsiCodePage(out);
}

// Replaces the value on top of the stack by its text, as a script's String()
// gives it; undefined and null become "". Called inside the protected call,
// so a toString that throws fails the call and one that never returns runs
// into the call's time limit.
duk_ret_t ResultAsText(duk_context* ctx) {
  if (duk_is_null_or_undefined(ctx, -1)) {
    duk_pop(ctx);
    duk_push_lstring(ctx, "", 0);
  } else {
    duk_to_string(ctx, -1);
  }
  return 1;
}

// The text ResultAsText left on top of the stack.
std::string TopAsText(duk_context* ctx) {
  duk_size_t len = 0;
  const char* s = duk_get_lstring(ctx, -1, &len);
  return s ? FromEngine(std::string_view(s, len)) : std::string();
}

// What Duktape's protected calls hand to the trampolines below.
struct CallArgs {
  std::string_view code = {};
  std::string_view name = {};
  std::vector<std::string> args = {};
  std::string_view bytecode = {};
};

duk_ret_t CompileAndRun(duk_context* ctx, void* udata) {
  auto* a = static_cast<CallArgs*>(udata);
  duk_compile_lstring(ctx, 0, a->code.data(), a->code.size());
  duk_call(ctx, 0);
  return 1;
}

duk_ret_t EvalExpression(duk_context* ctx, void* udata) {
  auto* a = static_cast<CallArgs*>(udata);
  duk_compile_lstring(ctx, DUK_COMPILE_EVAL, a->code.data(), a->code.size());
  duk_call(ctx, 0);
  return ResultAsText(ctx);
}

duk_ret_t CallFunction(duk_context* ctx, void* udata) {
  auto* a = static_cast<CallArgs*>(udata);
  duk_push_global_object(ctx);
  duk_get_prop_lstring(ctx, -1, a->name.data(), a->name.size());
  if (!duk_is_callable(ctx, -1))
    return duk_type_error(ctx, "'%s' is not a function", std::string(a->name).c_str());
  for (const std::string& arg : a->args) duk_push_lstring(ctx, arg.data(), arg.size());
  duk_call(ctx, static_cast<duk_idx_t>(a->args.size()));
  return ResultAsText(ctx);
}

duk_ret_t DumpProgram(duk_context* ctx, void* udata) {
  auto* a = static_cast<CallArgs*>(udata);
  duk_compile_lstring(ctx, 0, a->code.data(), a->code.size());
  duk_dump_function(ctx);
  return 1;
}

duk_ret_t LoadAndRun(duk_context* ctx, void* udata) {
  auto* a = static_cast<CallArgs*>(udata);
  void* buf = duk_push_fixed_buffer(ctx, a->bytecode.size());
  std::memcpy(buf, a->bytecode.data(), a->bytecode.size());
  duk_load_function(ctx);
  duk_call(ctx, 0);
  return 1;
}

}  // namespace
}  // namespace qorvalin::script

// Hooks of the Duktape build (duktape_build.cpp).
extern "C" duk_bool_t qv_duk_exec_timeout_check(void* heap_udata) {
  auto* guard = static_cast<qorvalin::script::HeapGuard*>(heap_udata);
  return guard && guard->has_deadline && qorvalin::script::Clock::now() > guard->deadline;
}

extern "C" double qv_duk_random_double(void*) {
  thread_local std::mt19937_64 generator{[] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }()};
  return static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

namespace qorvalin::script {

struct ScriptHost::Engine {
  // The guard outlives the heap that points at it.
  std::unique_ptr<HeapGuard> guard;
  HeapPtr heap;
  std::string error;
  std::string language = "JScript";
  long long timeout_ms = kDefaultTimeoutMs;
  double state = 0;
  bool allow_ui = true;
  long long site_window = 0;

  explicit Engine(std::size_t cap) : guard(std::make_unique<HeapGuard>()) {
    guard->cap = cap;
    Recreate();
  }

  void Recreate() {
    heap.reset();
    guard->used = 0;
    heap.reset(duk_create_heap(GuardedAlloc, GuardedRealloc, GuardedFree, guard.get(), FatalHandler));
  }

  // Runs one protected call under the time limit; the result (or the error
  // text) is left in result / error. The limit stays in force until the error
  // text is read too, since a thrown object's toString is script as well.
  bool Call(duk_safe_call_function fn, CallArgs& args, std::string* result) {
    error.clear();
    if (!heap) {
      error = "script engine not available";
      return false;
    }
    duk_context* ctx = heap.get();
    guard->has_deadline = timeout_ms >= 0;
    if (guard->has_deadline) guard->deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    duk_int_t rc = duk_safe_call(ctx, fn, &args, 0, 1);
    bool ok = rc == DUK_EXEC_SUCCESS;
    if (ok) {
      if (result) *result = TopAsText(ctx);
    } else {
      duk_size_t len = 0;
      const char* s = duk_safe_to_lstring(ctx, -1, &len);
      error = FromEngine(std::string_view(s, len));
      if (error.empty()) error = "Error";
    }
    guard->has_deadline = false;
    duk_pop(ctx);
    return ok;
  }
};

ScriptHost::ScriptHost(std::size_t memory_cap) : engine_(std::make_shared<Engine>(memory_cap)) {}

ScriptHost::~ScriptHost() = default;

bool ScriptHost::execute(std::string_view code) {
  std::string text = ToEngine(code);
  CallArgs args{.code = text};
  return engine_->Call(CompileAndRun, args, nullptr);
}

std::string ScriptHost::eval(std::string_view expression) {
  std::string text = ToEngine(expression);
  CallArgs args{.code = text};
  std::string result;
  if (!engine_->Call(EvalExpression, args, &result)) return "";
  return result;
}

void ScriptHost::reset() {
  engine_->Recreate();
  engine_->error.clear();
}

std::string ScriptHost::get_error() const { return engine_->error; }

duk_hthread* ScriptHost::get_engine() const { return engine_->heap.get(); }

std::string ScriptHost::run(std::string_view function,
                            std::initializer_list<std::optional<std::string_view>> given) {
  std::string name = ToEngine(function);
  CallArgs args{.name = name};
  for (const auto& arg : given) {
    if (!arg || args.args.size() == 6) break;
    args.args.push_back(ToEngine(*arg));
  }
  std::string result;
  if (!engine_->Call(CallFunction, args, &result)) return "";
  return result;
}

std::string ScriptHost::set_language(int kind) {
  if (kind == 0) {
    engine_->language = "JScript";
    engine_->error.clear();
  } else if (kind == 1) {
    engine_->error = "VBScript is not available in this script engine";
  }
  return engine_->language;
}

long long ScriptHost::timeout(long long milliseconds) {
  engine_->timeout_ms = milliseconds < 0 ? -1 : milliseconds;
  return engine_->timeout_ms;
}

double ScriptHost::state(std::optional<double> value) {
  if (value) engine_->state = *value;
  return engine_->state;
}

bool ScriptHost::allow_ui(std::optional<bool> value) {
  if (value) engine_->allow_ui = *value;
  return engine_->allow_ui;
}

long long ScriptHost::site_window(std::optional<long long> value) {
  if (value) engine_->site_window = *value;
  return engine_->site_window;
}

void ScriptHost::add_code(std::string_view code) { execute(code); }

std::string ScriptHost::compile(std::string_view code) {
  HeapGuard guard{.cap = kDefaultMemoryCap};
  HeapPtr heap(duk_create_heap(GuardedAlloc, GuardedRealloc, GuardedFree, &guard, FatalHandler));
  if (!heap) return "";
  std::string text = ToEngine(code);
  CallArgs args{.code = text};
  duk_context* ctx = heap.get();
  std::string bytecode;
  if (duk_safe_call(ctx, DumpProgram, &args, 0, 1) == DUK_EXEC_SUCCESS) {
    duk_size_t size = 0;
    const void* data = duk_get_buffer_data(ctx, -1, &size);
    if (data) bytecode.assign(static_cast<const char*>(data), size);
  }
  duk_pop(ctx);
  return bytecode;
}

bool ScriptHost::execute_compiled(std::string_view bytecode) {
  if (bytecode.empty()) {
    engine_->error = "no compiled code";
    return false;
  }
  CallArgs args{.bytecode = bytecode};
  return engine_->Call(LoadAndRun, args, nullptr);
}

}  // namespace qorvalin::script
