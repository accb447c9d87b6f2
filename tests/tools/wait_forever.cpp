// Stands in for the client's user-interface process in the Windows tests:
// it only waits, so that its command line can be listed.
#include <chrono>
#include <thread>

int main() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
