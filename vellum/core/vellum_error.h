// The tree's one error type; its texts are the program's English messages.
#pragma once

#include <stdexcept>

namespace Vellum {

class EVellumTreeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace Vellum
