// Standard output through a buffer of the tool's own, so that a write that fails is seen where it fails.
#ifndef PEMFIELDS_CLI_OUTPUT_H_
#define PEMFIELDS_CLI_OUTPUT_H_

#include <streambuf>

namespace pemfields::cli {

// Standard output through a small buffer of our own: a write that fails is
// seen where it fails, with the system's code for it, so the run ends there.
class WatchedOutput : public std::streambuf {
 public:
  explicit WatchedOutput(std::streambuf* sink);
  bool failed() const { return failed_; }
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  // Hands the bytes on and makes them reach the system now, so that a
  // closed pipe tells at once.
  bool Drain();
  bool Fail();

  std::streambuf* sink_;
  bool failed_ = false;
  int error_ = 0;
  char buffer_[4096];
};

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_OUTPUT_H_
