// A router device's configuration, carried as compact JSON in its adapter's
// name.
#pragma once

#include <string>

namespace Meterix {

class TBaseConfig {
 public:
  virtual ~TBaseConfig() = default;
  virtual std::string ToJson() const = 0;
  // A text that is not a JSON object of the expected form leaves the
  // configuration as it was.
  virtual void FromJson(const std::string& Text) = 0;
};

}  // namespace Meterix
