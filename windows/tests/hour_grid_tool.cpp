// hour_grid_tool: the peak-hour grid in a dialog of its own, on the
// database of the data folder ($METERIX_DATA_DIR), until the settings
// dialog hosts it.  OK writes the grid and the three colours, as the
// settings dialog will, and prints "saved"; Cancel writes nothing.  Built
// with the tests, not installed.
#include <QApplication>
#include <cstdio>

#include "core/storage/meterix_db.h"
#include "platform/ui/run_guarded.h"
#include "windows/tests/hour_grid_dialog.h"

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  int Result = 1;
  Meterix::Platform::RunGuarded([&Result] {
    Meterix::Settings().Load();
    Meterix::Testing::THourGridDialog Made = Meterix::Testing::MakeHourGridDialog();
    if (Made.Dialog->exec() == QDialog::Accepted) {
      Meterix::Testing::SaveHourGridDialog(*Made.Grid);
      std::puts("saved");
      std::fflush(stdout);
    }
    Result = 0;
  });
  Meterix::FreeDatabase();
  return Result;
}
