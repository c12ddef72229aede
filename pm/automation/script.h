// Reading an automation script: lines into words, words into commands.
//
// One command a line; `#` outside double quotes starts a comment; words are separated
// by blanks (spaces and tabs); a word in double quotes may hold blanks and the escapes
// \" \\ \n \t \r \xHH, the same ones the transcript writes. A line that cannot be
// read, names an unknown command or has the wrong arguments still becomes a Command,
// with `error` set: the interpreter reports it when its turn comes, so that the
// transcript keeps the script's order, and the script goes on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::automation {

enum class Op {
  Invalid,
  Windows,
  Records,
  CnrTitle,
  Items,
  Select,
  Drag,
  DragCancel,
  DragTo,
  DragCancelTo,
  WaitConversations,
  Open,
  Key,
  Close,
  Where,
  WaitRecords,
  WaitWindow,
  MsgBoxes,
  Screenshot,
};

struct Command {
  int line = 0;  // 1-based line number in the script
  Op op = Op::Invalid;
  std::vector<std::string> args;
  std::string error;  // set when op is Invalid: why the line was refused
};

// The words of one line (without its line end), or the reason it cannot be read.
struct Words {
  std::vector<std::string> words;
  std::string error;
};
Words splitWords(std::string_view line);

// Every command of the script, comment and blank lines left out.
std::vector<Command> parseScript(std::string_view text);

// The keys `key` can press: the virtual key, the character it types (0: none) and
// the modifiers held with it (backend::Modifier bits).
struct KeyCode {
  unsigned vk = 0;
  unsigned ch = 0;
  unsigned mods = 0;
};
std::optional<KeyCode> keyByName(std::string_view name);

// Whole non-negative decimal number, or nothing.
std::optional<long> parseCount(std::string_view text);

}  // namespace pm::automation
