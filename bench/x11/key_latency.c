/* Key to screen on X11: presses a key through XTest in a running program's window,
 * over and over, and measures how long each takes until the X server holds the new
 * pixels (the last damage the program's drawing causes on its window), and how many
 * pixels each sends.
 *
 *   key_latency "WINDOW NAME" COUNT [KEY1 KEY2]    on $DISPLAY, the window already active
 *
 * Keys alternate KEY1 and KEY2 (X key names; Right and Left unless given), so that
 * the cursor moves back and forth between two records (End and Home: between the
 * first and the last). A key's drawing is over when no damage came for a quiet while (not
 * counted). Prints one line: keys, median and largest latency in ms, mean pixels a
 * key; exit status 1 when the window is not found or a key draws nothing. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double nowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static Window findNamed(Display* dpy, Window w, const char* name, int depth) {
  char* have = NULL;
  if (XFetchName(dpy, w, &have) && have) {
    int same = strcmp(have, name) == 0;
    XFree(have);
    if (same) return w;
  }
  if (depth == 0) return None;
  Window root, parent, *kids = NULL;
  unsigned n = 0;
  Window found = None;
  if (XQueryTree(dpy, w, &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = findNamed(dpy, kids[i], name, depth - 1);
    if (kids) XFree(kids);
  }
  return found;
}

static int byDouble(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

/* Waits for the next event at most ms; 0 when none came. */
static int nextEvent(Display* dpy, XEvent* e, double ms) {
  while (!XPending(dpy)) {
    struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
    if (poll(&p, 1, ms < 0 ? 0 : (int)ms) <= 0) return 0;
  }
  XNextEvent(dpy, e);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    fprintf(stderr, "usage: key_latency \"WINDOW NAME\" COUNT [KEY1 KEY2]\n");
    return 2;
  }
  const int count = atoi(argv[2]);
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy || count < 1 || count > 100000) return 2;
  int damageEvent, damageError, xtest1, xtest2, xtest3, xtest4;
  if (!XDamageQueryExtension(dpy, &damageEvent, &damageError) ||
      !XTestQueryExtension(dpy, &xtest1, &xtest2, &xtest3, &xtest4)) {
    fprintf(stderr, "key_latency: the server lacks DAMAGE or XTEST\n");
    return 1;
  }
  Window win = findNamed(dpy, DefaultRootWindow(dpy), argv[1], 3);
  if (!win) {
    fprintf(stderr, "key_latency: no window \"%s\"\n", argv[1]);
    return 1;
  }
  Damage damage = XDamageCreate(dpy, win, XDamageReportRawRectangles);
  XSync(dpy, False);
  const KeySym syms[2] = {argc == 5 ? XStringToKeysym(argv[3]) : XK_Right,
                          argc == 5 ? XStringToKeysym(argv[4]) : XK_Left};
  const KeyCode keys[2] = {XKeysymToKeycode(dpy, syms[0]), XKeysymToKeycode(dpy, syms[1])};
  if (!keys[0] || !keys[1]) {
    fprintf(stderr, "key_latency: unknown key\n");
    return 2;
  }
  const double quietMs = 40;
  double* latency = calloc((size_t)count, sizeof(double));
  if (!latency) return 1;
  double pixels = 0;
  XEvent e;
  while (nextEvent(dpy, &e, quietMs)) {
  }
  for (int i = 0; i < count; ++i) {
    const double start = nowMs();
    XTestFakeKeyEvent(dpy, keys[i % 2], True, CurrentTime);
    XTestFakeKeyEvent(dpy, keys[i % 2], False, CurrentTime);
    XFlush(dpy);
    double last = 0;
    while (nextEvent(dpy, &e, last ? quietMs : 2000)) {
      if (e.type != damageEvent + XDamageNotify) continue;
      const XDamageNotifyEvent* d = (const XDamageNotifyEvent*)&e;
      last = nowMs();
      pixels += (double)d->area.width * d->area.height;
    }
    if (!last) {
      fprintf(stderr, "key_latency: key %d drew nothing\n", i + 1);
      return 1;
    }
    latency[i] = last - start;
  }
  XDamageDestroy(dpy, damage);
  XCloseDisplay(dpy);
  qsort(latency, (size_t)count, sizeof(double), byDouble);
  printf("keys %d median %.3f ms max %.3f ms pixels %.0f\n", count, latency[count / 2],
         latency[count - 1], pixels / count);
  free(latency);
  return 0;
}
