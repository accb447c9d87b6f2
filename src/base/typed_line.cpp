#include "base/typed_line.h"

#include <utility>

#include "base/format.h"
#include "base/text.h"

namespace base {
namespace {

constexpr char backspace = 0x08, ctrlD = 0x04, ctrlU = 0x15, ctrlZ = 0x1A, escape = 0x1B, del = 0x7F;

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string AnsiEraseTyped(size_t columns, size_t width) {
  // A row filled to its last cell keeps the cursor there until the next
  // character: the rows below the first are one fewer than a division by
  // the width would say.
  const size_t rowsBelow = columns > 0 && width > 0 ? (columns - 1) / width : 0;
  return rowsBelow > 0 ? Sprintf("\r\x1b[%sA\x1b[J", rowsBelow) : std::string("\r\x1b[J");
}

// What of the line can be shown: a character whose bytes are not all
// there yet (they may come with the next read) is shown once it is whole.
std::string_view TypedLine::showable() const {
  std::string_view line = line_;
  size_t lead = line.size();
  while (lead > 0 && continuation(line[lead - 1])) --lead;
  if (lead == 0) return line;
  const auto first = static_cast<unsigned char>(line[lead - 1]);
  const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  return line.size() - (lead - 1) < length ? line.substr(0, lead - 1) : line;
}

void TypedLine::showLine() {
  const std::string_view now = showable();
  if (now.starts_with(shown_)) {
    screen_.Write(now.substr(shown_.size()));
  } else {
    if (!shown_.empty()) screen_.EraseTyped(Cells(shown_));
    screen_.Write(now);
  }
  shown_ = now;
}

TypedLine::Typed TypedLine::Keys(std::string_view keys) {
  std::lock_guard<std::mutex> lock(mu_);
  Typed typed;
  for (size_t i = 0; i < keys.size(); ++i) {
    const char c = keys[i];
    const bool wasReturn = std::exchange(afterReturn_, false);
    if (escape_ == Escape::begun) {
      // A key pressed with Alt (Option) comes as ESC and the key.
      escape_ = c == '[' || c == 'O' ? Escape::sequence : Escape::none;
      continue;
    }
    if (escape_ == Escape::sequence) {
      if (c >= 0x40 && c <= 0x7E) escape_ = Escape::none;
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (c == '\n' && wasReturn) continue;
      afterReturn_ = c == '\r';
      // A character cut by the line's limit never gets its last bytes. (A
      // byte of another code page at the end of a shorter line stays: the
      // console's reply says the name is no UTF-8.)
      if (line_.size() >= maxTyped) line_.resize(showable().size());
      showLine();
      screen_.Write("\n");
      typed.lines += line_ + "\n";
      line_.clear();
      shown_.clear();
    } else if (c == backspace || c == del) {
      while (!line_.empty() && continuation(line_.back())) line_.pop_back();
      if (!line_.empty()) line_.pop_back();
    } else if (c == ctrlU) {
      line_.clear();
    } else if (c == ctrlD || c == ctrlZ) {
      if (!line_.empty()) continue;
      typed.ended = true;
      break;
    } else if (c == escape && i + 1 == keys.size()) {
      // A terminal sends a sequence in one piece: an ESC on its own is the
      // Escape key, which clears the line in a Windows console.
      line_.clear();
    } else if (c == escape) {
      escape_ = Escape::begun;
    } else if ((static_cast<unsigned char>(c) >= 0x20 || c == '\t') && line_.size() < maxTyped) {
      line_ += c == '\t' ? ' ' : c;
    }
  }
  showLine();
  return typed;
}

void TypedLine::Show(std::string_view text) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!shown_.empty()) screen_.EraseTyped(Cells(shown_));
  screen_.Write(text);
  screen_.Write(shown_);
}

TypedLinesBuf::int_type TypedLinesBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  lines_.clear();
  if (std::exchange(endAfterLines_, false)) return traits_type::eof();
  while (lines_.empty()) {
    const auto keys = read_();
    if (!keys) return traits_type::eof();
    TypedLine::Typed typed = typed_.Keys(*keys);
    lines_ = std::move(typed.lines);
    if (typed.ended && lines_.empty()) return traits_type::eof();
    endAfterLines_ = typed.ended;
  }
  setg(lines_.data(), lines_.data(), lines_.data() + lines_.size());
  return traits_type::to_int_type(*gptr());
}

}  // namespace base
