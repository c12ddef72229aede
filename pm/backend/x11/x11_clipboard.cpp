// The desktop's clipboard on X: the CLIPBOARD selection, owned by a window of the
// back end's own that is never shown, and served to whoever asks (ICCCM): TARGETS
// lists what it offers, UTF8_STRING gives the text as it is, STRING in Latin-1
// (characters beyond it as '?'), TEXT as STRING. Another program taking the
// selection (SelectionClear) ends the ownership.
//
// A request comes from another program: its window and property are only written
// to, never read, and nothing waits for it: a requestor that never reads what it
// asked for, or asks again and again, costs one property write each time, which the
// server takes whatever the requestor does. The text is bounded so that it fits one
// request to the server (what a server without big requests takes, too), so that no
// incremental transfer is ever needed; a longer line is cut at a character's start,
// so that the text stays well-formed UTF-8.
#include <X11/Xatom.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pm/backend/x11/x11_backend.h"

namespace pm::backend::x11 {
namespace {

// ISO Latin-1 from UTF-8: what STRING means. Malformed bytes and characters above
// U+00FF become '?'.
std::string latin1(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (len == 2 && i + 1 < utf8.size() &&
        (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      const unsigned cp = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      out += cp <= 0xFF ? static_cast<char>(cp) : '?';
    } else {
      out += '?';
    }
    i += std::min(len, utf8.size() - i);
  }
  return out;
}

}  // namespace

void X11Backend::setClipboard(const std::string& text) {
  if (!selectionWindow_) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.event_mask = PropertyChangeMask;
    selectionWindow_ = XCreateWindow(dpy_, root_, -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                     CopyFromParent, CWOverrideRedirect | CWEventMask, &attrs);
  }
  // Room for the request's own fields besides the text.
  const size_t request = static_cast<size_t>(XMaxRequestSize(dpy_)) * 4;
  size_t cut = std::min({text.size(), kMaxClipboardBytes, request > 64 ? request - 64 : 0});
  if (cut < text.size())
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  clipboard_ = text.substr(0, cut);
  // The time of the input that asked for it, as ICCCM wants (not CurrentTime).
  XSetSelectionOwner(dpy_, atoms_.clipboard, selectionWindow_,
                     lastInputTime_ ? lastInputTime_ : CurrentTime);
  ownClipboard_ = XGetSelectionOwner(dpy_, atoms_.clipboard) == selectionWindow_;
  XFlush(dpy_);
}

void X11Backend::registerClipboard() {
  handlers_.on(SelectionClear, [this](XEvent& xe, Event&) {
    const XSelectionClearEvent& c = xe.xselectionclear;
    if (!selectionWindow_ || c.window != selectionWindow_) return Handled::No;
    if (c.selection == atoms_.clipboard) {
      ownClipboard_ = false;
      clipboard_.clear();
    }
    return Handled::Taken;
  });
  handlers_.on(SelectionRequest, [this](XEvent& xe, Event&) {
    const XSelectionRequestEvent& rq = xe.xselectionrequest;
    if (!selectionWindow_ || rq.owner != selectionWindow_) return Handled::No;
    answerClipboard(rq);
    return Handled::Taken;
  });
}

void X11Backend::answerClipboard(const XSelectionRequestEvent& rq) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = dpy_;
  reply.xselection.requestor = rq.requestor;
  reply.xselection.selection = rq.selection;
  reply.xselection.target = rq.target;
  reply.xselection.time = rq.time;
  reply.xselection.property = None;  // refused, unless answered below
  // Obsolete clients name no property: the target's name is used.
  const Atom property = rq.property != None ? rq.property : rq.target;
  if (rq.selection == atoms_.clipboard && ownClipboard_ && rq.requestor != None) {
    if (rq.target == atoms_.targets) {
      Atom offered[] = {atoms_.targets, atoms_.utf8String, XA_STRING, atoms_.text};
      XChangeProperty(dpy_, rq.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(offered), 4);
      reply.xselection.property = property;
    } else if (rq.target == atoms_.utf8String || rq.target == XA_STRING ||
               rq.target == atoms_.text) {
      const bool utf8 = rq.target == atoms_.utf8String;
      const std::string data = utf8 ? clipboard_ : latin1(clipboard_);
      XChangeProperty(dpy_, rq.requestor, property, utf8 ? atoms_.utf8String : XA_STRING, 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(data.data()),
                      static_cast<int>(data.size()));
      reply.xselection.property = property;
    }
  }
  XSendEvent(dpy_, rq.requestor, False, NoEventMask, &reply);
  XFlush(dpy_);
}

}  // namespace pm::backend::x11
