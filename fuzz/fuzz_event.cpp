// Any message of the client's event stream, read as the worker reads it.
#include <cstdint>
#include <string_view>

#include "lolclient/events.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto event = lolclient::ReadMessage(std::string_view(reinterpret_cast<const char*>(data), size));
  if (event && *event) {
    (void)lolclient::SessionOf(**event);
    (void)lolclient::PickOf(**event);
  }
  return 0;
}
