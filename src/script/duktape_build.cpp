// Duktape, compiled into the program from the source the duktape-dev package
// ships, with options the packaged library lacks:
//  - the execution-time check (DUK_USE_EXEC_TIMEOUT_CHECK with the interrupt
//    counter), so that ScriptHost can stop a script that runs past its time;
//  - the same check inside the regular-expression matcher, which otherwise
//    runs up to a billion steps in one native call without ever reaching it
//    (the build inserts QV_DUK_REGEXP_STEP after the matcher's step counter);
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
