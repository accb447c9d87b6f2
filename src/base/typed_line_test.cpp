/*
 * Feeds keys and shown texts to a TypedLine and compares the window's final rows, and the lines
 * completed, with what the player should have. FakeScreen stands for the window as one flat run of
 * cells with a cursor: writing fills it, erasing moves the cursor back and cuts the run there.
 * Later tests reach the same line through std::getline and through the program's output, and the
 * last checks the escape codes sent to a terminal. The line keeps a reference to its screen, so
 * the screen is declared first.
 */
#include "base/typed_line.h"

#include <gtest/gtest.h>

#include <istream>
#include <string>
#include <vector>

#include "base/output.h"
#include "base/text.h"

namespace base {
namespace {

// A window `width` cells wide, as the player sees it: one cell per
// character, two for a wide one (Chinese, Korean), a row left for the next
// once full. A write that ends inside
// a character shows a "?" for it, as a console shows bytes it cannot read.
class FakeScreen final : public Screen {
 public:
  explicit FakeScreen(size_t width) : width_(width) {}

  void Write(std::string_view text) override {
    for (size_t i = 0; i < text.size();) {
      if (text[i] == '\n') {
        at_ = (at_ / width_ + 1) * width_;
        ++i;
        continue;
      }
      const auto lead = static_cast<unsigned char>(text[i]);
      const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      const std::string character = i + length <= text.size() ? std::string(text.substr(i, length)) : "?";
      put(character);
      // The second cell of a wide character holds an empty string: the cursor moves by two, as
      // Cells counts, while Rows joins the character without a stray space.
      if (Cells(character) == 2) put("");
      i += length;
    }
  }

  void EraseTyped(size_t columns) override {
    // A failed ASSERT returns from this function, so the subtraction below cannot wrap.
    ASSERT_LE(columns, at_) << "erased before the line began";
    at_ -= columns;
    // After a "\n" the cursor may stand beyond the last stored cell; then there is nothing to cut.
    if (cells_.size() > at_) cells_.resize(at_);
  }

  // The rows, the empty ones at the bottom left out.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (size_t i = 0; i < cells_.size(); ++i) {
      if (i % width_ == 0) rows.emplace_back();
      rows.back() += cells_[i];
    }
    while (!rows.empty() && rows.back().find_first_not_of(' ') == std::string::npos) rows.pop_back();
    // For a row of blanks the search gives npos, and npos + 1 is 0, so the whole row is emptied.
    for (auto& row : rows) row.erase(row.find_last_not_of(' ') + 1);
    return rows;
  }

 private:
  void put(std::string cell) {
    // A "\n" moves the cursor without storing cells; the ones it skipped are filled with spaces
    // here, which keeps rows aligned to multiples of the width.
    if (cells_.size() <= at_) cells_.resize(at_ + 1, " ");
    cells_[at_++] = std::move(cell);
  }

  const size_t width_;
  std::vector<std::string> cells_;  // row after row
  size_t at_ = 0;                   // the cursor
};

struct Step {
  enum { keys, show } what;
  std::string text;
};

// In the case ten cells wide, twelve typed cells leave the cursor at 12. Show erases back to 0,
// "news\n" moves it to 10, and the typing shown again fills cells 10 to 21, which are two rows.
TEST(TypedLine, TheWindowHoldsEachLineWholeWhateverArrivesWhileThePlayerTypes) {
  struct Case {
    const char* name;
    size_t width;
    std::vector<Step> steps;
    std::vector<std::string> rows;
    std::string lines;  // what the keys completed
  } cases[] = {
      {"a line shown while the player types goes above it, the typing shown again under it",
       40,
       {{Step::keys, "Ah"}, {Step::show, "Found the client.\n"}, {Step::keys, "ri\r"}, {Step::show, "Saved.\n"}},
       {"Found the client.", "Ahri", "Saved."},
       "Ahri\n"},
      {"two lines shown at once, and one with nothing typed",
       40,
       {{Step::show, "one\n"}, {Step::keys, "gar"}, {Step::show, "two\nthree\n"}, {Step::keys, "en\r"}},
       {"one", "two", "three", "garen"},
       "garen\n"},
      {"a typed line wider than the window is taken aside whole",
       10,
       {{Step::keys, "abcdefghijkl"}, {Step::show, "news\n"}, {Step::keys, "\r"}},
       {"news", "abcdefghij", "kl"},
       "abcdefghijkl\n"},
      {"Backspace takes back a character of two bytes whole",
       40,
       {{Step::keys, "Zoë\x7f"}, {Step::keys, "e\bë\r"}},
       {"Zoë"},
       "Zoë\n"},
      {"a wide character takes two cells, and Backspace takes back both",
       40,
       {{Step::keys, "阿狸\x7f"}, {Step::show, "news\n"}, {Step::keys, "狸\r"}},
       {"news", "阿狸"},
       "阿狸\n"},
      {"a line of wide characters wider than the window is taken aside whole",
       4,
       {{Step::keys, "아리아"}, {Step::show, "hi\n"}, {Step::keys, "\r"}},
       {"hi", "아리", "아"},
       "아리아\n"},
      {"a character whose bytes come in two reads is shown once whole",
       40,
       {{Step::keys, "Zo\xc3"}, {Step::show, "news\n"}, {Step::keys, "\xab\r"}},
       {"news", "Zoë"},
       "Zoë\n"},
      {"arrow keys and other control characters are dropped, a tab is a space",
       40,
       {{Step::keys, "\x1b[Aah\x1bOD\x1b[1;5Cri\x07\tx\r"}},
       {"ahri x"},
       "ahri x\n"},
      {"Ctrl+U takes back the whole line, and so does Escape pressed on its own",
       40,
       {{Step::keys, "xyz\x15"},
        {Step::show, "news\n"},
        {Step::keys, "ahr"},
        {Step::keys, "\x1b"},
        {Step::keys, "ahri\x1b"},
        {Step::keys, "ahri\r"}},
       {"news", "ahri"},
       "ahri\n"},
      {"a key pressed with Alt is dropped whole",
       40,
       {{Step::keys,
         "ah\x1b"
         "bri\r"}},
       {"ahri"},
       "ahri\n"},
      {"Enter as CR LF, as a paste brings it, is one Enter",
       40,
       {{Step::keys, "ahri\r\nannie\r"}, {Step::keys, "\n\r"}},
       {"ahri", "annie"},
       "ahri\nannie\n\n"},
  };
  // Each case gets a fresh screen and line, because both carry state from step to step: the
  // cursor, a half-read escape sequence, a "\r" that may still get its "\n".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScreen screen(c.width);
    TypedLine typed(screen);
    std::string lines;
    for (const auto& step : c.steps) {
      if (step.what == Step::keys) {
        const auto got = typed.Keys(step.text);
        // No case types Ctrl+D or Ctrl+Z, so an end of input here would be a misread key.
        EXPECT_FALSE(got.ended);
        lines += got.lines;
      } else {
        typed.Show(step.text);
      }
    }
    EXPECT_EQ(screen.Rows(), c.rows);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(TypedLine, TheEndOfInputCountsOnlyOnAnEmptyLine) {
  FakeScreen screen(40);
  TypedLine typed(screen);
  auto got = typed.Keys("ah\x04ri\x1a");
  EXPECT_FALSE(got.ended);
  // The "\r" empties the line, so the Ctrl+D after it counts. Keys stops there, and "zed" reaches
  // neither the lines nor the window.
  got = typed.Keys("\r\x04zed\r");
  EXPECT_EQ(got.lines, "ahri\n");
  EXPECT_TRUE(got.ended);
  EXPECT_EQ(screen.Rows(), std::vector<std::string>{"ahri"});
}

// A paste longer than a line holds stops at a character's edge: half a
// character would make the name no UTF-8 text, and the reply would blame
// the console's code page.
TEST(TypedLine, ALineStopsGrowingAtAWholeCharacter) {
  for (const std::string wide : {"é", "阿", "😀"}) {
    SCOPED_TRACE(wide);
    FakeScreen screen(80);
    TypedLine typed(screen);
    // One byte short of the limit, so just the lead byte of the first wide character fits. Enter
    // then cuts the line back to 1023 bytes, whether the character has two, three or four.
    const std::string start(TypedLine::maxTyped - 1, 'a');
    const auto got = typed.Keys(start + wide + wide + "\r");
    EXPECT_EQ(got.lines, start + "\n");
    EXPECT_TRUE(IsValidUtf8(got.lines));
  }
  // A shorter line keeps a last byte of another code page ("Zoë" in
  // Latin-1), for the reply to say the name is no UTF-8.
  FakeScreen screen(80);
  TypedLine typed(screen);
  // 0xEB looks like the lead of a three-byte character, so it is not echoed, but the line is under
  // the limit and Enter keeps it.
  EXPECT_EQ(typed.Keys("Zo\xeb\r").lines, "Zo\xeb\n");
}

TEST(TypedLine, LinesReadThroughAStreamWithTheEndsTyped) {
  FakeScreen screen(40);
  TypedLine typed(screen);
  // Each string is one read. They cover a line split over two reads, an end of input alone, a read
  // that completes one line and begins the next, and a line and an end of input together.
  std::vector<std::string> reads = {"ah", "ri\r", "\x1a", "ann", "ie\rwu", "kong\r\x04", "zed\r"};
  size_t next = 0;
  TypedLinesBuf buf(typed, [&]() -> std::optional<std::string> {
    if (next == reads.size()) return std::nullopt;
    return reads[next++];
  });
  std::istream in(&buf);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "ahri");
  EXPECT_FALSE(std::getline(in, line)) << "Ctrl+Z read as a line";
  // The failed getline leaves the stream's end and fail flags set; until they are cleared, getline
  // fails without asking the buffer.
  in.clear();
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "annie");
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "wukong");
  EXPECT_FALSE(std::getline(in, line)) << "Ctrl+D typed in the read of a line lost";
  in.clear();
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "zed");
  EXPECT_FALSE(std::getline(in, line));
}

TEST(TypedLine, TheOutputShowsTextsForTheWindowAboveTheTyping) {
  FakeScreen screen(40);
  TypedLine typed(screen);
  typed.Keys("ah");
  ShowAboveTypedLine(&typed, false);
  Print("Found the League of Legends client.\n");
  FlushOutput();
  // The output was given the address of a local, so it is withdrawn before `typed` and `screen`
  // are destroyed, and after the flush, so that the text still goes above the typing.
  ShowAboveTypedLine(nullptr, false);
  EXPECT_EQ(screen.Rows(), (std::vector<std::string>{"Found the League of Legends client.", "ah"}));
}

// The rows to climb are (columns - 1) / width: 160 columns give 159 / 80 = 1, and 161 give 2. With
// none to climb, the upward move is left out.
TEST(TypedLine, ATerminalIsSentBackToTheFirstRowOfTheTyping) {
  struct Case {
    size_t columns, width;
    std::string sent;
  } cases[] = {
      {0, 80, "\r\x1b[J"},
      {5, 80, "\r\x1b[J"},
      // The cursor waits on the last cell of a full row.
      {80, 80, "\r\x1b[J"},
      {81, 80, "\r\x1b[1A\x1b[J"},
      {160, 80, "\r\x1b[1A\x1b[J"},
      {161, 80, "\r\x1b[2A\x1b[J"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiEraseTyped(c.columns, c.width), c.sent) << c.columns << " of " << c.width;
  }
}

}  // namespace
}  // namespace base
