// The quota set-up dialog: the period kind, flat rate or separate peak and
// off-peak hours, the counted direction, the unit and one or two
// allowances.  It neither reads nor writes the quota model: the quota
// window loads it through the setters and reads the getters after OK.
//
// OK refuses an allowance that is not a whole number the unit can hold in
// 64 bits of bytes (TQuota::MaxAllowance), naming the field, so a typo is
// never saved as a quota of 0 that is reached at once.  The getters still
// read such a text as 0.
//
// GUI thread only.
#pragma once

#include <cstdint>

#include "shell/base_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace Meterix {

class TfmQuotaModify : public TfmBaseDialog {
  Q_OBJECT

 public:
  explicit TfmQuotaModify(QWidget* Owner = nullptr);

  int GetQuotaKind() const;
  void SetQuotaKind(int Value);
  int GetQuotaHours() const;
  void SetQuotaHours(int Value);
  int GetQuotaTraffic() const;
  void SetQuotaTraffic(int Value);
  int GetAllowanceUnit() const;
  void SetAllowanceUnit(int Value);
  uint32_t GetOnPeakAllowance() const;
  void SetOnPeakAllowance(uint32_t Value);
  uint32_t GetOffPeakAllowance() const;
  void SetOffPeakAllowance(uint32_t Value);

  QComboBox *cmbQuotaKind, *cmbQuotaHours, *cmbQuotaTraffic, *cmbAllowanceUnit;
  QLabel *lbOnPeakAllowance, *lbOffPeakAllowance;
  QLineEdit *leOnPeakAllowance, *leOffPeakAllowance;

 protected:
  void ValidateInput(bool& Valid) override;
  void showEvent(QShowEvent* Event) override;

 private:
  void UpdateAllowanceLabels();
};

}  // namespace Meterix
