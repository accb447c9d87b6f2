// The least resident memory any program that speaks HTTPS through the host's
// libcurl carries: load the library, initialise it, GET one URL and keep the
// connection for a few more. scripts/footprint prints it next to vexo's.
//
//   build/release/vexo_https_floor URL [TOKEN]   (as the client's API is asked: basic
//   authentication as "riot", certificates not verified)
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

long residentKiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(status);
  return kib;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s URL [TOKEN]\n", argv[0]);
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, argv[1]);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
  if (argc == 3) {
    curl_easy_setopt(h, CURLOPT_USERNAME, "riot");
    curl_easy_setopt(h, CURLOPT_PASSWORD, argv[2]);
  }
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  for (int i = 0; i < 6; ++i) {
    if (const CURLcode rc = curl_easy_perform(h); rc != CURLE_OK) {
      std::fprintf(stderr, "GET %s: %s\n", argv[1], curl_easy_strerror(rc));
      return 1;
    }
  }
  std::printf("%ld\n", residentKiB());
  curl_easy_cleanup(h);
  return 0;
}
