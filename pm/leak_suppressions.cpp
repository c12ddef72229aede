// Leak reports the sanitizer build must not show: fontconfig, which pango uses to
// find fonts, keeps its configuration and caches for the life of the process and
// frees them only on an explicit FcFini, which no user of pango may call while
// pango can still look fonts up. Part of the target pm in the sanitizer build, so
// every program links it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
