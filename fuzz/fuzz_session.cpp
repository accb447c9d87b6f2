// Any response body as a gameflow session.
#include <cstdint>
#include <string_view>

#include "game/game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  game::Game session;
  if (json::Decode(std::string_view(reinterpret_cast<const char*>(data), size), session, json::Trailing::ignore)) {
    (void)game::String(session.GetPhase());
  }
  return 0;
}
