#include "script/script_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace qorvalin::script {
namespace {

TEST(ScriptHostTest, ExecuteEvalRun) {
  ScriptHost host;
  EXPECT_TRUE(host.execute("var n = 1; function join(){ var s = 'n' + arguments.length;"
                           " for (var i = 0; i < arguments.length; i++) s += ':' + arguments[i]; return s; }"));
  EXPECT_EQ(host.get_error(), "");
  EXPECT_EQ(host.eval("n + 1"), "2");
  EXPECT_EQ(host.eval("'中文' + n"), "中文1");
  EXPECT_EQ(host.eval("undefined"), "");
  EXPECT_EQ(host.eval("null"), "");
  EXPECT_EQ(host.eval("1/3"), "0.3333333333333333");
  EXPECT_EQ(host.run("join"), "n0");
  EXPECT_EQ(host.run("join", {"a", "b"}), "n2:a:b");
  EXPECT_EQ(host.run("join", {"a", std::nullopt, "c"}), "n1:a");  // stops at the first missing one
  EXPECT_EQ(host.run("join", {"1", "2", "3", "4", "5", "6", "7"}), "n6:1:2:3:4:5:6");
  host.add_code("function twice(x){ return x + x; }");
  EXPECT_EQ(host.run("twice", {"ab"}), "abab");
  // Characters outside the ANSI code page cross as "?".
  EXPECT_EQ(host.eval("'a\\ud83d\\ude00b'"), "a?b");
  EXPECT_EQ(host.eval("'\\ud83d'"), "?");

  ScriptHost copy = host;  // shares the engine
  EXPECT_EQ(copy.eval("n"), "1");
  host.reset();
  EXPECT_EQ(copy.eval("typeof n"), "undefined");
}

TEST(ScriptHostTest, ErrorsAreReportedNotThrown) {
  ScriptHost host;
  struct Case {
    std::string_view code;
    std::string_view error_start;
  };
  const Case cases[] = {
      {"var = ;", "SyntaxError"},
      {"throw new Error('boom')", "Error: boom"},
      {"throw 'plain'", "plain"},
      {"undefinedFunction()", "ReferenceError"},
      {"null.x", "TypeError"},
      {"function r(){ return 1 + r(); } r()", "RangeError"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(host.execute(c.code)) << c.code;
    EXPECT_TRUE(host.get_error().starts_with(c.error_start)) << c.code << " -> " << host.get_error();
  }
  EXPECT_EQ(host.run("noSuchFunction"), "");
  EXPECT_NE(host.get_error(), "");
  EXPECT_EQ(host.eval("("), "");
  EXPECT_TRUE(host.get_error().starts_with("SyntaxError"));
  EXPECT_EQ(host.eval("1"), "1");
  EXPECT_EQ(host.get_error(), "");  // cleared by a call that succeeds
}

TEST(ScriptHostTest, RunawayScriptsEndWithAnError) {
  ScriptHost host(16u << 20);
  host.timeout(300);
  for (std::string_view code : {"for(;;){}", "while(true){ try { for(;;){} } catch (e) {} }"}) {
    EXPECT_FALSE(host.execute(code)) << code;
    EXPECT_NE(host.get_error().find("timeout"), std::string::npos) << host.get_error();
  }
  host.execute("function spin(){ for(;;){} }");
  EXPECT_EQ(host.run("spin"), "");
  EXPECT_EQ(host.eval("1 + 1"), "2");
}

// The limit covers the whole call: turning the result (or a thrown value)
// into text runs script too, and the regular-expression matcher runs long
// stretches without the engine's own time check.
TEST(ScriptHostTest, TimeLimitCoversResultTextAndRegularExpressions) {
  ScriptHost host(16u << 20);
  host.timeout(300);
  ASSERT_TRUE(host.execute("var endless = { toString: function(){ for(;;){} } };"
                           "function give(){ return endless; }"
                           "function backtrack(){ return /(a+)+b/.test(Array(40).join('a')); }"));
  struct Case {
    const char* what;
    std::function<bool()> call;  // true when the call reported success
  };
  const Case cases[] = {
      {"eval of a value whose toString loops", [&] { return !host.eval("endless").empty(); }},
      {"run returning such a value", [&] { return !host.run("give").empty(); }},
      {"execute throwing such a value", [&] { return host.execute("throw endless"); }},
      {"eval of a backtracking pattern", [&] { return !host.eval("/(x+x+)+y/.exec(Array(40).join('x'))").empty(); }},
      {"execute of a backtracking replace", [&] { return host.execute("Array(40).join('a').replace(/(a|aa)+c/, '')"); }},
      {"run of a backtracking pattern", [&] { return !host.run("backtrack").empty(); }},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_NE(host.get_error().find("timeout"), std::string::npos) << c.what << ": " << host.get_error();
  }
  // A toString that throws fails the call instead of becoming its result.
  EXPECT_EQ(host.eval("({ toString: function(){ throw new Error('no text'); } })"), "");
  EXPECT_EQ(host.get_error(), "Error: no text");
  EXPECT_EQ(host.eval("/(a+)+b/.test('aaab')"), "true");
}

// The engine's own functions run without a single instruction of script in
// between: the limit holds inside them and across loops of them too.
TEST(ScriptHostTest, TimeLimitHoldsInsideTheEnginesOwnFunctions) {
  const char* scripts[] = {
      // Twenty slow calls, a few hundred instructions in all.
      "for (var i = 0; i < 20; i++) new Array(1e6).join('x');",
      // One call that walks a billion empty elements.
      "new Array(1e9).join('');",
      // Each candidate position compares 64 kB.
      "var a = new Array(1 << 22).join('a'), b = new Array(1 << 16).join('a') + 'b'; for (;;) a.indexOf(b);",
      // One instruction that compares 16 MB, and one that copies 32 MB.
      "var a = new Array(1 << 24).join('a'), b = a + 'y'; a += 'x'; for (;;) a < b;",
      "var a = new Array(1 << 24).join('a'), c; for (;;) c = a + a;",
      // Catching the timeout does not keep the script running.
      "for (;;) { try { new Array(1e6).join('x'); } catch (e) {} }",
  };
  for (const char* script : scripts) {
    ScriptHost host;
    host.timeout(1000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(host.execute(script)) << script;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1100)) << script;
    EXPECT_EQ(host.get_error(), "RangeError: execution timeout") << script;
  }
}

TEST(ScriptHostTest, EndlessAllocationRunsIntoTheCap) {
  ScriptHost host(16u << 20);
  host.timeout(-1);
  EXPECT_FALSE(host.execute("var a = []; for(;;){ a.push({n: a.length}); }"));
  EXPECT_NE(host.get_error(), "");
  EXPECT_FALSE(host.execute("var s = 'x'; for(;;){ s = s + s; }"));
  EXPECT_NE(host.get_error(), "");
  // The engine is still usable afterwards.
  EXPECT_EQ(host.eval("1 + 1"), "2");
}

TEST(ScriptHostTest, Properties) {
  ScriptHost host;
  EXPECT_EQ(host.set_language(), "JScript");
  EXPECT_EQ(host.set_language(1), "JScript");
  EXPECT_NE(host.get_error(), "");  // no VBScript here, and it says so
  EXPECT_EQ(host.set_language(7), "JScript");
  EXPECT_EQ(host.timeout(), -1);
  EXPECT_EQ(host.timeout(2500), 2500);
  EXPECT_EQ(host.state(), 0);
  EXPECT_EQ(host.state(1), 1);
  EXPECT_TRUE(host.allow_ui(true));
  EXPECT_FALSE(host.allow_ui(false));
  EXPECT_EQ(host.site_window(42), 42);
  EXPECT_NE(host.get_engine(), nullptr);
}

TEST(ScriptHostTest, CompiledCodeRunsInAFreshEngine) {
  std::string bytecode = ScriptHost::compile("var k = 40; function answer(){ return k + 2; }");
  ASSERT_FALSE(bytecode.empty());
  ScriptHost host;
  ASSERT_TRUE(host.execute_compiled(bytecode));
  EXPECT_EQ(host.run("answer"), "42");
  EXPECT_EQ(ScriptHost::compile("function ("), "");
  EXPECT_FALSE(host.execute_compiled(""));
}

}  // namespace
}  // namespace qorvalin::script
