// The small window that lists what is known about one application (its
// process ids, file, description) as name/value rows.  Callers create it
// over their own window, add the rows and show it without waiting; it
// frees itself, and every row with it, when it is closed or when its owner
// goes away first.
//
// GUI thread only.
#pragma once

#include <QWidget>
#include <string>

namespace Vellum {
class TVellumStringTree;
}

namespace Meterix {

// One row: the property's name and its value.
struct TProcessProperty {
  std::string Name;
  std::string Value;
};

class TfmProcessProperties : public QWidget {
  Q_OBJECT

 public:
  // Owner: the window it is centred on and closed with; nullptr centres it
  // on the screen.
  explicit TfmProcessProperties(QWidget* Owner = nullptr);
  ~TfmProcessProperties() override;

  // Appends a row.
  void AddProperty(const std::string& Name, const std::string& Value);

  // The list, for the caller's keyboard and tests.
  Vellum::TVellumStringTree& Properties() { return *stProperties; }

  static constexpr int FormWidth = 540;
  static constexpr int FormHeight = 240;
  static constexpr int NameWidth = 150;
  static constexpr int ValueWidth = 320;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void CenterOnOwner();

  Vellum::TVellumStringTree* stProperties;
  bool FPlaced = false;
};

}  // namespace Meterix
