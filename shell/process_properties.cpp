#include "shell/process_properties.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <memory>

#include "core/settings/language.h"
#include "vellum/qt/vellum_string_tree.h"

namespace Meterix {

namespace {

// Each node holds a pointer to its row, owned by the node: freed when the
// node is, whether the window closes or the list is cleared.
TProcessProperty* PropertyOf(Vellum::TBaseVellumTree* Tree, Vellum::PVellumNode Node) {
  auto* Slot = Tree->GetNodeDataAs<TProcessProperty*>(Node);
  return Slot ? *Slot : nullptr;
}

}  // namespace

// With an owner, a dialog: the window manager then keeps it above its
// owner (a plain window gets no owner hint from Qt), also when the owner
// stays on top of everything else.
TfmProcessProperties::TfmProcessProperties(QWidget* Owner) : QWidget(Owner, Owner ? Qt::Dialog : Qt::Window) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromStdString(Language().Translate("Properties")));
  resize(FormWidth, FormHeight);

  stProperties = new Vellum::TVellumStringTree(this);
  stProperties->setObjectName(QStringLiteral("stProperties"));
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(stProperties);

  stProperties->SetNodeDataSize(sizeof(TProcessProperty*));
  auto& Header = stProperties->Header();
  Header.Columns().Add().SetWidth(NameWidth);
  Header.Columns().Add().SetWidth(ValueWidth);
  // The value column takes whatever width the window has beyond the name.
  Header.SetAutoSizeIndex(1);
  Header.Options.Include(Vellum::hoAutoResize);
  Header.Options.Exclude(Vellum::hoVisible);
  auto Selection = stProperties->TreeOptions().SelectionOptions();
  Selection.Include(Vellum::toMultiSelect);
  stProperties->TreeOptions().SetSelectionOptions(Selection);

  stProperties->OnGetText = [](Vellum::TBaseVellumTree* Sender, Vellum::PVellumNode Node,
                               Vellum::TColumnIndex Column, Vellum::TVSTTextType, std::string& Text) {
    const TProcessProperty* Property = PropertyOf(Sender, Node);
    if (!Property) return;
    if (Column <= 0) Text = Property->Name;
    else if (Column == 1) Text = Property->Value;
  };
  stProperties->OnFreeNode = [](Vellum::TBaseVellumTree* Sender, Vellum::PVellumNode Node) {
    auto* Slot = Sender->GetNodeDataAs<TProcessProperty*>(Node);
    if (!Slot) return;
    std::unique_ptr<TProcessProperty> Owned(*Slot);
    *Slot = nullptr;
  };
}

TfmProcessProperties::~TfmProcessProperties() = default;

void TfmProcessProperties::AddProperty(const std::string& Name, const std::string& Value) {
  auto Property = std::make_unique<TProcessProperty>(TProcessProperty{Name, Value});
  // A read-only list takes no node; the row is then dropped here.
  if (stProperties->AddChild(nullptr, Property.get())) Property.release();
}

void TfmProcessProperties::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (!FPlaced) {
    FPlaced = true;
    CenterOnOwner();
  }
}

// Over the owner's window, or the screen's work area without one (or when
// the owner is hidden, as a tray-only program's main form is).
void TfmProcessProperties::CenterOnOwner() {
  QWidget* Owner = parentWidget() ? parentWidget()->window() : nullptr;
  QRect Area;
  if (Owner && Owner->isVisible()) {
    Area = Owner->frameGeometry();
  } else if (QScreen* Screen = screen() ? screen() : QGuiApplication::primaryScreen()) {
    Area = Screen->availableGeometry();
  }
  if (Area.isEmpty()) return;
  QRect Frame = frameGeometry();
  Frame.moveCenter(Area.center());
  move(Frame.topLeft());
}

}  // namespace Meterix
