// A recursive-descent parser of RMF texts (grammar in rmf.h) and DrgVerifyRMF.
//
// The parser reads only within the string_view it is given and never past its end.
#include "pm/drag/rmf.h"
#include "pm/core/entry.h"

#include <cctype>

#include "pm/drag/fail.h"
#include "pm/drag/strings.h"
#include "pm/pmdrag.h"

namespace pm::drag::rmf {
namespace {

// A single-use cursor over the text: pos_ only moves forward, and one character of lookahead picks
// the branch, so nothing is ever re-read.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<std::vector<Entry>> list() {
    std::vector<Entry> entries;
    do {
      // The entry is filled in place, and the reference is dropped before the next emplace_back
      // can move the vector's elements. After a comma another entry must follow, so "<a,b>," fails
      // here.
      if (!entry(entries.emplace_back())) return std::nullopt;
    } while (accept(','));
    skipBlanks();
    // Text left over after the last entry, as the "c" in "<a,b>c", makes the whole list malformed.
    if (pos_ != text_.size()) return std::nullopt;
    return entries;
  }

 private:
  // On failure `e` may be half filled; list() then discards all the entries.
  bool entry(Entry& e) {
    if (accept('<')) {
      auto mech = name();
      if (!mech || !accept(',')) return false;
      auto fmt = name();
      if (!fmt || !accept('>')) return false;
      e.mechanisms.push_back(*mech);
      e.formats.push_back(*fmt);
      return true;
    }
    // The "x" is a separator only here, after a closing parenthesis; inside a group it is an
    // ordinary name character.
    return group(e.mechanisms) && (accept('x') || accept('X')) && group(e.formats);
  }

  // "(" name { "," name } ")"
  bool group(std::vector<std::string_view>& names) {
    if (!accept('(')) return false;
    do {
      auto n = name();
      if (!n) return false;
      names.push_back(*n);
    } while (accept(','));
    return accept(')');
  }

  // A blank ends a name, so in "<a b,c>" the name is "a" and the caller then fails to find its
  // comma.
  std::optional<std::string_view> name() {
    skipBlanks();
    size_t start = pos_;
    while (pos_ < text_.size() && isNameChar(text_[pos_])) ++pos_;
    if (pos_ == start) return std::nullopt;
    return text_.substr(start, pos_ - start);
  }

  // Consumes `c` only on a match, which lets callers try alternatives in turn; skipped blanks stay
  // skipped either way.
  bool accept(char c) {
    skipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void skipBlanks() {
    while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
  }

  // The cast is needed because isspace is undefined for negative values, which a signed char above
  // 0x7F would give.
  static bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
  static bool isNameChar(char c) {
    switch (c) {
      case '<':
      case '>':
      case '(':
      case ')':
      case ',':
        return false;
      default:
        return !isBlank(c);
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<std::vector<Entry>> parseEntries(std::string_view text) {
  return Parser(text).list();
}

std::optional<std::vector<Pair>> parse(std::string_view text) {
  auto entries = parseEntries(text);
  if (!entries) return std::nullopt;
  std::vector<Pair> pairs;
  // "(a,b)x(c,d)" yields a-c, a-d, b-c, b-d; repeated pairs are kept.
  for (const Entry& e : *entries)
    for (auto m : e.mechanisms)
      for (auto f : e.formats) pairs.emplace_back(m, f);
  return pairs;
}

bool offers(const std::vector<Pair>& pairs, std::optional<std::string_view> mechanism,
            std::optional<std::string_view> format) {
  for (const auto& [m, f] : pairs)
    if ((!mechanism || m == *mechanism) && (!format || f == *format)) return true;
  return false;
}

bool offers(const std::vector<Entry>& entries, std::optional<std::string_view> mechanism,
            std::optional<std::string_view> format) {
  auto has = [](const std::vector<std::string_view>& names, std::optional<std::string_view> n) {
    if (!n) return true;
    for (auto name : names)
      if (name == *n) return true;
    return false;
  };
  // Both names must match within one entry: "<a,b>,<c,d>" does not offer a with d.
  for (const Entry& e : entries)
    if (has(e.mechanisms, mechanism) && has(e.formats, format)) return true;
  return false;
}

}  // namespace pm::drag::rmf

using namespace pm::drag;

extern "C" {

BOOL DrgVerifyRMF(PDRAGITEM pditem, PCSZ pszMech, PCSZ pszFmt) try {
  if (injectedFailure("DrgVerifyRMF")) return FALSE;
  if (!pditem) return fail(PMERR_INVALID_PARAMETERS, FALSE);
  auto text = strings::text(pditem->hstrRMF);
  if (!text) return fail(PMERR_INVALID_PARAMETERS, FALSE);
  // The entries are views into the characters of `text`, so these must outlive the check below.
  auto entries = rmf::parseEntries(*text);
  if (!entries) return fail(PMERR_INVALID_RMF, FALSE);
  // A null argument matches any name, whereas an empty string matches none, since a parsed name
  // has at least one character.
  auto mech = pszMech ? std::optional<std::string_view>(pszMech) : std::nullopt;
  auto fmt = pszFmt ? std::optional<std::string_view>(pszFmt) : std::nullopt;
  return rmf::offers(*entries, mech, fmt) ? TRUE : FALSE;
} catch (...) {
  // Exceptions, such as a failed allocation while parsing, must not leave through the C interface.
  return pm::core::failedEntry<BOOL>(FALSE);
}

}  // extern "C"
