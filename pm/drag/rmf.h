// Rendering mechanism and format (RMF) texts: which mechanism-and-format pairs an
// item offers.
//
// Syntax: a comma-separated list of entries, each either a pair "<mech,fmt>" or a
// cross product "(m1,m2,...)x(f1,f2,...)" that offers every mechanism with every
// format. Blanks may stand around every token and punctuation mark; a name is a run
// of characters other than blanks and "<>(),". The "x" of a cross product may also be
// written "X". Anything else, an empty text or an empty list element included, is
// malformed.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace pm::drag::rmf {

using Pair = std::pair<std::string_view, std::string_view>;  // mechanism, format

// One entry as written: every mechanism is offered with every format ("<m,f>" has
// one of each). A text's entries take room in proportion to the text, whereas its
// pairs can number the square of its length.
struct Entry {
  std::vector<std::string_view> mechanisms;
  std::vector<std::string_view> formats;
};

// The entries of `text`, in order; the views point into `text`. nullopt when the text
// is malformed.
std::optional<std::vector<Entry>> parseEntries(std::string_view text);

// The pairs `text` offers, in order (a cross product mechanism by mechanism); the
// views point into `text`. nullopt when the text is malformed.
std::optional<std::vector<Pair>> parse(std::string_view text);

// Whether one of `pairs` has this mechanism and format; an empty optional matches any.
bool offers(const std::vector<Pair>& pairs, std::optional<std::string_view> mechanism,
            std::optional<std::string_view> format);

// The same over entries, without building their pairs.
bool offers(const std::vector<Entry>& entries, std::optional<std::string_view> mechanism,
            std::optional<std::string_view> format);

}  // namespace pm::drag::rmf
