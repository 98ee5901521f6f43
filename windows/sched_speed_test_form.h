// The schedule of automatic speed tests: on or off, and every how many
// minutes (5 to 1440; the arrows step by 5, a typed 7 is fine).  OK is
// enabled only while the typed interval lies in that range.
#pragma once

#include <cstdint>

#include "shell/base_dialog.h"

class QCheckBox;
class QLineEdit;
class QToolButton;

namespace Meterix {

class TfmSchedSpeedTest : public TfmBaseDialog {
  Q_OBJECT

 public:
  static constexpr int FormWidth = 560;
  static constexpr int FormHeight = 230;
  static constexpr int32_t MinMinutes = 5;
  static constexpr int32_t MaxMinutes = 1440;
  static constexpr int32_t Step = 5;

  explicit TfmSchedSpeedTest(QWidget* Owner = nullptr);

  bool Enabled() const;
  void SetEnabled(bool Value);
  // The up-down position: the last valid interval typed or stepped to.
  int32_t Interval() const { return FPosition; }
  void SetInterval(int32_t Minutes);
  // The arrows: Direction +1 or -1.
  void StepInterval(int Direction);
  // The text as an interval, or -1 when it is none.
  static int32_t ParseInterval(const QString& Text);

  QCheckBox* cbEnableScheduledTest = nullptr;
  QLineEdit* edInterval = nullptr;
  QToolButton* btUp = nullptr;
  QToolButton* btDown = nullptr;

 private:
  void edIntervalChange();
  int32_t FPosition = MinMinutes;
};

}  // namespace Meterix
