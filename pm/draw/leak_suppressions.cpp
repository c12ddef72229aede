// Leak reports the sanitizer build must not show, all of them allocations that
// libraries keep for themselves:
// - fontconfig, which pango uses to find fonts, keeps its configuration and caches
//   for the life of the process and frees them only on an explicit FcFini, which no
//   user of pango may call while pango can still look fonts up;
// - Xlib's own event queue entries (_XEnq) are reported now and then, rarely and
//   only under load, after a display under a window manager was closed; the back
//   end never holds on to them (it copies events out of the queue).
// pm/CMakeLists.txt links this into every program of the sanitizer build.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:_XEnq\n";
}
