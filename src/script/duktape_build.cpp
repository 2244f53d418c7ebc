// Duktape, compiled into the program from the source the duktape-dev package
// ships, with two options the packaged library lacks:
//  - the execution-time check (DUK_USE_EXEC_TIMEOUT_CHECK with the interrupt
//    counter), so that ScriptHost can stop a script that runs past its time;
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

#ifndef QV_DUKTAPE_SOURCE
#define QV_DUKTAPE_SOURCE "/usr/share/duktape/duktape.c"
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
