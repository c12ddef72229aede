// A hostile program on the desktop (see hostile_client.h).
#include "hostile_client.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>

namespace pmtest {
namespace {

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

const char* const kAtomNames[] = {
    "XdndAware",
    "XdndProxy",
    "XdndEnter",
    "XdndPosition",
    "XdndStatus",
    "XdndLeave",
    "XdndDrop",
    "XdndFinished",
    "XdndSelection",
    "XdndTypeList",
    "XdndActionCopy",
    "XdndActionMove",
    "XdndActionLink",
    "XdndActionAsk",
    "XdndActionPrivate",
    "XdndActionDirectSave",
    "XdndDirectSave0",
    "text/uri-list",
    "text/plain",
    "text/plain;charset=utf-8",
    "UTF8_STRING",
    "STRING",
    "TEXT",
    "TARGETS",
    "MULTIPLE",
    "INCR",
    "CLIPBOARD",
    "PRIMARY",
    "ATOM",
    "CARDINAL",
    "WINDOW",
    "_XSETTINGS_SETTINGS",
    "_XSETTINGS_S0",
    "MANAGER",
    "_PM_DRAG_ENDPOINT",
    "_NET_WM_PID",
    "application/octet-stream",
    "HOSTILE_PROPERTY",
    "HOSTILE_OTHER",
};

// The messages of the drag protocol, the settings manager's, and a few of no one's.
const char* const kMessages[] = {"XdndEnter",    "XdndPosition", "XdndStatus", "XdndLeave",
                                 "XdndDrop",     "XdndFinished", "MANAGER",    "HOSTILE_OTHER",
                                 "XdndPosition", "XdndEnter",    "XdndDrop"};

}  // namespace

HostileClient::HostileClient(Config config, unsigned long long seed, XServer& input)
    : config_(std::move(config)), input_(input), rng_(seed) {
  dpy_ = XOpenDisplay(config_.display.c_str());
  if (!dpy_) return;
  XSetErrorHandler(ignoreErrors);
  root_ = DefaultRootWindow(dpy_);
  for (const char* n : kAtomNames) atom(n);
  settings_ = std::make_unique<SettingsOwner>();
  if (!settings_->start(config_.display)) settings_.reset();
}

HostileClient::~HostileClient() {
  if (dpy_) {
    calm();
    XCloseDisplay(dpy_);
  }
}

Atom HostileClient::atom(const char* name) {
  auto it = atoms_.find(name);
  if (it != atoms_.end()) return it->second;
  return atoms_[name] = XInternAtom(dpy_, name, False);
}

long HostileClient::anyLong() {
  switch (pick(6)) {
    case 0:
      return 0;
    case 1:
      return -1;
    case 2:
      return static_cast<long>(pick(16));
    case 3:
      return static_cast<long>(static_cast<unsigned>(rng_()));
    case 4:
      return static_cast<long>(anyWindow());
    default:
      return static_cast<long>(anyAtom());
  }
}

Window HostileClient::anyWindow() {
  switch (pick(8)) {
    case 0:
      return None;
    case 1:
      return root_;
    case 2:
    case 3:
      if (!mine_.empty()) return mine_[pick(mine_.size())];
      return source_;
    case 4:
      if (!gone_.empty()) return gone_[pick(gone_.size())];
      return 0x3fffff;
    case 5:
      return static_cast<Window>(static_cast<unsigned>(rng_()) & 0x1fffffff);
    default:
      return config_.targets[pick(config_.targets.size())];
  }
}

Atom HostileClient::anyAtom() {
  if (chance(10)) return static_cast<Atom>(pick(2000));  // a predefined atom, or nothing
  auto it = atoms_.begin();
  std::advance(it, pick(atoms_.size()));
  return it->second;
}

Atom HostileClient::anyType() {
  switch (pick(6)) {
    case 0:
      return XA_ATOM;
    case 1:
      return XA_STRING;
    case 2:
      return atom("UTF8_STRING");
    case 3:
      return atom("INCR");
    default:
      return anyAtom();
  }
}

std::string HostileClient::anyText(size_t most) {
  std::string s(pick(most + 1), '\0');
  const bool binary = chance(30);
  for (char& c : s) c = binary ? static_cast<char>(rng_()) : static_cast<char>(' ' + pick(95));
  return s;
}

// A file name offered to the program: in the test's folder mostly, well or badly
// formed, or not a local file at all.
std::string HostileClient::anyUri() {
  const std::string leaf = chance(50) ? "f" + std::to_string(pick(8)) : anyText(40);
  switch (pick(10)) {
    case 0:
      return "file://" + config_.sandbox + "/" + leaf;
    case 1:
      return "file://localhost" + config_.sandbox + "/" + leaf;
    case 2:
      return "file://elsewhere.example" + config_.sandbox + "/" + leaf;
    case 3:
      return "file://" + config_.sandbox + "/../" + leaf;
    case 4:
      return "file://" + config_.sandbox + "/%2e%2e%2F" + leaf + "%00x";
    case 5:
      return "file://" + config_.sandbox;
    case 6:
      return "http://example.com/" + leaf;
    case 7:
      return std::string(pick(3000), 'a');
    case 8:
      return "file://" + config_.sandbox + "/" + std::string(300 + pick(5000), 'n');
    default:
      return "file://" + config_.sandbox + "/f" + std::to_string(pick(8));
  }
}

std::vector<unsigned char> HostileClient::anyBytes(size_t most) {
  std::vector<unsigned char> b;
  switch (pick(4)) {
    case 0: {  // a list of file names
      std::string list;
      for (unsigned long n = pick(6); n > 0; --n) list += anyUri() + (chance(80) ? "\r\n" : "\n");
      if (chance(30)) list += '\0';
      b.assign(list.begin(), list.end());
      break;
    }
    case 1: {  // atoms
      for (unsigned long n = pick(40); n > 0; --n) {
        const uint32_t a = static_cast<uint32_t>(anyAtom());
        b.insert(b.end(), reinterpret_cast<const unsigned char*>(&a),
                 reinterpret_cast<const unsigned char*>(&a) + 4);
      }
      break;
    }
    case 2:  // big
      b.resize(chance(20) ? pick(most) : pick(most / 16));
      for (auto& c : b) c = static_cast<unsigned char>(rng_());
      break;
    default: {
      std::string t = anyText(200);
      b.assign(t.begin(), t.end());
    }
  }
  return b;
}

void HostileClient::setProperty(Window w, Atom name, Atom type, int format,
                                const std::vector<unsigned char>& b) {
  if (format != 32) {
    XChangeProperty(dpy_, w, name, type, format, PropModeReplace, b.data(),
                    static_cast<int>(b.size() / (format / 8)));
    return;
  }
  // Xlib takes 32-bit items as longs.
  std::vector<long> items(b.size() / 4);
  for (size_t i = 0; i < items.size(); ++i) {
    uint32_t v;
    std::memcpy(&v, &b[4 * i], 4);
    items[i] = static_cast<long>(v);
  }
  XChangeProperty(dpy_, w, name, type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items.data()),
                  static_cast<int>(items.size()));
}

void HostileClient::xdndMessage() {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = chance(85) ? config_.targets[pick(config_.targets.size())] : anyWindow();
  e.xclient.message_type = atom(kMessages[pick(std::size(kMessages))]);
  e.xclient.format = chance(90) ? 32 : (chance(50) ? 8 : 16);
  e.xclient.data.l[0] = chance(70) && source_ ? static_cast<long>(source_) : anyLong();
  for (int i = 1; i < 5; ++i) e.xclient.data.l[i] = anyLong();
  if (e.xclient.message_type == atom("XdndEnter")) {
    e.xclient.data.l[1] =
        static_cast<long>(pick(chance(80) ? 7 : 256)) << 24 | (chance(30) ? 1 : 0);
    for (int i = 2; i < 5; ++i) e.xclient.data.l[i] = static_cast<long>(anyAtom());
  } else if (e.xclient.message_type == atom("XdndPosition")) {
    const long x = chance(90) ? static_cast<long>(pick(1024)) : anyLong() & 0xffff;
    const long y = chance(90) ? static_cast<long>(pick(768)) : anyLong() & 0xffff;
    e.xclient.data.l[2] = x << 16 | y;
    e.xclient.data.l[3] = chance(50) ? CurrentTime : anyLong();
    e.xclient.data.l[4] = static_cast<long>(anyAtom());
  }
  XSendEvent(dpy_, e.xclient.window, False, NoEventMask, &e);
}

void HostileClient::typeList() {
  if (!source_) return;
  const int format = chance(80) ? 32 : (chance(50) ? 8 : 16);
  std::vector<unsigned char> b = anyBytes(1 << 20);
  b.resize(b.size() / 4 * 4);
  setProperty(source_, atom("XdndTypeList"), chance(70) ? XA_ATOM : anyType(), format, b);
}

void HostileClient::forgedRequest() {
  XEvent e{};
  e.xselectionrequest.type = SelectionRequest;
  e.xselectionrequest.owner = anyWindow();
  e.xselectionrequest.requestor = anyWindow();
  e.xselectionrequest.selection = anyAtom();
  e.xselectionrequest.target = anyAtom();
  e.xselectionrequest.property = chance(20) ? None : anyAtom();
  e.xselectionrequest.time = chance(50) ? CurrentTime : static_cast<Time>(anyLong());
  const Window to = config_.targets[pick(config_.targets.size())];
  XSendEvent(dpy_, chance(80) ? to : anyWindow(), False, NoEventMask, &e);
  if (chance(30)) {  // and a forged answer to whatever the program asked
    XEvent n{};
    n.xselection.type = SelectionNotify;
    n.xselection.requestor = to;
    n.xselection.selection = anyAtom();
    n.xselection.target = anyAtom();
    n.xselection.property = anyAtom();
    n.xselection.time = static_cast<Time>(anyLong());
    XSendEvent(dpy_, to, False, NoEventMask, &n);
  }
}

void HostileClient::askProgram() {
  Window requestor = !mine_.empty() ? mine_[pick(mine_.size())] : source_;
  if (!requestor) return;
  const char* selections[] = {"XdndSelection", "CLIPBOARD", "PRIMARY", "HOSTILE_OTHER"};
  const char* targets[] = {"TARGETS",     "text/uri-list", "XdndDirectSave0",
                           "UTF8_STRING", "STRING",        "TEXT",
                           "MULTIPLE",    "text/plain",    "application/octet-stream"};
  const Atom target = chance(85) ? atom(targets[pick(std::size(targets))]) : anyAtom();
  if (target == atom("MULTIPLE"))  // pairs of targets and properties, of any sort
    setProperty(requestor, atom("HOSTILE_PROPERTY"), anyType(), 32, anyBytes(4096));
  XConvertSelection(dpy_, atom(selections[pick(std::size(selections))]), target,
                    chance(90) ? atom("HOSTILE_PROPERTY") : anyAtom(), requestor,
                    chance(50) ? CurrentTime : static_cast<Time>(anyLong()));
  if (chance(10) && requestor != source_) {  // and gone before the answer
    XDestroyWindow(dpy_, requestor);
    gone_.push_back(requestor);
    mine_.erase(std::find(mine_.begin(), mine_.end(), requestor));
  }
}

void HostileClient::settings() {
  ++tally_.settings;
  if (!settings_ || chance(3)) {  // the manager goes, or another takes over
    settings_.reset();
    settings_ = std::make_unique<SettingsOwner>();
    if (!settings_->start(config_.display)) settings_.reset();
    return;
  }
  if (chance(60)) {
    SettingsOwner::Settings s;
    const char* names[] = {
        "Xft/DPI",       "Gtk/FontName", "Net/DoubleClickTime", "Net/DndDragThreshold",
        "Xft/Antialias", "Xft/Hinting",  "Xft/HintStyle",       "Xft/RGBA",
        "Net/ThemeName"};
    for (unsigned long n = pick(8); n > 0; --n) {
      const std::string name = chance(90) ? names[pick(std::size(names))] : anyText(30);
      if (chance(50)) {
        const int values[] = {96 * 1024, 192 * 1024, 0, -1, 1 << 30, 40 * 1024, 500, 1, 4};
        s.push_back(
            {name, chance(70) ? values[pick(std::size(values))] : static_cast<int>(rng_())});
      } else {
        const char* fonts[] = {"Sans 9",   "Sans 14", "Monospace 30", "Serif Bold 7", "Sans 0",
                               "Nope 500", "",        "hintfull",     "rgb"};
        s.push_back({name, chance(70) ? std::string(fonts[pick(std::size(fonts))])
                                      : anyText(chance(5) ? 100000 : 60)});
      }
    }
    settings_->publish(s);
    return;
  }
  std::vector<unsigned char> b = SettingsOwner::encode({{"Gtk/FontName", anyText(20)}}, 7);
  switch (pick(4)) {
    case 0:
      b.resize(pick(b.size()));
      break;  // cut short
    case 1:
      b[8] = 0xff;
      b[9] = 0xff;
      break;  // a count of millions
    case 2:
      b[0] = static_cast<unsigned char>(rng_());
      break;  // no byte order
    default:
      b = anyBytes(1 << 18);
  }
  const int format = chance(80) ? 8 : 32;
  b.resize(b.size() / (format / 8) * (format / 8));
  settings_->publishRaw(b, chance(80) ? atom("_XSETTINGS_SETTINGS") : anyType(), format);
  if (chance(20)) {  // a manager message naming any window
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = root_;
    e.xclient.message_type = atom("MANAGER");
    e.xclient.format = 32;
    e.xclient.data.l[1] = static_cast<long>(chance(70) ? atom("_XSETTINGS_S0") : anyAtom());
    e.xclient.data.l[2] = static_cast<long>(anyWindow());
    XSendEvent(dpy_, root_, False, StructureNotifyMask, &e);
  }
}

void HostileClient::windows() {
  ++tally_.windows;
  if (mine_.size() > 12 || (!mine_.empty() && chance(40))) {
    const size_t i = pick(mine_.size());
    if (mine_[i] == drag_.over && chance(50)) return;
    XDestroyWindow(dpy_, mine_[i]);
    gone_.push_back(mine_[i]);
    if (mine_[i] == source_) source_ = 0;
    mine_.erase(mine_.begin() + static_cast<long>(i));
    if (gone_.size() > 64) gone_.erase(gone_.begin());
    return;
  }
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.event_mask = PropertyChangeMask | StructureNotifyMask;
  // In the upper part of the screen, above none of the program's windows.
  const int x = static_cast<int>(pick(800)), y = static_cast<int>(pick(200));
  const Window w = XCreateWindow(dpy_, root_, x, y, 100 + static_cast<unsigned>(pick(300)),
                                 50 + static_cast<unsigned>(pick(100)), 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &a);
  mine_.push_back(w);
  if (chance(80)) {
    std::vector<unsigned char> v(4);
    v[0] = static_cast<unsigned char>(chance(80) ? 5 : pick(256));
    setProperty(w, atom("XdndAware"), chance(85) ? XA_ATOM : anyType(), chance(90) ? 32 : 8, v);
  }
  if (chance(15)) {
    const uint32_t to = static_cast<uint32_t>(chance(30) ? w : anyWindow());
    setProperty(w, atom("XdndProxy"), chance(80) ? XA_WINDOW : anyType(), 32,
                {reinterpret_cast<const unsigned char*>(&to),
                 reinterpret_cast<const unsigned char*>(&to) + 4});
  }
  if (chance(20)) {
    std::string name = chance(50) ? "pm-drag-" + std::to_string(pick(100000)) : anyText(300);
    if (chance(20)) name = "../" + name;
    setProperty(w, atom("_PM_DRAG_ENDPOINT"), chance(70) ? XA_STRING : anyType(), 8,
                {name.begin(), name.end()});
    const uint32_t pid = static_cast<uint32_t>(chance(50) ? getpid() : rng_());
    setProperty(w, atom("_NET_WM_PID"), XA_CARDINAL, 32,
                {reinterpret_cast<const unsigned char*>(&pid),
                 reinterpret_cast<const unsigned char*>(&pid) + 4});
  }
  if (chance(70)) XMapRaised(dpy_, w);
  if (!source_ || chance(30)) {
    source_ = w;
    XSetSelectionOwner(dpy_, atom("XdndSelection"), w, CurrentTime);
    if (chance(30)) XSetSelectionOwner(dpy_, atom("CLIPBOARD"), w, CurrentTime);
  }
}

void HostileClient::propertyOnProgram() {
  const Window w = config_.targets[pick(config_.targets.size())];
  const char* names[] = {"XdndDirectSave0", "XdndTypeList", "XdndAware", "HOSTILE_PROPERTY",
                         "_PM_DRAG_ENDPOINT"};
  const Atom name = atom(names[pick(std::size(names))]);
  std::vector<unsigned char> b;
  if (name == atom("XdndDirectSave0")) {
    const std::string uri = anyUri();
    b.assign(uri.begin(), uri.end());
  } else {
    b = anyBytes(1 << 16);
  }
  const int format = chance(80) ? 8 : 32;
  b.resize(b.size() / (format / 8) * (format / 8));
  setProperty(w, name, chance(50) ? atom("text/plain") : anyType(), format, b);
}

// A real drag, a few steps a call: pressed on a record, moved over a window of
// ours, then dropped there, cancelled with Escape, or let go elsewhere.
void HostileClient::dragStep() {
  if (drag_.stage < 0) {
    if (!config_.dragX || mine_.empty()) return;
    ++tally_.drags;
    drag_.over = mine_[pick(mine_.size())];
    XWindowAttributes wa;
    if (!XGetWindowAttributes(dpy_, drag_.over, &wa) || wa.map_state != IsViewable) {
      XMapRaised(dpy_, drag_.over);
      if (!XGetWindowAttributes(dpy_, drag_.over, &wa)) return;
    }
    drag_.toX = wa.x + static_cast<int>(pick(static_cast<unsigned long>(std::max(1, wa.width))));
    drag_.toY = input_.cy() -
                (wa.y + static_cast<int>(pick(static_cast<unsigned long>(std::max(1, wa.height)))));
    input_.moveTo(config_.dragX, config_.dragY);
    input_.button(chance(70) ? 1 : 2, true);
    drag_.stage = 0;
    return;
  }
  const int steps = 10;
  if (++drag_.stage <= steps) {
    input_.moveTo(config_.dragX + (drag_.toX - config_.dragX) * drag_.stage / steps,
                  config_.dragY + (drag_.toY - config_.dragY) * drag_.stage / steps);
    return;
  }
  if (chance(15)) input_.tap(XK_Escape);
  input_.button(1, false);
  input_.button(2, false);
  drag_ = Drag{};
}

// Answers a request for our selection: rightly, wrongly, late or never.
void HostileClient::answerRequest(const XSelectionRequestEvent& rq) {
  ++tally_.answered;
  XEvent n{};
  n.xselection.type = SelectionNotify;
  n.xselection.requestor = rq.requestor;
  n.xselection.selection = chance(90) ? rq.selection : anyAtom();
  n.xselection.target = chance(90) ? rq.target : anyAtom();
  n.xselection.time = rq.time;
  n.xselection.property = chance(85) ? rq.property : (chance(50) ? None : anyAtom());
  switch (pick(6)) {
    case 0:
      break;   // nothing in the property
    case 1: {  // an incremental transfer that never comes
      const uint32_t size = static_cast<uint32_t>(rng_());
      setProperty(rq.requestor, rq.property, atom("INCR"), 32,
                  {reinterpret_cast<const unsigned char*>(&size),
                   reinterpret_cast<const unsigned char*>(&size) + 4});
      break;
    }
    default: {
      std::vector<unsigned char> b = anyBytes(4 << 20);
      const int format = chance(80) ? 8 : (chance(50) ? 16 : 32);
      b.resize(b.size() / (format / 8) * (format / 8));
      setProperty(rq.requestor, rq.property, chance(60) ? atom("text/uri-list") : anyType(), format,
                  b);
    }
  }
  if (chance(10)) return;  // no answer
  if (chance(25)) {
    later_.push_back(n);  // answered after later ones
    return;
  }
  XSendEvent(dpy_, rq.requestor, False, NoEventMask, &n);
}

// The program dragging over a window of ours: answered at random, a direct save
// named at the drop.
void HostileClient::answerClient(const XClientMessageEvent& cm) {
  const Window from = static_cast<Window>(cm.data.l[0]);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = chance(90) ? from : anyWindow();
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(cm.window);
  if (cm.message_type == atom("XdndPosition")) {
    if (chance(10)) return;
    e.xclient.message_type = atom("XdndStatus");
    e.xclient.data.l[1] = chance(80) ? 1 : anyLong();
    e.xclient.data.l[2] = chance(80) ? 0 : anyLong();
    e.xclient.data.l[3] = chance(80) ? 0 : anyLong();
    const char* actions[] = {"XdndActionCopy", "XdndActionDirectSave", "XdndActionMove",
                             "XdndActionPrivate"};
    e.xclient.data.l[4] =
        static_cast<long>(chance(90) ? atom(actions[pick(std::size(actions))]) : anyAtom());
    if (chance(10)) XSendEvent(dpy_, e.xclient.window, False, NoEventMask, &e);  // twice
  } else if (cm.message_type == atom("XdndDrop")) {
    if (chance(70)) {  // a direct save: where to, and then ask for it
      const std::string uri = anyUri();
      setProperty(from, atom("XdndDirectSave0"), chance(80) ? atom("text/plain") : anyType(), 8,
                  {uri.begin(), uri.end()});
      const char* targets[] = {"XdndDirectSave0", "text/uri-list", "text/plain", "TARGETS"};
      XConvertSelection(dpy_, atom("XdndSelection"), atom(targets[pick(std::size(targets))]),
                        atom("HOSTILE_PROPERTY"), cm.window, CurrentTime);
    }
    if (chance(20)) return;  // never finished
    e.xclient.message_type = atom("XdndFinished");
    e.xclient.data.l[1] = chance(70) ? 1 : anyLong();
    e.xclient.data.l[2] = static_cast<long>(chance(70) ? atom("XdndActionCopy") : anyAtom());
    if (chance(20)) {
      later_.push_back(e);
      return;
    }
  } else {
    return;
  }
  XSendEvent(dpy_, e.xclient.window, False, NoEventMask, &e);
}

void HostileClient::sendLater() {
  if (later_.empty()) return;
  std::shuffle(later_.begin(), later_.end(), rng_);
  const size_t n = 1 + pick(later_.size());
  for (size_t i = 0; i < n; ++i)
    XSendEvent(dpy_, later_.back().xany.window ? later_.back().xany.window : root_, False,
               NoEventMask, &later_.back());
  later_.resize(later_.size() - n);
}

void HostileClient::serve() {
  while (XPending(dpy_)) {
    XEvent e;
    XNextEvent(dpy_, &e);
    switch (e.type) {
      case SelectionRequest:
        answerRequest(e.xselectionrequest);
        break;
      case ClientMessage:
        answerClient(e.xclient);
        break;
      case SelectionNotify:
        if (e.xselection.property != None && chance(70)) {  // read it, or leave it
          Atom type;
          int format;
          unsigned long n, after;
          unsigned char* data = nullptr;
          if (XGetWindowProperty(dpy_, e.xselection.requestor, e.xselection.property, 0, 1 << 16,
                                 True, AnyPropertyType, &type, &format, &n, &after,
                                 &data) == Success &&
              data)
            XFree(data);
        }
        break;
      default:
        break;
    }
  }
}

void HostileClient::step() {
  ++tally_.actions;
  serve();
  if (drag_.stage >= 0 || chance(2)) dragStep();
  switch (pick(20)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
      xdndMessage();
      break;
    case 6:
      typeList();
      break;
    case 7:
    case 8:
      forgedRequest();
      break;
    case 9:
    case 10:
      askProgram();
      break;
    case 11:
    case 12:
      settings();
      break;
    case 13:
    case 14:
      windows();
      break;
    case 15:
      propertyOnProgram();
      break;
    case 16:
      sendLater();
      break;
    default:
      break;
  }
  XFlush(dpy_);
}

void HostileClient::calm() {
  if (drag_.stage >= 0) {
    input_.tap(XK_Escape);
    input_.button(1, false);
    input_.button(2, false);
    drag_ = Drag{};
  }
  serve();
  for (Window w : mine_) XDestroyWindow(dpy_, w);
  mine_.clear();
  source_ = 0;
  later_.clear();
  settings_.reset();
  XSync(dpy_, False);
}

}  // namespace pmtest
