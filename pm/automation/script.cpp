// Reading an automation script. The grammar is small enough for a hand-written
// scanner; every refusal names its line so that the transcript points at it.
#include "pm/automation/script.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "pm/backend/backend.h"
#include "pm/core/events.h"
#include "pm/pmwin.h"

namespace pm::automation {
namespace {

// A carriage return is not a blank; parseScript strips the one that ends a line before splitting.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// One row of the command table. The argument counts leave out the command's own name, and `usage`
// is the text shown when a count does not fit.
struct Syntax {
  std::string_view name;
  Op op;
  int minArgs;
  int maxArgs;  // -1: any number
  std::string_view usage;
};

// checkArguments and the interpreter index `args` by these minimum counts, so lowering one can
// make them read past the end. A new command whose arguments have a fixed form also needs a case
// in checkArguments, since the interpreter dereferences parsed values without testing them.
constexpr std::array kSyntax{
    Syntax{"windows", Op::Windows, 0, 0, "windows"},
    Syntax{"records", Op::Records, 1, 1, "records \"FRAME\""},
    Syntax{"cnrtitle", Op::CnrTitle, 1, 1, "cnrtitle \"FRAME\""},
    Syntax{"items", Op::Items, 1, 1, "items \"FRAME\""},
    Syntax{"select", Op::Select, 2, -1, "select \"FRAME\" \"LABEL\"..."},
    Syntax{"drag", Op::Drag, 3, 3, "drag \"FRAME\" \"LABEL\" \"TARGET\""},
    Syntax{"dragcancel", Op::DragCancel, 3, 3, "dragcancel \"FRAME\" \"LABEL\" \"TARGET\""},
    Syntax{"dragto", Op::DragTo, 4, 4, "dragto \"FRAME\" \"LABEL\" X Y"},
    Syntax{"dragcancelto", Op::DragCancelTo, 4, 4, "dragcancelto \"FRAME\" \"LABEL\" X Y"},
    Syntax{"waitconversations", Op::WaitConversations, 2, 2, "waitconversations N MS"},
    Syntax{"open", Op::Open, 2, 2, "open \"FRAME\" \"LABEL\""},
    Syntax{"key", Op::Key, 2, 2, "key \"FRAME\" KEY"},
    Syntax{"close", Op::Close, 1, 1, "close \"FRAME\""},
    Syntax{"where", Op::Where, 2, 2, "where \"FRAME\" \"LABEL\""},
    Syntax{"waitrecords", Op::WaitRecords, 3, 3, "waitrecords \"FRAME\" N MS"},
    Syntax{"waitwindow", Op::WaitWindow, 2, 2, "waitwindow \"TEXT\" MS"},
    Syntax{"msgboxes", Op::MsgBoxes, 1, 1, "msgboxes auto|manual"},
    Syntax{"screenshot", Op::Screenshot, 1, 1, "screenshot \"FILE\""},
};

struct NamedKey {
  std::string_view name;
  KeyCode code;
};

// Names are matched exactly, case included, and each combination is an entry of its own:
// `Shift+Tab` is found as a whole, never taken apart at the plus sign.
constexpr std::array kKeys{
    NamedKey{"F3", {VK_F3, 0}},
    NamedKey{"Enter", {VK_NEWLINE, '\r'}},
    NamedKey{"Escape", {VK_ESC, 0x1b}},
    NamedKey{"Space", {VK_SPACE, ' '}},
    NamedKey{"Up", {VK_UP, 0}},
    NamedKey{"Down", {VK_DOWN, 0}},
    NamedKey{"Left", {VK_LEFT, 0}},
    NamedKey{"Right", {VK_RIGHT, 0}},
    NamedKey{"Tab", {VK_TAB, '\t'}},
    NamedKey{"Shift+Tab", {VK_TAB, 0, backend::kShift}},
    NamedKey{"Shift+F10", {VK_F10, 0, backend::kShift}},
    NamedKey{"Alt+F4", {VK_F4, 0, backend::kAlt}},
};

// The longest wait a script may ask for. The interpreter adds it to the clock's
// present time, which a number of any size would overflow.
constexpr long kLongestWaitMs = 24L * 60 * 60 * 1000;

// Checks the arguments that have a fixed form; empty when they are fine.
std::string checkArguments(Op op, const std::vector<std::string>& args) {
  // Expects the argument count to have been checked already. What passes here is what the
  // interpreter relies on when it dereferences keyByName and parseCount.
  switch (op) {
    case Op::Key:
      if (!keyByName(args[1])) return "unknown key " + events::quote(args[1]);
      break;
    case Op::WaitRecords:
      if (!parseCount(args[1]) || !parseCount(args[2])) return "N and MS must be whole numbers";
      // Tested after the line above, which returns unless both numbers parse. 86400000 is
      // accepted, 86400001 refused.
      if (*parseCount(args[2]) > kLongestWaitMs) return "MS must be at most 86400000 (a day)";
      break;
    case Op::WaitWindow:
      if (!parseCount(args[1])) return "MS must be a whole number";
      if (*parseCount(args[1]) > kLongestWaitMs) return "MS must be at most 86400000 (a day)";
      break;
    case Op::WaitConversations:
      if (!parseCount(args[0]) || !parseCount(args[1])) return "N and MS must be whole numbers";
      if (*parseCount(args[1]) > kLongestWaitMs) return "MS must be at most 86400000 (a day)";
      break;
    case Op::DragTo:
    case Op::DragCancelTo:
      // The order of the tests matters: the values are dereferenced only once both have parsed.
      if (!parseCount(args[2]) || !parseCount(args[3]) || *parseCount(args[2]) > 32767 ||
          *parseCount(args[3]) > 32767)
        return "X and Y must be whole numbers of the screen";
      break;
    case Op::MsgBoxes:
      if (args[0] != "auto" && args[0] != "manual") return "msgboxes takes auto or manual";
      break;
    default:
      break;
  }
  return {};
}

// Needs a line that holds a word or cannot be split; parseScript skips the others, so front() has
// something to return. Each refusal leaves op at Invalid with the reason in `error`.
Command parseLine(int lineNo, std::string_view line) {
  Command cmd;
  cmd.line = lineNo;
  Words w = splitWords(line);
  if (!w.error.empty()) {
    cmd.error = w.error;
    return cmd;
  }
  const std::string& name = w.words.front();
  for (const Syntax& s : kSyntax) {
    if (s.name != name) continue;
    int n = static_cast<int>(w.words.size()) - 1;
    // For `select "A"` n is 1, below the minimum of 2, so the usage text is the answer. A maximum
    // of -1 switches the upper test off.
    if (n < s.minArgs || (s.maxArgs >= 0 && n > s.maxArgs)) {
      cmd.error = "usage: " + std::string(s.usage);
      return cmd;
    }
    cmd.args.assign(w.words.begin() + 1, w.words.end());
    cmd.error = checkArguments(s.op, cmd.args);
    // The op is set last and only for accepted arguments, so any op but Invalid vouches for the
    // count and form of `args`.
    if (cmd.error.empty()) cmd.op = s.op;
    return cmd;
  }
  cmd.error = "unknown command " + events::quote(name);
  return cmd;
}

}  // namespace

// Each turn of the outer loop skips a blank, stops at a comment or reads one word. `drag "A B" x #
// y` gives three words: drag, A B and x. On an error the words read so far stay in the result, so
// callers have to look at `error` first.
Words splitWords(std::string_view line) {
  Words out;
  size_t i = 0;
  while (i < line.size()) {
    if (isBlank(line[i])) {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    std::string word;
    if (line[i] != '"') {
      // A `#` ends a bare word even without a blank before it: `F3#x` is the word F3 and a
      // comment. A quote ends it too, but is then refused, so `ab"c"` is an error.
      while (i < line.size() && !isBlank(line[i]) && line[i] != '"' && line[i] != '#')
        word += line[i++];
      if (i < line.size() && line[i] == '"') {
        out.error = "quote inside a word";
        return out;
      }
      out.words.push_back(std::move(word));
      continue;
    }
    ++i;  // opening quote
    bool closed = false;
    while (i < line.size()) {
      char c = line[i++];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c != '\\') {
        word += c;
        continue;
      }
      // A backslash as the last character has nothing to escape. Leaving the loop with `closed`
      // still false reports it as an unterminated quote.
      if (i == line.size()) break;
      switch (char e = line[i++]) {
        case '"':
          word += '"';
          break;
        case '\\':
          word += '\\';
          break;
        case 'n':
          word += '\n';
          break;
        case 't':
          word += '\t';
          break;
        case 'r':
          word += '\r';
          break;
        case 'x':
          // Both digits must lie within the line. The casts are needed because isxdigit is
          // undefined for negative char values, which bytes above 0x7F can be.
          if (i + 2 <= line.size() && std::isxdigit(static_cast<unsigned char>(line[i])) &&
              std::isxdigit(static_cast<unsigned char>(line[i + 1]))) {
            // Takes exactly two digits, so `\x414` is the letter A followed by 4. The digits were
            // checked above, so stoi has no reason to throw.
            word += static_cast<char>(std::stoi(std::string(line.substr(i, 2)), nullptr, 16));
            i += 2;
            break;
          }
          out.error = "\\x needs two hexadecimal digits";
          return out;
        default:
          // A byte that is no character of its own is named by its value: the
          // transcript stays valid UTF-8.
          if (static_cast<unsigned char>(e) > 0x20 && static_cast<unsigned char>(e) < 0x7f) {
            out.error = std::string("unknown escape \\") + e;
          } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(e));
            out.error = std::string("unknown escape: byte 0x") + hex + " after \\";
          }
          return out;
      }
    }
    if (!closed) {
      out.error = "unterminated quote";
      return out;
    }
    // Words must be kept apart: `"a""b"` and `"a"b` are refused, while a comment may follow the
    // quote directly.
    if (i < line.size() && !isBlank(line[i]) && line[i] != '#') {
      out.error = "blank expected after closing quote";
      return out;
    }
    // An empty pair of quotes gives an empty word, which counts as an argument.
    out.words.push_back(std::move(word));
  }
  return out;
}

// Cuts the text at each line feed; a last line without one is read as well. Lines left out are
// still counted, so the numbers in error messages match the script as an editor shows it.
std::vector<Command> parseScript(std::string_view text) {
  std::vector<Command> commands;
  int lineNo = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Words w = splitWords(line);
    // A line with an error is kept even if no word was read before it, so that it gets reported.
    if (w.error.empty() && w.words.empty()) continue;
    commands.push_back(parseLine(lineNo, line));
  }
  return commands;
}

std::optional<KeyCode> keyByName(std::string_view name) {
  for (const NamedKey& k : kKeys)
    if (k.name == name) return k.code;
  return std::nullopt;
}

// from_chars takes no leading blank or plus sign and reports overflow through `ec`. The end test
// refuses trailing text. So `007` gives 7, while `12a`, `+5`, `-1`, an empty text and a number too
// large for long give nothing.
std::optional<long> parseCount(std::string_view text) {
  long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace pm::automation
