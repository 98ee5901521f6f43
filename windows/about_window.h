// The About box: the logo, the product's name and version, and what the
// program has measured since installation.  Not modal; it frees itself
// when closed.  The version is a link to the maker's site only when the
// build names one (METERIX_HOMEPAGE); there is no built-in address.
//
// GUI thread only.
#pragma once

#include <QWidget>
#include <string>

class QGroupBox;
class QLabel;

namespace Meterix {

class TfmAbout : public QWidget {
  Q_OBJECT
 public:
  TfmAbout();

  // The box as the main form's About action opens it: statistics filled.
  static TfmAbout* ShowAbout();
  // Reads the statistics from the program's database.
  void FillStatistics();

  // The maker's site of this build; empty when it names none.
  static std::string Homepage();

  static constexpr int FormWidth = 600;
  static constexpr int FormHeight = 500;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  QWidget* imLogo;
  QLabel* lbVersion;
  QLabel* lbLicence;  // the licence in a line under the version
  QGroupBox* gbStats;
  QLabel* lbStats;
  bool FPlaced = false;
};

}  // namespace Meterix
