// The Notifications page of the settings: every option shown and stored
// with its conversion, which controls may be used, the values it refuses,
// and the e-mail address stored as soon as the account dialog hands it
// back.
#include "windows/settings_notifications_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>
#include <sys/stat.h>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "shell/modal_buttons.h"
#include "shell/open_window_texts.h"
#include "traffic/notify_handler.h"
#include "windows/email_settings_dialog.h"
#include "windows/tests/dialog_test_fixture.h"

namespace Meterix {
namespace {

// Drives the page on its own, without the settings window around it. A case makes a page, loads a
// settings record into its controls with Fill, changes controls where needed, and then looks at
// the controls, at what Save writes into a record, or at what Validate refuses. The records are
// mostly local ones built for the case; the e-mail case goes through the shared Settings() and the
// database, because the account dialog stores there. Root rights are faked through the page's
// IsAdmin hook, which is set before Fill. Dialogs the page opens are answered by a handler
// registered before the click that opens them.
class SettingsNotificationsPage : public Testing::DialogTest {
 protected:
  // A page that is not run by root unless a case says so.
  std::unique_ptr<TSettingsNotificationsPage> MakePage(bool Admin = false) {
    auto Page = std::make_unique<TSettingsNotificationsPage>();
    // Replaced before any Fill, since the enabled state worked out there depends on it. Without
    // this the results would change with the account that runs the tests.
    Page->IsAdmin = [Admin] { return Admin; };
    return Page;
  }
  static std::string Text(const QCheckBox* Box) { return Box->text().toStdString(); }
};

// The e-mail action's caption holds the address: after a switch of
// language the open page composes it again in the new language.
TEST_F(SettingsNotificationsPage, TheEmailCaptionFollowsASwitchOfLanguage) {
  TSettings In;
  In.SmtpAddr = "alerts@example.org";
  auto Page = MakePage();
  // Filled once, before the loop: the address in the caption must outlast each switch of language
  // without a second Fill.
  Page->Fill(In);
  Page->show();
  // Ends on English, the language the other cases' literal captions are written in.
  for (const char* Name : {"German", "Japanese", "English"}) {
    SCOPED_TRACE(Name);
    Language().SetLanguage(Name);
    TranslateOpenWindows();
    // The expected text is built from the translation in use, so a reworded translation does not
    // break the case; the arrow and the address stay the same in each language.
    EXPECT_EQ(Text(Page->cbNotifyEmail), Language().Translate("Send email") + " \u2192 alerts@example.org");
  }
}

// The place in the list is the stored number plus one, modulo 3: stored 2 gives (2 + 1) % 3 = 0,
// stored 0 gives 1 and stored 1 gives 2. Both directions are checked, as a slip in just one would
// change the option on a plain open and save.
TEST_F(SettingsNotificationsPage, TheTrafficListShowsAllTrafficFirstAndStoresTheOptionsCount) {
  // The option counts 0 peak, 1 off-peak, 2 all; the list starts with all.
  struct Case {
    uint8_t Stored;
    int Shown;
    const char* Caption;
  } Cases[] = {{2, 0, "All traffic"}, {0, 1, "Peak"}, {1, 2, "Off-peak"}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Caption);
    TSettings In;
    In.NotifyHours = C.Stored;
    auto Page = MakePage();
    Page->Fill(In);
    EXPECT_EQ(Page->cmbNotifyTraffic->currentIndex(), C.Shown);
    EXPECT_EQ(Page->cmbNotifyTraffic->currentText().toStdString(), C.Caption);
    // Chosen the other way round: the item stores the option's count.
    TSettings Out;
    // 9 is none of the three stored numbers, so a Save that left the option alone fails in each
    // row.
    Out.NotifyHours = 9;
    Page->cmbNotifyTraffic->setCurrentIndex(C.Shown);
    Page->Save(Out);
    EXPECT_EQ(Out.NotifyHours.Get(), C.Stored);
  }
}

TEST_F(SettingsNotificationsPage, EveryOptionComesBackAsStoredAndAListWithoutItsValueKeepsIt) {
  TSettings In;
  In.NotificationEnabled = true;
  In.NotifyCondition = 3;
  In.NotifyComparison = 1;
  In.NotifySizeValue = 250;
  In.NotifySizeUnit = 2;
  In.NotifyTimeValue = 90;
  In.NotifyTimeUnit = 1;
  In.NotifyHours = 1;
  In.NotifyActions = naShowMessage | naRunFile | naShutdown;
  In.NotifyExecFile = "/usr/bin/true --quiet";
  In.NotifyMessage = "Over the limit";
  In.NotifyShutdown = 3;
  auto Page = MakePage();
  Page->Fill(In);
  // The captions are compared besides the numbers: a list with its items in another order could
  // still return each number unchanged while showing the user the wrong choice.
  EXPECT_EQ(Page->cmbNotifyCondition->currentText().toStdString(), "\u25BC Downloaded and \u25B2 Uploaded");
  EXPECT_EQ(Page->cmbNotifyComparison->currentText().toStdString(), "Less than");
  EXPECT_EQ(Page->cmbNotifyUnit->currentText().toStdString(), "GB");
  EXPECT_EQ(Page->cmbNotifyTimeUnit->currentText().toStdString(), "min");
  EXPECT_EQ(Page->cmbNotifyShutdown->currentText().toStdString(), "Restart");
  EXPECT_EQ(Page->seNotifyValue->value(), 250);
  EXPECT_EQ(Page->seNotifyTimeValue->value(), 90);
  // Saved into a second record, not back into In, which would hold the expected values even if
  // Save wrote nothing.
  TSettings Out;
  Page->Save(Out);
  EXPECT_TRUE(Out.NotificationEnabled);
  EXPECT_EQ(Out.NotifyCondition.Get(), 3);
  EXPECT_EQ(Out.NotifyComparison.Get(), 1);
  EXPECT_EQ(Out.NotifySizeValue.Get(), 250);
  EXPECT_EQ(Out.NotifySizeUnit.Get(), 2);
  EXPECT_EQ(Out.NotifyTimeValue.Get(), 90);
  EXPECT_EQ(Out.NotifyTimeUnit.Get(), 1);
  EXPECT_EQ(Out.NotifyHours.Get(), 1);
  EXPECT_EQ(Out.NotifyActions.Get(), naShowMessage | naRunFile | naShutdown);
  EXPECT_EQ(Out.NotifyExecFile.Get(), "/usr/bin/true --quiet");
  EXPECT_EQ(Out.NotifyMessage.Get(), "Over the limit");
  EXPECT_EQ(Out.NotifyShutdown.Get(), 3);

  // Stored values no list has: nothing is selected, and saving keeps them.
  TSettings Odd;
  Odd.NotifyCondition = 7;
  Odd.NotifyHours = 5;
  Odd.NotifyShutdown = 9;
  // The same page still has valid items selected from the first Fill, so this one must also clear
  // them: -1 is Qt's index for no selection.
  Page->Fill(Odd);
  EXPECT_EQ(Page->cmbNotifyCondition->currentIndex(), -1);
  EXPECT_EQ(Page->cmbNotifyTraffic->currentIndex(), -1);
  EXPECT_EQ(Page->cmbNotifyShutdown->currentIndex(), -1);
  // Saved into the record that holds the odd values, because keeping them means Save leaves the
  // field as it finds it: with nothing selected, 7 stays 7.
  Page->Save(Odd);
  EXPECT_EQ(Odd.NotifyCondition.Get(), 7);
  EXPECT_EQ(Odd.NotifyHours.Get(), 5);
  EXPECT_EQ(Odd.NotifyShutdown.Get(), 9);
}

TEST_F(SettingsNotificationsPage, TheActionBitsAreRebuiltFromTheBoxesAlone) {
  auto Page = MakePage();
  // The order is that of the bits: index 0 stands for 1, index 5 for 32. All six give 63; e-mail
  // (16) and sound (32) give 48. The loop over Bit relies on this order.
  QCheckBox* Boxes[] = {Page->cbNotifyMessage, Page->cbNotifyExecFile, Page->cbNotifyShutdown,
                        Page->cbNotifyGraph,   Page->cbNotifyEmail,    Page->cbNotifyPlaySound};
  struct Case {
    uint8_t Loaded;
    std::vector<QCheckBox*> Checked;  // after loading, as the user leaves them
    uint8_t Stored;
  } Cases[] = {
      {0, {Boxes[0], Boxes[1], Boxes[2], Boxes[3], Boxes[4], Boxes[5]}, 63},
      {63, {Page->cbNotifyEmail, Page->cbNotifyPlaySound}, 48},
      // Bits no box stands for are dropped.
      {0xC0 | naShowGraphs, {Page->cbNotifyGraph}, naShowGraphs},
      {63, {}, 0},
  };
  // One page serves all rows, so a Fill must also untick what the row before left: the third row
  // has to clear the e-mail and sound boxes ticked in the second.
  for (const Case& C : Cases) {
    SCOPED_TRACE(int(C.Loaded));
    TSettings In;
    In.NotifyActions = C.Loaded;
    Page->Fill(In);
    for (int Bit = 0; Bit < 6; ++Bit) EXPECT_EQ(Boxes[Bit]->isChecked(), bool(C.Loaded & (1 << Bit))) << Bit;
    for (QCheckBox* B : Boxes) B->setChecked(std::find(C.Checked.begin(), C.Checked.end(), B) != C.Checked.end());
    TSettings Out;
    // Starts with all eight bits set, so Save must replace the value. If it merely added the
    // ticked bits, the result would stay 255 in each row.
    Out.NotifyActions = 0xFF;
    Page->Save(Out);
    EXPECT_EQ(Out.NotifyActions.Get(), C.Stored);
  }
}

// The rules behind the table: the main switch governs everything; the message edit serves both the
// message and the e-mail action; the e-mail button and the shut-down list each follow their own
// box; the Run box also needs a user who is not root, and its file edit and browse button need
// that box ticked as well.
TEST_F(SettingsNotificationsPage, ControlsFollowTheSwitchTheirActionBoxAndRoot) {
  struct Case {
    const char* Name;
    bool Enabled, Message, Run, Email, Shutdown, Admin;
    // Expected: the condition group's fields, the Run box, its file edit,
    // the message edit, the e-mail button, the shut-down list.
    bool Fields, RunBox, File, MessageEdit, EmailButton, ShutdownList;
  } Cases[] = {
      {"off, every box ticked", false, true, true, true, true, false, false, false, false, false, false, false},
      {"on, no box ticked", true, false, false, false, false, false, true, true, false, false, false, false},
      {"on, message", true, true, false, false, false, false, true, true, false, true, false, false},
      {"on, e-mail", true, false, false, true, false, false, true, true, false, true, true, false},
      {"on, run", true, false, true, false, false, false, true, true, true, false, false, false},
      {"on, shut down", true, false, false, false, true, false, true, true, false, false, false, true},
      {"root, run ticked", true, false, true, false, false, true, true, false, false, false, false, false},
      {"root, off", false, false, true, false, false, true, false, false, false, false, false, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Page = MakePage(C.Admin);
    TSettings In;
    In.NotificationEnabled = C.Enabled;
    In.NotifyActions = (C.Message ? naShowMessage : 0) | (C.Run ? naRunFile : 0) | (C.Email ? naSendEmail : 0) |
                       (C.Shutdown ? naShutdown : 0);
    // Nothing is clicked after this, so Fill alone has to bring the controls into the right state.
    Page->Fill(In);
    // The Run box is not in this list, since root disables it while the others stay usable. In Qt
    // isEnabled is also false while a parent is disabled, so a control in a disabled group reads
    // as disabled too.
    for (QWidget* W : std::initializer_list<QWidget*>{Page->cmbNotifyCondition, Page->cmbNotifyComparison,
                                                      Page->seNotifyValue, Page->cmbNotifyUnit,
                                                      Page->seNotifyTimeValue, Page->cmbNotifyTimeUnit,
                                                      Page->cmbNotifyTraffic, Page->cbNotifyMessage,
                                                      Page->cbNotifyPlaySound, Page->cbNotifyEmail,
                                                      Page->cbNotifyGraph, Page->cbNotifyShutdown})
      EXPECT_EQ(W->isEnabled(), C.Fields) << W->objectName().toStdString();
    EXPECT_EQ(Page->gbCondition->isEnabled(), C.Enabled);
    EXPECT_EQ(Page->gbActions->isEnabled(), C.Enabled);
    EXPECT_EQ(Page->cbNotifyExecFile->isEnabled(), C.RunBox);
    EXPECT_EQ(Page->feNotifyExecFile->isEnabled(), C.File);
    EXPECT_EQ(Page->sbNotifyExecFile->isEnabled(), C.File);
    EXPECT_EQ(Page->edNotifyMessage->isEnabled(), C.MessageEdit);
    EXPECT_EQ(Page->btNotifyEmail->isEnabled(), C.EmailButton);
    EXPECT_EQ(Page->cmbNotifyShutdown->isEnabled(), C.ShutdownList);
    // As root the Run box keeps and stores the state it was loaded with.
    EXPECT_EQ(Page->cbNotifyExecFile->isChecked(), C.Run);
    TSettings Out;
    Page->Save(Out);
    EXPECT_EQ(bool(Out.NotifyActions & naRunFile), C.Run);
  }
}

TEST_F(SettingsNotificationsPage, TickingABoxUpdatesTheControlsAtOnceAndEveryControlTellsTheDialog) {
  auto Page = MakePage();
  TSettings In;
  // Default settings have notifications off, the starting point for the steps below.
  Page->Fill(In);
  EXPECT_FALSE(Page->gbActions->isEnabled());
  Page->cbEnableNotifications->setChecked(true);
  EXPECT_TRUE(Page->gbActions->isEnabled());
  EXPECT_FALSE(Page->btNotifyEmail->isEnabled());
  Page->cbNotifyEmail->setChecked(true);
  EXPECT_TRUE(Page->btNotifyEmail->isEnabled());
  EXPECT_TRUE(Page->edNotifyMessage->isEnabled());

  // Created after the steps above, so their signals are not counted. From here one running total
  // covers all controls: one that signals twice or not at all fails at its own step, and the later
  // ones then fail too.
  QSignalSpy Changed(Page.get(), &TSettingsNotificationsPage::Changed);
  int Expected = 0;
  for (QCheckBox* B : Page->findChildren<QCheckBox*>()) {
    B->toggle();
    EXPECT_EQ(Changed.count(), ++Expected) << B->objectName().toStdString();
  }
  for (QComboBox* C : Page->findChildren<QComboBox*>()) {
    // Qt reports a changed index only when it really changes, so each list must stand on another
    // item than its last after the Fill.
    C->setCurrentIndex(C->count() - 1);
    EXPECT_EQ(Changed.count(), ++Expected) << C->objectName().toStdString();
  }
  for (QSpinBox* S : Page->findChildren<QSpinBox*>()) {
    // A spin box clamps to its range and reports nothing if the value stays the same, so there
    // must be room above the current value.
    S->setValue(S->value() + 7);
    EXPECT_EQ(Changed.count(), ++Expected) << S->objectName().toStdString();
  }
  // The two edits are named instead of searched for: a QSpinBox has a QLineEdit of its own inside,
  // which findChildren would return as well.
  for (QLineEdit* E : {Page->edNotifyMessage, Page->feNotifyExecFile}) {
    // setText sends textChanged but not textEdited, so the page has to listen to the former.
    E->setText(QStringLiteral("typed"));
    EXPECT_EQ(Changed.count(), ++Expected) << E->objectName().toStdString();
  }
}

TEST_F(SettingsNotificationsPage, TheEmailCaptionNamesTheAddressOnlyWhenThereIsOne) {
  auto Page = MakePage();
  TSettings In;
  Page->Fill(In);
  EXPECT_EQ(Text(Page->cbNotifyEmail), "Send email");
  In.SmtpAddr = "alerts@example.org";
  // Filled a second time on the same page: the caption is composed anew from the address.
  Page->Fill(In);
  EXPECT_EQ(Text(Page->cbNotifyEmail), "Send email \u2192 alerts@example.org");
}

TEST_F(SettingsNotificationsPage, TheEmailButtonStoresTheAddressAtOnceAndCancelNothing) {
  Settings().SmtpAddr = "old@example.org";
  Settings().Save();
  // Cancel comes first because both rounds expect to find the old address; after an OK it would be
  // gone.
  for (bool Ok : {false, true}) {
    SCOPED_TRACE(Ok);
    auto Page = MakePage();
    Page->Fill(Settings());
    std::string Shown;
    // Registered before the click, which does not return until the dialog is closed. The locals it
    // captures by reference are still alive then.
    Testing::AnswerNextModal<TfmEmailSettings>([&](TfmEmailSettings& E) {
      Shown = E.leSmtpAddr->text().toStdString();
      E.cbSmtpAuto->setChecked(true);
      E.leSmtpAddr->setText(QStringLiteral("new@example.org"));
      (Ok ? E.ModalControls()->btOK : E.ModalControls()->btCancel)->click();
    });
    // The button works only with the switch and the e-mail box both on, and click() on a disabled
    // button does nothing.
    Page->cbEnableNotifications->setChecked(true);
    Page->cbNotifyEmail->setChecked(true);
    Page->btNotifyEmail->click();
    // Also proves that the dialog opened: otherwise Shown would still be empty.
    EXPECT_EQ(Shown, "old@example.org");
    const char* Expected = Ok ? "new@example.org" : "old@example.org";
    EXPECT_EQ(Settings().SmtpAddr.Get(), Expected);
    EXPECT_EQ(Text(Page->cbNotifyEmail), std::string("Send email \u2192 ") + Expected);
    // In the database already, with no save of the settings after it.
    EXPECT_EQ(Testing::Sqlite3(DefaultDatabaseFileName(), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'SmtpAddr'"),
              std::string(Expected) + "\n");
  }
}

TEST_F(SettingsNotificationsPage, TheBrowseButtonPutsTheChosenFileIntoTheRunEditAndCancelNothing) {
  const std::string Chosen = DataFolder.File("alert.wav");
  Testing::WriteFile(Chosen, "RIFF");
  auto Page = MakePage();
  TSettings In;
  // The switch and the Run action are both needed, or the browse button is disabled and its click
  // opens nothing.
  In.NotificationEnabled = true;
  In.NotifyActions = naRunFile;
  In.NotifyExecFile = "/usr/bin/true";
  Page->Fill(In);
  // Cancel first, while the edit still holds the stored program; the OK round then replaces it.
  for (bool Ok : {false, true}) {
    SCOPED_TRACE(Ok);
    Testing::AnswerNextModal<QFileDialog>([&](QFileDialog& F) {
      // Typed in the Cancel round too, so that round shows a choice already entered being dropped.
      Testing::TypeFileName(F, QString::fromStdString(Chosen));
      // QFileDialog declares accept protected; through the QDialog base it is public, and the
      // virtual call still runs the file dialog's own version.
      if (Ok) static_cast<QDialog&>(F).accept();
      else F.reject();
    });
    Page->sbNotifyExecFile->click();
    EXPECT_EQ(Page->feNotifyExecFile->text().toStdString(), Ok ? Chosen : "/usr/bin/true");
  }
}

// Size is checked before time: with size -2 and time 0 the size field is the one named. The file
// matters only when notifications are on, Run is ticked, the user is not root and the edit is not
// empty. Arguments after the program, as in " --now", do not get it refused.
TEST_F(SettingsNotificationsPage, ValidationRefusesWhatTheAlertCouldNotUseAndNamesTheField) {
  // A program another user could change: the folder is writable by others.
  const std::string Open = DataFolder.File("open");
  ASSERT_EQ(mkdir(Open.c_str(), 0700), 0);
  const std::string Loose = Open + "/alert.sh";
  Testing::WriteFile(Loose, "#!/bin/sh\n");
  // chmod sets the bits exactly, whatever the umask: 0777 lets other users write this script,
  // while 0700 below keeps the accepted one to its owner.
  ASSERT_EQ(chmod(Loose.c_str(), 0777), 0);
  const std::string Kept = DataFolder.File("alert.sh");
  Testing::WriteFile(Kept, "#!/bin/sh\n");
  ASSERT_EQ(chmod(Kept.c_str(), 0700), 0);

  struct Case {
    const char* Name;
    bool Enabled;
    int Size, Time;
    bool Run;
    std::string File;
    bool Admin;
    const char* Field;  // nullptr: accepted
    // The file rows take the reason from the same Platform checks at run time, so they test that
    // the page passes it on, not how it is worded.
    std::string Refusal;
  } Cases[] = {
      {"all well", true, 1, 1, true, Kept + " --now", false, nullptr, ""},
      {"off: nothing is checked", false, 0, -3, true, Loose, false, nullptr, ""},
      {"size 0", true, 0, 5, false, "", false, "seNotifyValue", "Size must be 1 or more while notifications are on."},
      {"time below 0", true, 5, -1, false, "", false, "seNotifyTimeValue",
       "Time period must be 1 or more while notifications are on."},
      {"size first", true, -2, 0, false, "", false, "seNotifyValue",
       "Size must be 1 or more while notifications are on."},
      {"a program others can change", true, 1, 1, true, Loose, false, "feNotifyExecFile",
       "The notification's program or sound " + Loose + " is not used: " + Platform::TrustedFile(Loose).Reason},
      {"no such program", true, 1, 1, true, "no-such-program-here", false, "feNotifyExecFile",
       "The notification's program or sound no-such-program-here is not used: " +
           Platform::TrustedProgram("no-such-program-here").Reason},
      {"the same, Run not ticked", true, 1, 1, false, Loose, false, nullptr, ""},
      {"root never runs it", true, 1, 1, true, Loose, true, nullptr, ""},
      {"no file at all", true, 1, 1, true, "", false, nullptr, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Page = MakePage(C.Admin);
    TSettings In;
    In.NotificationEnabled = C.Enabled;
    // The spin boxes must accept values below 1. With a minimum of 1, a stored -2 would be clamped
    // to 1 on Fill and the refusal could not come.
    In.NotifySizeValue = C.Size;
    In.NotifyTimeValue = C.Time;
    In.NotifyActions = C.Run ? naRunFile : 0;
    In.NotifyExecFile = C.File;
    Page->Fill(In);
    // Starts null, so an accepted row shows that Validate names no field.
    QWidget* Field = nullptr;
    const std::string Refusal = Page->Validate(&Field).toStdString();
    if (!C.Field) {
      EXPECT_EQ(Refusal, "");
      EXPECT_EQ(Field, nullptr);
      continue;
    }
    EXPECT_EQ(Refusal, C.Refusal);
    // An ASSERT, not an EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(Field, nullptr);
    EXPECT_EQ(Field->objectName().toStdString(), C.Field);
  }
}

}  // namespace
}  // namespace Meterix
