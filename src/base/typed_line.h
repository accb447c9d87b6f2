// The line the player types in vexo's window, echoed by vexo itself rather
// than by the console. A console that echoes a line on its own knows
// nothing of the lines other threads write meanwhile (a lock-in, a save,
// the client found): they land in the middle of the typing, and Wine's
// console draws the typing again where the read began, over the answer
// above it. Here every text for the window goes above the line being
// typed, which is then shown again whole under it.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

namespace base {

// The window, as the platform draws it. Called with TypedLine's lock held,
// from the thread that reads keys or from the output's writer.
class Screen {
 public:
  virtual ~Screen() = default;
  // Writes UTF-8 `text` at the cursor; "\n" begins a new line.
  virtual void Write(std::string_view text) = 0;
  // The cursor stands just after `columns` cells written from the start of
  // a row on (wrapped onto the rows below when wider than the window):
  // clears them and puts the cursor where they began.
  virtual void EraseTyped(size_t columns) = 0;
};

// What a terminal is sent for Screen::EraseTyped when it is `width` cells
// wide: back to the first of those rows, and the rest of the screen
// cleared.
std::string AnsiEraseTyped(size_t columns, size_t width);

// The player's line in the making. Safe from any thread.
class TypedLine {
 public:
  // `screen` must outlive the line.
  explicit TypedLine(Screen& screen) : screen_(screen) {}
  TypedLine(const TypedLine&) = delete;
  TypedLine& operator=(const TypedLine&) = delete;

  // What a run of keys completed.
  struct Typed {
    std::string lines;   // each line ended with "\n"
    bool ended = false;  // the end of input typed on an empty line
  };
  // Takes keys as the console gives them (UTF-8): printable text is added
  // and echoed, a tab as a space; Backspace takes back the last character,
  // Ctrl+U or Escape the whole line; Enter ends the line; Ctrl+D or Ctrl+Z
  // on an empty line is the end of input (the keys after it are dropped
  // with it). A terminal's escape sequences (arrows, function keys, a key
  // with Alt) and other control characters are dropped. A line stops
  // growing at maxTyped bytes, and ends with a whole character.
  Typed Keys(std::string_view keys);

  // Writes `text`, whole lines, to the window above the line being typed,
  // which is shown again under it.
  void Show(std::string_view text);

  static constexpr size_t maxTyped = 1024;

 private:
  // Dropping a terminal's escape sequence: ESC, then "[" or "O", then
  // parameters up to a final character.
  enum class Escape { none, begun, sequence };

  std::string_view showable() const;
  // Brings the window's echo up to the line typed so far.
  void showLine();

  std::mutex mu_;
  Screen& screen_;
  std::string line_;              // guarded by mu_
  std::string shown_;             // guarded by mu_: what the window shows of line_
  Escape escape_ = Escape::none;  // guarded by mu_
  bool afterReturn_ = false;      // guarded by mu_: a "\n" after "\r" is the same Enter
};

// The lines a TypedLine completes, as a stream reads them. `read` returns
// the keys the console has (waiting for at least one), nullopt once it is
// gone. The end of input typed reads as one end of the stream; reading
// again goes on with the keys after it.
class TypedLinesBuf final : public std::streambuf {
 public:
  using Reader = std::function<std::optional<std::string>()>;
  TypedLinesBuf(TypedLine& typed, Reader read) : typed_(typed), read_(std::move(read)) {}

 protected:
  int_type underflow() override;

 private:
  TypedLine& typed_;
  const Reader read_;
  std::string lines_;
  // The end of input typed after lines of the same read: read once those
  // have been.
  bool endAfterLines_ = false;
};

}  // namespace base
