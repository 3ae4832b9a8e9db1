// Default options of the sanitizers for the test binaries of the sanitizer
// tree, so that a plain ctest or a direct run fails on the first report just
// like make test. Options in the environment still override these.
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
