#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct duk_hthread;

// A thin host around one ECMAScript (ES5) engine: load code, run statements,
// evaluate expressions and call global functions by name with text arguments.
// Every call into the engine is protected: a script error, a script that runs
// past its time or one that allocates without end comes back as an error text
// (get_error), never as the end of the process. Texts cross to and from the
// engine reduced to the ANSI code page.
namespace qorvalin::script {

class ScriptHost {
 public:
  // Time a single call may run when timeout() was never set, as the platform's
  // script control allows by default.
  static constexpr long long kDefaultTimeoutMs = 10000;
  // Memory one engine may hold before its allocations fail.
  static constexpr std::size_t kDefaultMemoryCap = 256u << 20;

  // A host with a fresh engine set to "JScript".
  explicit ScriptHost(std::size_t memory_cap = kDefaultMemoryCap);
  // A second handle on the same engine; the engine lives until the last handle goes.
  ScriptHost(const ScriptHost&) = default;
  ScriptHost& operator=(const ScriptHost&) = default;
  ~ScriptHost();

  // Runs statements in the global scope; true when they raised no error.
  bool execute(std::string_view code);

  // Value of an expression as text; "" when it fails or is undefined or null.
  std::string eval(std::string_view expression);

  // Discards all code and state (a fresh engine with the same settings).
  void reset();

  // Error text of the most recent call, "" when it succeeded.
  std::string get_error() const;

  // The engine itself; null when it could not be created.
  duk_hthread* get_engine() const;

  // Calls a global function with the leading given arguments (at most six; an
  // argument after a missing one is not passed) and returns its result as text.
  std::string run(std::string_view function,
                  std::initializer_list<std::optional<std::string_view>> args = {});

  // 0 sets "JScript"; 1 asks for "vbs", which this engine does not run (the
  // language stays and get_error says so); returns the language in force.
  std::string set_language(int kind = 0);

  // Sets the time limit of each call in milliseconds (-1: no limit) and returns it.
  long long timeout(long long milliseconds = -1);

  // Kept for callers of the platform control; they have no effect on the engine.
  double state(std::optional<double> value = std::nullopt);
  bool allow_ui(std::optional<bool> value = std::nullopt);
  long long site_window(std::optional<long long> value = std::nullopt);

  // Adds functions and globals to the engine.
  void add_code(std::string_view code);

  // Compiles a global program to the engine's bytecode, for loading into fresh
  // engines with execute_compiled; "" when the code does not compile. Bytecode
  // is trusted by the engine: load only what this function made.
  static std::string compile(std::string_view code);

  // Runs a global program given as bytecode from compile(); true on success.
  bool execute_compiled(std::string_view bytecode);

 private:
  struct Engine;
  std::shared_ptr<Engine> engine_;
};

}  // namespace qorvalin::script
