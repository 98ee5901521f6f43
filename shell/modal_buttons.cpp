#include "shell/modal_buttons.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "core/settings/language.h"

namespace Meterix {

TfmModalButtons::TfmModalButtons(QWidget* Parent) : QFrame(Parent) {
  setObjectName(QStringLiteral("fmModalControls"));
  setFrameShape(QFrame::NoFrame);
  setFixedHeight(RowHeight);
  fpFlowPanel = new QHBoxLayout(this);
  fpFlowPanel->setObjectName(QStringLiteral("fpFlowPanel"));
  fpFlowPanel->setDirection(QBoxLayout::RightToLeft);
  fpFlowPanel->setContentsMargins(0, 0, 0, 0);
  fpFlowPanel->setSpacing(ButtonSpacing);
  fpFlowPanel->setAlignment(Qt::AlignTop);

  auto MakeButton = [this](const char* Name, const std::string& Caption) {
    auto* B = new QPushButton(QString::fromStdString(Caption), this);
    B->setObjectName(QString::fromLatin1(Name));
    B->setFixedSize(ButtonWidth, ButtonHeight);
    return B;
  };
  btCancel = MakeButton("btCancel", Language().Translate("Cancel"));
  btOK = MakeButton("btOK", Language().Translate("OK"));
  btOK->setDefault(true);
  btOK->setAutoDefault(true);
  btCancel->setAutoDefault(false);
  fpFlowPanel->addWidget(btCancel, 0, Qt::AlignTop);
  fpFlowPanel->addWidget(btOK, 0, Qt::AlignTop);
  // Whatever width is left stays at the far (left) end.
  fpFlowPanel->addStretch(1);
}

QPushButton* TfmModalButtons::AddButton(const std::string& Caption) {
  auto* B = new QPushButton(QString::fromStdString(Caption), this);
  B->setAutoDefault(false);
  // At least OK's size; a longer caption widens the button past it.
  B->setMinimumSize(btOK->size());
  B->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Before the stretch, so it lands left of the buttons already there.
  fpFlowPanel->insertWidget(fpFlowPanel->count() - 1, B, 0, Qt::AlignTop);
  return B;
}

}  // namespace Meterix
