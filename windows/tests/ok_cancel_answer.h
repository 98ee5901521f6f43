// Runs an action that asks OK or Cancel first, answers the box, and gives
// back the question the box put.
#pragma once

#include <QAbstractButton>
#include <QMessageBox>
#include <string>

#include "platform/ui/action_list.h"
#include "platform/ui/tests/modal_answer.h"

namespace Meterix::Testing {

inline std::string ExecuteAnswering(Platform::TAction& Action, bool Ok) {
  std::string Asked;
  AnswerNextModal<QMessageBox>([&](QMessageBox& Box) {
    Asked = Box.text().toStdString();
    Box.button(Ok ? QMessageBox::Ok : QMessageBox::Cancel)->click();
  });
  Action.Execute();
  return Asked;
}

}  // namespace Meterix::Testing
