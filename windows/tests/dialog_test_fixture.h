// What the device and report dialog tests share: a private data folder and
// configuration home, the program's database and settings over them, the
// real GUI-thread queue, and the message boxes a dialog shows, answered and
// recorded as they come.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "platform/ui/tests/modal_answer.h"
#include "services/tests/config_home.h"
#include "shell/gui_dispatcher_qt.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/wait_for.h"

namespace Meterix::Testing {

struct TSeenBox {
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  std::string Text;
};

class DialogTest : public TempDataFolderTest {
 protected:
  void SetUp() override {
    Home = std::make_unique<TConfigHome>(DataFolder.File("config"));
    SetGuiDispatcher(&Dispatcher);
    Settings().Load(Database());
  }
  void TearDown() override {
    SetGuiDispatcher(nullptr);
    FreeDatabase();
    Home.reset();
  }

  // Answers the next message box with OK and records it.
  void ExpectBox() {
    AnswerNextModal<QMessageBox>(
        [this](QMessageBox& Box) {
          Boxes.push_back({Box.icon(), Box.text().toStdString()});
          if (QAbstractButton* Ok = Box.button(QMessageBox::Ok)) Ok->click();
          else Box.close();
        },
        60000);
  }
  // Runs the event loop until Condition holds.
  static bool Until(const std::function<bool()>& Condition) {
    return WaitFor([&] {
      QApplication::processEvents();
      return Condition();
    });
  }

  std::unique_ptr<TConfigHome> Home;
  TQtGuiDispatcher Dispatcher;
  std::vector<TSeenBox> Boxes;
};

}  // namespace Meterix::Testing
