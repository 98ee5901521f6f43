// The speed test window's connection strip: the public address and
// provider on the upper line, the nearest test server on the lower, each
// beside its icon.
#pragma once

#include <QWidget>
#include <string>

namespace Meterix {

class TConnInfo : public QWidget {
 public:
  static constexpr int IconSize = 16;
  explicit TConnInfo(QWidget* Parent = nullptr);

  const std::string& TopLine() const { return FTopLine; }
  const std::string& BottomLine() const { return FBottomLine; }
  void SetTopLine(const std::string& Value);
  void SetBottomLine(const std::string& Value);

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  std::string FTopLine, FBottomLine;
};

}  // namespace Meterix
