// Duktape, compiled into the program from the source the duktape-dev package
// ships, with options the packaged library lacks:
//  - the execution-time check (DUK_USE_EXEC_TIMEOUT_CHECK with the interrupt
//    counter), so that ScriptHost can stop a script that runs past its time;
//  - the same check inside the regular-expression matcher, which otherwise
//    runs up to a billion steps in one native call without ever reaching it
//    (the build inserts QV_DUK_REGEXP_STEP after the matcher's step counter);
//  - the same check where the engine's own functions work without running
//    an instruction: at every native call, and by the work done in property
//    reads, string making, string comparison and string search (QV_DUK_WORK,
//    inserted by src/CMakeLists.txt). The executor checks every 262144
//    instructions, and a loop of twenty `new Array(1e6).join('x')` is a few
//    hundred instructions that took 12 s under a 1 s limit;
//  - Math.random from the operating system's random source rather than the
//    engine's time-seeded generator, so fresh engines started within the same
//    millisecond still differ.
// The public API (duktape.h) is unchanged by these options.

#define DUK_COMPILING_DUKTAPE
#include <duk_config.h>  // identical to the copy beside duktape.c; sets its include guard

extern "C" duk_bool_t qv_duk_exec_timeout_check(void* heap_udata);
extern "C" double qv_duk_random_double(void* heap_udata);

#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) qv_duk_exec_timeout_check(udata)
#define DUK_USE_GET_RANDOM_DOUBLE(udata) qv_duk_random_double(udata)

// Every 65536 matcher steps (well under a millisecond) ask the time check;
// past the deadline the match ends with the RangeError the executor throws.
#define QV_DUK_REGEXP_STEP(re_ctx)                                                   \
  do {                                                                               \
    if (((re_ctx)->steps_count & 0xFFFFu) == 0 &&                                    \
        qv_duk_exec_timeout_check((re_ctx)->thr->heap->heap_udata)) {                \
      DUK_ERROR_RANGE((re_ctx)->thr, "execution timeout");                           \
    }                                                                                \
  } while (0)

// Work between two looks at the clock, in units of roughly a nanosecond of
// the engine's work: about a millisecond. A property read counts 64, a string
// 64 plus its length in bytes, a comparison or search step the bytes it
// compares. The count is per thread; an engine runs on one thread at a time.
struct duk_hthread;
static constexpr long long kQvDukWorkBetweenChecks = 1LL << 20;
static thread_local long long qv_duk_work_left = kQvDukWorkBetweenChecks;
static void qv_duk_time_check(duk_hthread* thr);
#define QV_DUK_PROPERTY_WORK 64
#define QV_DUK_STRING_WORK 64
#define QV_DUK_WORK(thr, units) \
  ((qv_duk_work_left -= static_cast<long long>(units)) < 0 ? qv_duk_time_check(thr) : (void)0)
// A native function may run long in one call (a buffer fill, a scan of a long
// string); a loop of such calls gets a look at the clock before each. Not for
// a call from outside every script (no calling activation): that is the host
// turning a thrown value into the error text, which must still work once the
// deadline has passed.
#define QV_DUK_NATIVE_CALL(thr) \
  ((thr)->callstack_curr != nullptr && (thr)->callstack_curr->parent != nullptr ? qv_duk_time_check(thr) : (void)0)
#define QV_DUK_STRING_COMPARE(thr, h1, h2)                                                      \
  (QV_DUK_WORK((thr), DUK_HSTRING_GET_BYTELEN(h1) < DUK_HSTRING_GET_BYTELEN(h2) ? DUK_HSTRING_GET_BYTELEN(h1) \
                                                                              : DUK_HSTRING_GET_BYTELEN(h2)), \
   duk_js_string_compare((h1), (h2)))

#ifndef QV_DUKTAPE_SOURCE
#error "QV_DUKTAPE_SOURCE names the patched duktape.c the build writes"
#endif

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wclass-memaccess"
#pragma GCC diagnostic ignored "-Wattributes"
#pragma GCC diagnostic ignored "-Wvolatile"
#include QV_DUKTAPE_SOURCE
#pragma GCC diagnostic pop

// Past the deadline: the engine's own "execution timeout" RangeError. The
// executor's counter goes to zero too, so script that catches the error meets
// the executor's check at its next instruction and the error keeps rising
// until the call has ended, as with the executor's own timeout.
static void qv_duk_time_check(duk_hthread* thr) {
  qv_duk_work_left = kQvDukWorkBetweenChecks;
  if (!qv_duk_exec_timeout_check(thr->heap->heap_udata)) return;
  thr->interrupt_init = 0;
  thr->interrupt_counter = 0;
  DUK_ERROR_RANGE(thr, "execution timeout");
}
