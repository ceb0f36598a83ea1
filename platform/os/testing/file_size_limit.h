// A limit on the size of the files this process writes, for tests of writes that fail
// half-way: while it lives, a write past the limit fails (EFBIG) instead of raising SIGXFSZ.
#pragma once

#include <csignal>

#include <sys/resource.h>

namespace ferrox::testing {

class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t bytes) {
    FSavedHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &FSaved);
    rlimit limited = FSaved;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FSaved);
    std::signal(SIGXFSZ, FSavedHandler);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
  rlimit FSaved = {};
  void (*FSavedHandler)(int) = nullptr;
};

}  // namespace ferrox::testing
