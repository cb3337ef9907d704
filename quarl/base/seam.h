// A system entry point that tests may replace: the system's function unless a
// test set another, and setting null brings the system's back. The setter is
// not synchronised: tests set it before the code under test runs.
#pragma once

namespace quarl::base {

template <class F>
class Seam {
 public:
  explicit Seam(F system) : system_(system), current_(system) {}
  F operator*() const { return current_; }
  // Returns the function in use before.
  F Set(F fn) {
    F old = current_;
    current_ = fn ? fn : system_;
    return old;
  }

 private:
  F system_;
  F current_;
};

}  // namespace quarl::base
