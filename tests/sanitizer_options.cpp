// Default options of the sanitizers for the test binaries of the sanitizer
// tree, so that a plain ctest or a direct run fails on the first report just
// like make test. Options in the environment still override these.
#include <dlfcn.h>

#ifndef VARTOK_LSAN_SUPPRESSIONS
#error "VARTOK_LSAN_SUPPRESSIONS names the leak suppressions file"
#endif

extern "C" {

const char* __asan_default_options()
{
    return "detect_leaks=1:abort_on_error=1:strict_string_checks=1:"
           "detect_stack_use_after_return=1:check_initialization_order=1";
}

const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

const char* __lsan_default_options() { return "suppressions=" VARTOK_LSAN_SUPPRESSIONS; }

}  // extern "C"

namespace {

// SDL_Quit unloads the OpenGL driver that SDL loaded. Memory that only the
// driver's globals still pointed to would then look leaked, with call stacks
// that name no library. Loading the driver libraries once more with
// RTLD_NODELETE keeps them mapped until the process ends, so the leak check
// still sees those globals and names the library of anything really lost.
__attribute__((constructor)) void keepOpenGlDriverLoaded()
{
    const char* const libraries[] = {
        "libEGL.so.1", "libEGL_mesa.so.0", "libGLX.so.0", "libGLX_mesa.so.0", "libGL.so.1",
        "libGLdispatch.so.0", "libgbm.so.1", "swrast_dri.so", "kms_swrast_dri.so",
    };
    for (const char* library : libraries)
        dlopen(library, RTLD_LAZY | RTLD_NODELETE);  // a missing one is simply not there
}

}  // namespace
