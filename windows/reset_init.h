// The usage report's confirmation before a reset: whose statistics go, and
// the received and sent amounts the live counters start from afterwards
// (a provider's meter, say), each in KB, MB or GB of the VolumeMult option.
//
// An amount is a whole count of its unit; anything else reads as 0.  An
// amount that, times its unit, would not fit a stored count (2^63 - 1
// bytes) keeps the dialog open with a message naming the field, rather
// than wrapping round to a small number.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "shell/base_dialog.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace Meterix {

class TfmResetInit : public TfmBaseDialog {
  Q_OBJECT

 public:
  static constexpr int DesignWidth = 420;
  static constexpr int DesignHeight = 250;

  // UserCaption: the user being reset, or the translated "All Users
  // Combined".  The amounts can be given only while an adapter is active:
  // there is nothing to credit them to otherwise.
  TfmResetInit(const std::string& UserCaption, bool AnyActiveAdapter, QWidget* Owner = nullptr);

  uint64_t GetInitialReceived() const;
  uint64_t GetInitialSent() const;

  // The bytes of one KB, MB or GB (Unit 0, 1, 2) under VolumeMult.
  static uint64_t UnitMultiplier(int Unit);

  QLabel* lbWarning = nullptr;
  QGroupBox* gbResetTo = nullptr;
  QLabel* lbBytesIn = nullptr;
  QLineEdit* leBytesIn = nullptr;
  QComboBox* cmbBytesUnitIn = nullptr;
  QLabel* lbBytesOut = nullptr;
  QLineEdit* leBytesOut = nullptr;
  QComboBox* cmbBytesUnitOut = nullptr;

 protected:
  void ValidateInput(bool& Valid) override;

 private:
  struct TAmount {
    uint64_t Bytes = 0;
    bool Fits = true;
  };
  static TAmount Amount(const QLineEdit* Edit, const QComboBox* Unit);
};

}  // namespace Meterix
