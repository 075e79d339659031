// The sanitizers' defaults for the fuzz targets: the first report ends the run, with the
// stack of the fault. Options given in ASAN_OPTIONS and UBSAN_OPTIONS still take effect.
extern "C" const char* __asan_default_options() { return "halt_on_error=1:detect_leaks=1"; }
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
