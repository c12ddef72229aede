// Reading scripts: words, quoting, escapes, comments, and the refusals that the
// transcript reports.
#include "pm/automation/script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pm/core/events.h"

namespace pm::automation {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// For a line that is refused, words stays empty and is not compared; only error counts.
struct WordsCase {
  const char* line;
  std::vector<std::string> words;
  const char* error;  // "" when the line reads
};

// Raw literals hand the backslashes to splitWords as a script would hold them, while the \xE9 row
// uses a plain literal because the byte itself must follow the backslash. A # outside quotes ends
// the word it touches, so frame#tail reads as frame, while "a # b" keeps it as text. In "\x4" the
// closing quote stands where the second digit is due, so the escape is refused.
TEST(ScriptParse, SplitsQuotesEscapesAndComments) {
  const WordsCase cases[] = {
      {"windows", {"windows"}, ""},
      {"  select\t \"'Drag' Container\"   A  ", {"select", "'Drag' Container", "A"}, ""},
      {"# only a comment", {}, ""},
      {"", {}, ""},
      {"records \"a # b\" # tail", {"records", "a # b"}, ""},
      {"records frame#tail", {"records", "frame"}, ""},
      {R"(x "q\"uote" "back\\slash" "n\nl" "t\tb")",
       {"x", "q\"uote", "back\\slash", "n\nl", "t\tb"},
       ""},
      {R"(x "cr\r" "\x41\x7f")", {"x", "cr\r", "A\x7f"}, ""},
      {R"(x "\x4")", {}, "\\x needs two hexadecimal digits"},
      {"x \"\"", {"x", ""}, ""},
      {"x \"open", {}, "unterminated quote"},
      {R"(x "ends in backslash\)", {}, "unterminated quote"},
      {R"(x "a\q")", {}, "unknown escape \\q"},
      {"x \"a\\\xE9\"", {}, "unknown escape: byte 0xE9 after \\"},
      {"x \"a\"b", {}, "blank expected after closing quote"},
      {"x a\"b\"", {}, "quote inside a word"},
  };
  for (const WordsCase& c : cases) {
    SCOPED_TRACE(c.line);
    Words w = splitWords(c.line);
    EXPECT_EQ(w.error, c.error);
    // After a refusal the test leaves open what splitWords has put in words, so callers must look
    // at error first.
    if (!*c.error) {
      EXPECT_THAT(w.words, ElementsAreArray(c.words));
    }
  }
}

// What the transcript quotes, a script can quote back: a label copied from a transcript
// line names the same record.
TEST(ScriptParse, ReadsBackWhatTheTranscriptQuotes) {
  // Each text would break or change if written bare: blanks split it, # cuts it off, and an empty
  // one vanishes unless quoted as "". The last one is not valid UTF-8, so quote() writes its two
  // bytes as \xFF\xC3 and splitWords has to turn them back into the same two bytes.
  const std::string texts[] = {"plain",
                               "two words",
                               "q\"u\\o",
                               "line\nfeed\ttab\rcr",
                               std::string("ctl\x01\x7f", 5),
                               "",
                               "# not a comment",
                               "caf\xC3\xA9 \xE2\x82\xAC",
                               "bad \xFF\xC3"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // The leading x puts the quoted text in an argument's place, and finding exactly two words
    // proves that nothing in the text ended the quote early.
    Words w = splitWords("x " + events::quote(text));
    EXPECT_EQ(w.error, "");
    EXPECT_THAT(w.words, ElementsAre("x", text));
  }
}

// The transcript is valid UTF-8 whatever the program's strings hold: well-formed
// sequences stay as they are, every other byte is written as \xHH.
TEST(ScriptParse, QuotingKeepsUtf8AndEscapesEveryOtherByte) {
  // The input "\xFF" is one byte; the raw literal expected for it holds the four characters \, x,
  // F, F between quotes. Hexadecimal digits are compared as upper case. Sequences that have the
  // right shape but a forbidden value are escaped byte by byte: C0 AF would decode to U+002F,
  // which fits in one byte, ED A0 80 to U+D800 and F4 90 80 80 to U+110000.
  const std::pair<std::string, std::string> cases[] = {
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"\xFF", R"("\xFF")"},
      {"a\xC3", R"("a\xC3")"},                        // a sequence cut short
      {"\xA9x", R"("\xA9x")"},                        // a continuation byte alone
      {"\xC0\xAF", R"("\xC0\xAF")"},                  // overlong
      {"\xED\xA0\x80", R"("\xED\xA0\x80")"},          // a surrogate
      {"\xF4\x90\x80\x80", R"("\xF4\x90\x80\x80")"},  // beyond U+10FFFF
  };
  for (const auto& [text, quoted] : cases) {
    SCOPED_TRACE(quoted);
    EXPECT_EQ(events::quote(text), quoted);
  }
}

// Unlike in WordsCase, both expectations hold for every row: an accepted line must also leave
// error empty.
struct CommandCase {
  const char* line;
  Op op;
  const char* error;
};

// The refusals fix which check wins. An open quote is reported before the command is looked at,
// and a missing argument gives the usage text rather than a complaint about values. For MS,
// 86400000 (24 * 60 * 60 * 1000) is the last value accepted and 86400001 the first refused. The
// largest signed 64-bit number still has to read as a number and fail on that limit, while -1 and
// 5s fail as not being whole numbers.
TEST(ScriptParse, ChecksNamesArgumentsAndValues) {
  const CommandCase cases[] = {
      {"windows", Op::Windows, ""},
      {"windows extra", Op::Invalid, "usage: windows"},
      {"records \"F\"", Op::Records, ""},
      {"records", Op::Invalid, "usage: records \"FRAME\""},
      {"cnrtitle F", Op::CnrTitle, ""},
      {"items F", Op::Items, ""},
      {"select F A B C", Op::Select, ""},
      {"select F", Op::Invalid, "usage: select \"FRAME\" \"LABEL\"..."},
      {"drag F A T", Op::Drag, ""},
      {"drag F A", Op::Invalid, "usage: drag \"FRAME\" \"LABEL\" \"TARGET\""},
      {"dragcancel F A T", Op::DragCancel, ""},
      {"dragto F A 700 150", Op::DragTo, ""},
      {"dragcancelto F A 700 150", Op::DragCancelTo, ""},
      {"dragto F A 700", Op::Invalid, "usage: dragto \"FRAME\" \"LABEL\" X Y"},
      {"dragto F A -1 150", Op::Invalid, "X and Y must be whole numbers of the screen"},
      {"dragto F A 40000 150", Op::Invalid, "X and Y must be whole numbers of the screen"},
      {"open F A", Op::Open, ""},
      {"key F F3", Op::Key, ""},
      {"key F Enter", Op::Key, ""},
      {"key F F5", Op::Invalid, "unknown key \"F5\""},
      {"key F enter", Op::Invalid, "unknown key \"enter\""},
      {"close F", Op::Close, ""},
      {"where F A", Op::Where, ""},
      {"waitrecords F 2 5000", Op::WaitRecords, ""},
      {"waitrecords F -1 5000", Op::Invalid, "N and MS must be whole numbers"},
      {"waitrecords F 2 5s", Op::Invalid, "N and MS must be whole numbers"},
      {"waitrecords F 2 86400000", Op::WaitRecords, ""},
      {"waitrecords F 2 86400001", Op::Invalid, "MS must be at most 86400000 (a day)"},
      {"waitrecords F 2 9223372036854775807", Op::Invalid, "MS must be at most 86400000 (a day)"},
      {"waitwindow \"A b\" 5000", Op::WaitWindow, ""},
      {"waitwindow F", Op::Invalid, "usage: waitwindow \"TEXT\" MS"},
      {"waitwindow F soon", Op::Invalid, "MS must be a whole number"},
      {"waitwindow F 86400001", Op::Invalid, "MS must be at most 86400000 (a day)"},
      {"waitconversations 1 5000", Op::WaitConversations, ""},
      {"waitconversations 1", Op::Invalid, "usage: waitconversations N MS"},
      {"waitconversations one 5000", Op::Invalid, "N and MS must be whole numbers"},
      {"waitconversations 1 86400001", Op::Invalid, "MS must be at most 86400000 (a day)"},
      {"msgboxes auto", Op::MsgBoxes, ""},
      {"msgboxes manual", Op::MsgBoxes, ""},
      {"msgboxes sometimes", Op::Invalid, "msgboxes takes auto or manual"},
      {"screenshot \"/tmp/a b.png\"", Op::Screenshot, ""},
      {"frob F", Op::Invalid, "unknown command \"frob\""},
      {"records \"F", Op::Invalid, "unterminated quote"},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.line);
    // A refused line still yields a Command, with op Invalid and the reason in error, so each row
    // gives exactly one.
    std::vector<Command> cmds = parseScript(c.line);
    // This must be an ASSERT, since cmds[0] below would read past the end of an empty vector. It
    // leaves the whole test, so later rows then go unchecked.
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].op, c.op);
    EXPECT_EQ(cmds[0].error, c.error);
  }
}

TEST(ScriptParse, KeepsLineNumbersAcrossCommentsBlanksAndCrLf) {
  std::vector<Command> cmds = parseScript(
      "# start\r\n"
      "\r\n"
      "records \"'Drag' Container\"\r\n"
      "   # indented comment\n"
      "frob\n"
      "where \"F\" \"A B\"");  // no final line end
  // Comments and blank lines yield no Command, though they still count as lines. The refused frob
  // yields one and does not stop the reading of where.
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].line, 3);
  // A carriage return left on the line must neither join the argument nor count as text after the
  // closing quote.
  EXPECT_THAT(cmds[0].args, ElementsAre("'Drag' Container"));
  EXPECT_EQ(cmds[1].line, 5);
  EXPECT_EQ(cmds[1].op, Op::Invalid);
  EXPECT_EQ(cmds[2].line, 6);
  EXPECT_THAT(cmds[2].args, ElementsAre("F", "A B"));
}

}  // namespace
}  // namespace pm::automation
