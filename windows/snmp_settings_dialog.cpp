/*
 * Moves a router's SNMP credentials between a TCommInfo and a form of three tabs, one per protocol
 * version, and tries them out against the router. WriteCommInfo() fills the form, and
 * ReadCommInfo() builds a fresh TCommInfo from the tab in front, which alone decides the version.
 * OK and Test both copy that value on the GUI thread, hand it to FWorker and give back a closure
 * that updates the form through a QPointer. OK with an algorithm still to be found is refused at
 * first; the closure then shows the algorithms and calls accept() itself.
 */
#include "windows/snmp_settings_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QPointer>
#include <algorithm>
#include <memory>
#include <vector>

#include "core/settings/language.h"
#include "core/settings/text_format.h"
#include "platform/ui/action_list.h"
#include "platform/ui/dialogs.h"
#include "shell/modal_buttons.h"
#include "windows/dialog_form.h"
#include "windows/dialog_worker.h"

namespace Meterix {

namespace {

// The stored index of each list position, as the router configuration keeps them.
constexpr int AuthStored[] = {6, 0, 1, 5, 2, 3, 4};
constexpr int PrivStored[] = {7, 0, 1, 2, 3, 4, 5, 6};
// Same order as AuthStored: SHA224 stands at position 3 but is stored as 5, and SHA256 at position
// 4 is stored as 2.
const char* const AuthTexts[] = {"Auto", "MD5", "SHA1", "SHA224", "SHA256", "SHA384", "SHA512"};
const char* const PrivTexts[] = {"Auto", "DES", "3DES", "AES", "AES-192", "AES-256", "AES-192-B", "AES-256-B"};
// The position here is the AuthPriv value itself, 0 to 2, so the order must stay.
const char* const LevelTexts[] = {"No authentication, no privacy (noAuthNoPriv)", "Authentication only (authNoPriv)",
                                  "Authentication and privacy (authPriv)"};

template <size_t N>
int Find(const int (&Table)[N], int Stored) {
  for (size_t I = 0; I < N; ++I)
    if (Table[I] == Stored) return int(I);
  // A stored value that the table lacks shows as position 0, Auto.
  return 0;
}

QLineEdit* SecretEdit(QLineEdit* Edit) {
  Edit->setEchoMode(QLineEdit::Password);
  return Edit;
}

}  // namespace

// The clamp turns the -1 of a combo box without a selection into 0, so Auto, stored as 6, comes
// out. Its upper bound is the last index of the table and has to grow with it.
int AuthTypeOfPosition(int Position) { return AuthStored[std::clamp(Position, 0, 6)]; }
int PrivTypeOfPosition(int Position) { return PrivStored[std::clamp(Position, 0, 7)]; }
int PositionOfAuthType(int Stored) { return Find(AuthStored, Stored); }
int PositionOfPrivType(int Stored) { return Find(PrivStored, Stored); }

std::string SnmpFailureAdvice(const TSnmpQuery& Query) {
  TLanguage& L = Language();
  if (Query.Failure() != TSnmpQuery::TFailure::fkClient) return {};
  using Kinlet::TKinletSnmpOutcome;
  switch (Query.Client().Outcome()) {
    // An SNMP agent drops a request with a wrong community without a reply, so that mistake looks
    // like a timeout and the advice has to name it too.
    case TKinletSnmpOutcome::soTimeout:
    case TKinletSnmpOutcome::soTransportError:
    case TKinletSnmpOutcome::soDecryptionError:
      return L.Translate(
          "The router did not answer. Check its address, that SNMP is switched on in it, and the community or the "
          "privacy password.");
    case TKinletSnmpOutcome::soUnknownUser:
      return L.Translate("The router does not know this user name.");
    case TKinletSnmpOutcome::soWrongDigest:
      return L.Translate("The router refused the authentication password or algorithm.");
    case TKinletSnmpOutcome::soUnsupportedSecLevel:
      return L.Translate("The router does not accept this security level for this user.");
    default:
      return {};
  }
}

// The query is shared because the worker's job fills it and the closure that runs afterwards still
// reads its failure and its algorithms.
std::shared_ptr<TSnmpQuery> NewSnmpQuery(const TCommInfo& Info, uint16_t Port) {
  auto Query = std::make_shared<TSnmpQuery>();
  Query->SetCommInfo(Info);
  if (Port != 0) Query->Client().Port = Port;
  return Query;
}

std::string WithSnmpAdvice(std::string Text, const TSnmpQuery& Query) {
  const std::string Advice = SnmpFailureAdvice(Query);
  if (!Advice.empty()) Text += "\r\n\r\n" + Advice;
  return Text;
}

TfmSnmpSettings::TfmSnmpSettings(QWidget* Owner) : TfmBaseDialog(Owner) {
  setWindowTitle(Tr("SNMP settings"));
  auto* Layout = new QVBoxLayout(ClientArea());
  Layout->setContentsMargins(0, 0, 0, BorderWidth);
  pcDeviceInfo = new QTabWidget(ClientArea());
  pcDeviceInfo->setObjectName(QStringLiteral("pcDeviceInfo"));
  Layout->addWidget(pcDeviceInfo);

  // Returns the page and hands its grid out through the reference; column 1 takes the spare width,
  // so what stands in it grows with the dialog.
  auto MakePage = [this](const char* Name, const char* Caption, QGridLayout*& Grid) {
    auto* Page = new QWidget(pcDeviceInfo);
    Page->setObjectName(QString::fromLatin1(Name));
    Grid = new QGridLayout(Page);
    Grid->setColumnStretch(1, 1);
    pcDeviceInfo->addTab(Page, QString::fromLatin1(Caption));
    return Page;
  };
  QGridLayout* G1 = nullptr;
  QGridLayout* G2 = nullptr;
  QGridLayout* G3 = nullptr;
  tsSNMPv1 = MakePage("tsSNMPv1", "SNMPv1", G1);
  leCommunityV1 = SecretEdit(AddLabelledEdit(G1, 0, "leCommunityV1", "Community string"));
  G1->setRowStretch(1, 1);
  tsSNMPv2 = MakePage("tsSNMPv2", "SNMPv2c", G2);
  leCommunityV2 = SecretEdit(AddLabelledEdit(G2, 0, "leCommunityV2", "Community string"));
  G2->setRowStretch(1, 1);
  tsSNMPv3 = MakePage("tsSNMPv3", "SNMPv3", G3);
  cmbAuthPriv = new QComboBox(tsSNMPv3);
  cmbAuthPriv->setObjectName(QStringLiteral("cmbAuthPriv"));
  for (const char* T : LevelTexts) cmbAuthPriv->addItem(Tr(T));
  G3->addWidget(cmbAuthPriv, 0, 0, 1, 2);
  leUserName = AddLabelledEdit(G3, 1, "leUserName", "Username");
  leAuthPass = SecretEdit(AddLabelledEdit(G3, 2, "leAuthPass", "Authentication password"));
  cmbAuthType = new QComboBox(tsSNMPv3);
  cmbAuthType->setObjectName(QStringLiteral("cmbAuthType"));
  cmbAuthType->addItem(Tr("Auto"));
  for (size_t I = 1; I < std::size(AuthTexts); ++I) cmbAuthType->addItem(QString::fromLatin1(AuthTexts[I]));
  G3->addWidget(cmbAuthType, 3, 1);
  lePrivPass = SecretEdit(AddLabelledEdit(G3, 4, "lePrivPass", "Privacy (encryption) password"));
  cmbPrivType = new QComboBox(tsSNMPv3);
  cmbPrivType->setObjectName(QStringLiteral("cmbPrivType"));
  cmbPrivType->addItem(Tr("Auto"));
  for (size_t I = 1; I < std::size(PrivTexts); ++I) cmbPrivType->addItem(QString::fromLatin1(PrivTexts[I]));
  G3->addWidget(cmbPrivType, 5, 1);
  G3->setRowStretch(6, 1);

  FActions = new Platform::TActionList(this);
  FWorker = new TDialogWorker(this);
  acTest = FWorker->AddAction(
      FActions, "Test Connection", [this] { return ReadCommInfo().IsValid(); }, [this] { acTestExecute(); });
  btTest = FWorker->AddButton("btTest", "Test", acTest);

  connect(cmbAuthPriv, &QComboBox::currentIndexChanged, this, [this] { UpdateSecurityFields(); });
  // ReadCommInfo() looks at the tab in front only, so a change of tab can change whether the input
  // is valid.
  connect(pcDeviceInfo, &QTabWidget::currentChanged, this, [this] {
    FActions->UpdateAll();
    FocusPage();
  });
  for (QLineEdit* E : {leCommunityV1, leCommunityV2, leUserName, leAuthPass, lePrivPass})
    connect(E, &QLineEdit::textChanged, FActions, &Platform::TActionList::UpdateAll);
  connect(cmbAuthPriv, &QComboBox::currentIndexChanged, FActions, &Platform::TActionList::UpdateAll);
  OrderTabs(this, {pcDeviceInfo, leCommunityV1, leCommunityV2, cmbAuthPriv, leUserName, leAuthPass, cmbAuthType,
                   lePrivPass, cmbPrivType});
  // The combo box got its first selection before the signal was connected, so the fields have to
  // be brought in line by hand once.
  UpdateSecurityFields();
  resize(DesignWidth, DesignHeight);
}

void TfmSnmpSettings::FocusPage() {
  QWidget* Page = pcDeviceInfo->currentWidget();
  if (Page == tsSNMPv1) FocusFirst({leCommunityV1});
  else if (Page == tsSNMPv2) FocusFirst({leCommunityV2});
  else FocusFirst({cmbAuthPriv, leUserName, leAuthPass, cmbAuthType, lePrivPass, cmbPrivType});
}

void TfmSnmpSettings::showEvent(QShowEvent* Event) {
  TfmBaseDialog::showEvent(Event);
  FocusPage();
}

// Level 0 disables both passwords and their algorithms, 1 enables authentication, 2 adds privacy.
// Disabled fields keep their contents, and ReadCommInfo() reads them all the same.
void TfmSnmpSettings::UpdateSecurityFields() {
  const int Level = cmbAuthPriv->currentIndex();
  for (QWidget* W : {static_cast<QWidget*>(leAuthPass), static_cast<QWidget*>(cmbAuthType)}) W->setEnabled(Level >= 1);
  for (QWidget* W : {static_cast<QWidget*>(lePrivPass), static_cast<QWidget*>(cmbPrivType)}) W->setEnabled(Level >= 2);
  if (QLabel* L = LabelOf(leAuthPass)) L->setEnabled(Level >= 1);
  if (QLabel* L = LabelOf(lePrivPass)) L->setEnabled(Level >= 2);
}

// The target has no field in the form and is kept for ReadCommInfo() to put back. The community
// goes into both tabs, so it is there whichever of the two versions is chosen. A version of 0
// opens the SNMPv1 tab, and one above 2 the SNMPv3 tab.
void TfmSnmpSettings::WriteCommInfo(const TCommInfo& Info) {
  FTarget = Info.Target;
  pcDeviceInfo->setCurrentWidget(Info.Version <= 1 ? tsSNMPv1 : Info.Version == 2 ? tsSNMPv2 : tsSNMPv3);
  leCommunityV1->setText(QString::fromStdString(Info.Community));
  leCommunityV2->setText(QString::fromStdString(Info.Community));
  leUserName->setText(QString::fromStdString(Info.UserName));
  leAuthPass->setText(QString::fromStdString(Info.AuthPass));
  lePrivPass->setText(QString::fromStdString(Info.PrivPass));
  ShowAlgorithms(Info.AuthPriv, Info.AuthType, Info.PrivType);
}

void TfmSnmpSettings::ShowAlgorithms(uint8_t AuthPriv, uint8_t AuthType, uint8_t PrivType) {
  cmbAuthPriv->setCurrentIndex(std::min<int>(AuthPriv, 2));
  cmbAuthType->setCurrentIndex(PositionOfAuthType(AuthType));
  cmbPrivType->setCurrentIndex(PositionOfPrivType(PrivType));
  // Setting an index that is already current sends no signal, so the call is made here in any
  // case.
  UpdateSecurityFields();
}

// Fields of the tabs behind are left at the defaults of TCommInfo: with SNMPv2c in front, a user
// name typed under SNMPv3 is not in the result.
TCommInfo TfmSnmpSettings::ReadCommInfo() const {
  TCommInfo Info;
  Info.Target = FTarget;
  QWidget* Page = pcDeviceInfo->currentWidget();
  Info.Version = Page == tsSNMPv1 ? 1 : Page == tsSNMPv2 ? 2 : 3;
  if (Info.Version == 1) Info.Community = leCommunityV1->text().toStdString();
  else if (Info.Version == 2) Info.Community = leCommunityV2->text().toStdString();
  else {
    Info.UserName = leUserName->text().toStdString();
    Info.AuthPass = leAuthPass->text().toStdString();
    Info.PrivPass = lePrivPass->text().toStdString();
    Info.AuthPriv = uint8_t(std::clamp(cmbAuthPriv->currentIndex(), 0, 2));
    Info.AuthType = uint8_t(AuthTypeOfPosition(cmbAuthType->currentIndex()));
    Info.PrivType = uint8_t(PrivTypeOfPosition(cmbPrivType->currentIndex()));
  }
  return Info;
}

std::string TfmSnmpSettings::DetectFailedText(const TSnmpQuery& Query) const {
  return WithSnmpAdvice(
      FormatText(Language().Translate("Could not detect the SNMPv3 algorithms on %s. Check the user name and passwords."),
                 {FTarget}),
      Query);
}

void TfmSnmpSettings::ValidateInput(bool& Valid) {
  TfmBaseDialog::ValidateInput(Valid);
  if (!Valid) return;
  const TCommInfo Info = ReadCommInfo();
  if (!Info.NeedsProbe()) return;
  // The detection runs off the GUI thread; OK is taken once it has found
  // the algorithms, which the lists then show.
  Valid = false;
  // The dialog may be gone when the job ends; the pointer is then null and the closure returns
  // without touching it.
  QPointer<TfmSnmpSettings> Self(this);
  // Info and the port are captured by value, so the job reads no widget on its thread.
  FWorker->Run([Info, Self, Port = AgentPort]() -> TDialogWorker::TFinish {
    auto Query = NewSnmpQuery(Info, Port);
    const bool Found = Query->ProbeAlgorithms();
    return [Self, Query, Found] {
      if (!Self) return;
      if (!Found) {
        Platform::ShowError(Self->DetectFailedText(*Query));
        return;
      }
      const TCommInfo& F = Query->CommInfo();
      // The lists are filled before accept(), so that ReadCommInfo() then returns the algorithms
      // found and not Auto.
      Self->ShowAlgorithms(F.AuthPriv, F.AuthType, F.PrivType);
      Self->accept();
    };
  });
}

void TfmSnmpSettings::acTestExecute() {
  const TCommInfo Info = ReadCommInfo();
  QPointer<TfmSnmpSettings> Self(this);
  FWorker->Run([Info, Self, Port = AgentPort]() -> TDialogWorker::TFinish {
    auto Query = NewSnmpQuery(Info, Port);
    bool Detected = true;
    if (Info.NeedsProbe()) Detected = Query->ProbeAlgorithms();
    // Shared, because the closure reads the lines after the job's own locals are gone.
    auto Lines = std::make_shared<std::vector<std::string>>();
    bool Read = false;
    if (Detected) {
      TCommInfo Found = Query->CommInfo();
      Query->SetCommInfo(Found);
      Read = Query->GetSystemInfo(*Lines);
    }
    return [Self, Query, Detected, Read, Lines] {
      if (!Self) return;
      if (!Detected) {
        Platform::ShowError(Self->DetectFailedText(*Query));
        return;
      }
      const TCommInfo& F = Query->CommInfo();
      // The algorithms found stay in the lists even when reading the system group fails
      // afterwards.
      Self->ShowAlgorithms(F.AuthPriv, F.AuthType, F.PrivType);
      if (!Read) {
        Platform::ShowError(WithSnmpAdvice(Language().Translate("Connection error"), *Query));
        return;
      }
      std::string Text;
      for (const std::string& L : *Lines) {
        if (L.empty()) continue;
        if (!Text.empty()) Text += "\r\n";
        Text += L;
      }
      Platform::ShowInformation(Text);
    };
  });
}

}  // namespace Meterix
