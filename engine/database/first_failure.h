// TFirstFailure: runs the steps of a closing sequence to the end even when one of them
// raises, and passes the first failure on afterwards, so that one dataset or database
// that cannot close does not leave the others registered or open.
#pragma once

#include <exception>

namespace ferrox {

class TFirstFailure {
public:
  // Runs step; a failure is kept (the first one only) instead of leaving the sequence.
  template <typename F>
  void Run(F&& step) {
    try {
      step();
    } catch (...) {
      if (!FFailure) FFailure = std::current_exception();
    }
  }

  // Raises the kept failure, if any.
  void Rethrow() const {
    if (FFailure) std::rethrow_exception(FFailure);
  }

private:
  std::exception_ptr FFailure;  // the first failure, empty while none
};

}  // namespace ferrox
