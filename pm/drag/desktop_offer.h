// The forms in which a drag of ours leaves for another program's window, owned
// above every desktop back end: the back end only carries offers, answers and
// descriptors (pm/backend/backend.h, DesktopOffer).
//
// A drag of one item offers, in this order: a direct save (desktop_save.h), a file
// list naming one file, LEAF in a folder of the drag's own (offer_folder.h), the
// item's text and its bytes (the direct save's fallback). A drag of several items
// offers a file list of one file each, and nothing else. Nothing is rendered until
// the drop: a target may have the list while the pointer passes, and a text field
// that asks for the text then (to decide whether it takes the drop) has the item's
// name instead; the drop brings the real text.
//
// On the drop the items are rendered once, by their sources, through the rendering
// conversation (desktop_render.h), into the drag's files, when the target first
// asks for bytes of any form, or before the drop goes out when the target read the
// list while the pointer passed (it may use it without asking again). Every form
// is then served from those files: the bytes are the same in all of them. A direct
// save renders straight into the file it creates instead.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pm/backend/backend.h"
#include "pm/drag/desktop_render.h"
#include "pm/pmdrag.h"

namespace pm::drag::desktop {

class Offer {
 public:
  // What a drag of `info` offers; nothing without a display or when the items have
  // no name to offer.
  explicit Offer(PDRAGINFO info);
  ~Offer();
  Offer(const Offer&) = delete;
  Offer& operator=(const Offer&) = delete;

  const pm::backend::DesktopOffer& forms() const { return offer_; }
  explicit operator bool() const { return static_cast<bool>(offer_); }

  // The drop on another program's window, run to its end (bounded by the back end):
  // HWND_DESKTOP when the items' sources were asked to render, 0 when nothing ran.
  // `source` is the drag's source window, owner of the message boxes.
  HWND drop(HWND source);

 private:
  enum class Rendered { NotYet, Done, Failed };
  Rendered renderFiles();
  void serve(pm::backend::DesktopForm form);
  // A direct save asked for; false when it goes on (the target takes the bytes).
  bool directSave(HWND source, bool& saved);

  PDRAGINFO info_;
  pm::backend::DesktopOffer offer_;
  std::string folder_;              // the drag's own folder; empty: none
  std::vector<std::string> files_;  // one per item, in it
  std::vector<std::unique_ptr<Rendering>> renderings_;
  Rendered rendered_ = Rendered::NotYet;
  bool ran_ = false;  // a source was asked to render
};

// At the session's start: the folders of the offers are cleaned up at its end.
void startSession();

}  // namespace pm::drag::desktop
