// Small helpers the X11 tests share: a pause, a screen point, a file's bytes, what a
// program printed, a process's memory, a block of its transcript, the temporary files it left in
// its directory, drags with the mouse, and a colour as the 24-bit pixel value cairo and the X
// server give it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <vector>

#include "pm/draw/theme.h"
#include "program.h"
#include "xserver.h"

namespace pmtest {

inline void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct Point {
  int x = 0, y = 0;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the program wrote to its standard error and transcript in `dir`, for a failed
// test to show first.
inline void showProgramOutput(const FixtureDir& dir) {
  for (const char* name : {"stderr.txt", "transcript.txt"})
    std::cout << "---- the program's " << name << ":\n"
              << readFile(dir.path() + "/" + name) << "----\n";
}

// A field of /proc/PID/status in kilobytes (VmRSS, VmHWM); 0 when it cannot be read.
inline long statusKb(pid_t pid, const std::string& field) {
  std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return 0;
}

// What the benchmark drivers print for bench/run.py, which reads it: "bench: WHAT
// SECONDS s, source peak KB KB, source wrote BYTES bytes", the source's peak resident
// memory and the bytes it wrote (/proc/PID/io) as they stand now.
inline void printBench(const std::string& what, double seconds, pid_t source) {
  long long wrote = 0;
  std::istringstream io(readFile("/proc/" + std::to_string(source) + "/io"));
  for (std::string line; std::getline(io, line);)
    if (line.rfind("wchar:", 0) == 0) wrote = std::atoll(line.c_str() + 6);
  std::cout << "bench: " << what << " " << seconds << " s, source peak "
            << statusKb(source, "VmHWM") << " KB, source wrote " << wrote << " bytes\n"
            << std::flush;
}

// Whether the program runs under the address sanitizer (its options set, as the
// sanitizer build's tests set them): its resident memory then holds the sanitizer's
// shadow and caches of freed memory, which say nothing of what the program keeps,
// so tests bound memory only without it.
inline bool sanitized() { return std::getenv("ASAN_OPTIONS") != nullptr; }

// Lines of a transcript from the first that starts with `from`, up to the next "end".
inline std::vector<std::string> block(const std::vector<std::string>& lines,
                                      const std::string& from) {
  std::vector<std::string> out;
  bool in = false;
  for (const std::string& l : lines) {
    if (!in && l.rfind(from, 0) == 0) in = true;
    if (!in) continue;
    out.push_back(l);
    if (l == "end") break;
  }
  return out;
}

// The names of the program's temporary files (TEMP.n) in `dir`.
inline std::vector<std::string> tempFiles(const FixtureDir& dir) {
  std::vector<std::string> out;
  for (const std::string& n : dir.names())
    if (n.rfind("TEMP", 0) == 0) out.push_back(n);
  return out;
}

// Presses button 1 at `from` and moves in 12 steps to `to`; `settleMs` later,
// `beforeRelease` runs and the button is released there.
inline void dragWithMouse(
    XServer& x, Point from, Point to, int settleMs,
    const std::function<void()>& beforeRelease = [] {}) {
  x.moveTo(from.x, from.y);
  pause(50);
  x.button(1, true);
  pause(50);
  const int steps = 12;
  for (int i = 1; i <= steps; ++i) {
    x.moveTo(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
    pause(30);
  }
  pause(settleMs);
  beforeRelease();
  x.button(1, false);
}

// As cairo turns a colour into 8 bits a channel.
inline uint32_t rgb(pm::draw::Color c) {
  auto ch = [](double v) { return static_cast<uint32_t>(v * 65535 + 0.5) >> 8; };
  return ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b);
}

// Presses button 1 on the record whose place the program's script wrote last as
// "point X Y" and moves it to the right with real input, until the record shows as
// the drag's source (its emphasis colour near it on the screen).
inline void startRealDrag(XServer& x, const Program& program) {
  auto at = program.waitLine("point ", 0, 30000);
  ASSERT_TRUE(at) << "no answer from the program";
  int px = 0, py = 0;
  std::istringstream(program.lines()[*at].substr(6)) >> px >> py;
  x.moveTo(px, py);
  x.button(1, true);
  for (int i = 1; i <= 12; ++i) {
    x.moveTo(px + 40 * i, py);
    pause(20);
  }
  static const uint32_t orange = rgb(pm::draw::theme::kSource);
  ASSERT_TRUE(waitFor(
      [&] {
        for (int dy = -40; dy < 30; ++dy)
          for (int dx = -60; dx < 60; dx += 2)
            if (x.pixel(px + dx, py + dy) == orange) return true;
        return false;
      },
      20000))
      << "the drag did not start";
}

}  // namespace pmtest
