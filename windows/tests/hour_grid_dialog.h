// The dialog of hour_grid_tool, shared with the grid's X11 test: a
// TfmBaseDialog "Hour grid" holding the grid, loaded from the database and
// the colour options; Save does what the settings dialog's OK will.
#pragma once

#include <QVBoxLayout>
#include <memory>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "shell/base_dialog.h"
#include "windows/hour_display.h"

namespace Meterix::Testing {

struct THourGridDialog {
  std::unique_ptr<TfmBaseDialog> Dialog;
  THourDisplay* Grid = nullptr;
};

inline THourGridDialog MakeHourGridDialog() {
  THourGridDialog Made;
  Made.Dialog = std::make_unique<TfmBaseDialog>();
  Made.Dialog->setWindowTitle(QString::fromStdString(Language().Translate("Hour grid")));
  auto* Layout = new QVBoxLayout(Made.Dialog->ClientArea());
  Layout->setContentsMargins(0, 0, 0, 0);
  THourDisplay* Grid = Made.Grid = new THourDisplay(Made.Dialog->ClientArea());
  Grid->setObjectName(QStringLiteral("HourDisplay"));
  Layout->addWidget(Grid);
  const TSettings& S = Settings();
  Grid->SetStatusColor(0, S.OnPeakColor);
  Grid->SetStatusColor(1, S.OffPeakColor);
  Grid->SetStatusColor(2, S.IgnoreColor);
  Grid->LoadFromDB();
  // Cells of 24 × 24 pixels, with room for the legend.
  Grid->setMinimumSize(Grid->LabelWidth() + 24 * 24 + 1 + Grid->LegendWidth(), 7 * 24 + 1);
  Made.Dialog->resize(Made.Dialog->sizeHint());
  return Made;
}

inline void SaveHourGridDialog(THourDisplay& Grid) {
  Grid.SaveToDB();
  TSettings& S = Settings();
  S.OnPeakColor = Grid.StatusColor(0);
  S.OffPeakColor = Grid.StatusColor(1);
  S.IgnoreColor = Grid.StatusColor(2);
  S.Save();
}

}  // namespace Meterix::Testing
