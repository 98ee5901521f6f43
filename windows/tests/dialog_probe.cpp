// dialog_probe: one device or report dialog over the program's own objects
// for the data folder of METERIX_DATA_DIR (its settings, adapter list and
// devices, TLS policy), for people and X11 tests until the settings dialog
// opens them.  After OK it does what that caller does: the adapters are
// switched and the list saved, a report is stored.  Every message box is
// printed as "box error|information TEXT" and the results as "key value";
// no secret is ever printed.  For a keyboard driving it from outside it
// also prints where the focus goes ("focus NAME") and when a named button
// is turned on or off ("button NAME on|off"), so a driver waits for the
// dialog rather than for a time.
//
//   dialog_probe adapters [--snmp-port N]
//   dialog_probe email
//   dialog_probe report [--report {GUID}]
//   dialog_probe snmp --target HOST [--snmp-port N]
//
// The exit code is 0 after OK, 1 after Cancel, 2 for a wrong call.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "kinlet/net/tls/tls_policy.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/palette_colors.h"
#include "services/auto_report.h"
#include "shell/adapter_list_ex.h"
#include "shell/gui_dispatcher_qt.h"
#include "traffic/adapter_list.h"
#include "transfer/email_sender.h"
#include "windows/adapters_dialog.h"
#include "windows/auto_reports_edit.h"
#include "windows/email_settings_dialog.h"
#include "windows/snmp_settings_dialog.h"

using namespace Meterix;

namespace {

// Prints each message box as it appears, and each named button turned on
// or off.
class TBoxPrinter : public QObject {
 public:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::EnabledChange)
      if (auto* Button = qobject_cast<QPushButton*>(Watched); Button && !Button->objectName().isEmpty()) {
        std::printf("button %s %s\n", Button->objectName().toUtf8().constData(), Button->isEnabled() ? "on" : "off");
        std::fflush(stdout);
      }
    if (Event->type() == QEvent::Show)
      if (auto* Box = qobject_cast<QMessageBox*>(Watched)) {
        const char* Kind = Box->icon() == QMessageBox::Critical ? "error"
                           : Box->icon() == QMessageBox::Question ? "question"
                                                                   : "information";
        std::string Text = Box->text().toStdString();
        for (char& C : Text)
          if (C == '\r' || C == '\n') C = ' ';
        std::printf("box %s %s\n", Kind, Text.c_str());
        std::fflush(stdout);
      }
    return false;
  }
};

const char* Option(int argc, char** argv, const char* Name) {
  for (int I = 2; I + 1 < argc; ++I)
    if (std::strcmp(argv[I], Name) == 0) return argv[I + 1];
  return nullptr;
}

int Usage() {
  std::fprintf(stderr, "usage: dialog_probe adapters|email|report [--report NAME]|snmp --target HOST [--snmp-port N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string Which = argv[1];
  QApplication App(argc, argv);
  App.setQuitOnLastWindowClosed(false);
  Platform::InstallPaletteColorResolver();
  TQtGuiDispatcher Dispatcher;
  TBoxPrinter Printer;
  App.installEventFilter(&Printer);
  QObject::connect(&App, &QApplication::focusChanged, [](QWidget*, QWidget* Now) {
    if (!Now) return;
    const QString Name = Now->objectName().isEmpty() ? QString::fromLatin1(Now->metaObject()->className()) : Now->objectName();
    std::printf("focus %s\n", Name.toUtf8().constData());
    std::fflush(stdout);
  });
  InstallDesktopAdapterList();
  Settings().Load(Database());
  Platform::SetDialogTranslator([](const std::string& Text) { return Language().Translate(Text); });
  auto Policy = std::make_shared<Kinlet::TKinletTlsPolicy>(*Kinlet::TKinletTlsPolicy::Current());
  Policy->ExtraCaFile = Settings().Hidden().TlsCaFile.Get();
  Policy->MinVersion = Kinlet::TKinletTlsPolicy::MinVersionFromSetting(Settings().Hidden().TlsMinVersion);
  Kinlet::TKinletTlsPolicy::Install(std::move(Policy));
  const char* PortText = Option(argc, argv, "--snmp-port");
  const uint16_t Port = PortText ? uint16_t(std::atoi(PortText)) : 0;

  int Result = 1;
  if (Which == "adapters") {
    AdapterList().Load(Database());
    TfmAdapters D(nullptr, Port);
    if (D.exec() == QDialog::Accepted) {
      AdapterList().Save(Database());
      for (int I = 0; I < AdapterList().Count(); ++I)
        std::printf("adapter %d %s %s\n", AdapterList()[I].Active() ? 1 : 0, AdapterList()[I].Name.c_str(),
                    AdapterList()[I].Description.c_str());
      Result = 0;
    }
  } else if (Which == "email") {
    std::string Address = Settings().SmtpAddr.Get();
    if (TfmEmailSettings::Execute(Address)) {
      std::printf("address %s\n", Address.c_str());
      Result = 0;
    }
  } else if (Which == "report") {
    TAutoReports& Reports = AutoReports();
    Reports.Load();
    TAutoReportPtr Job;
    if (const char* Name = Option(argc, argv, "--report")) {
      const auto Guid = TAutoReportGuid::Parse(Name);
      if (!Guid || !(Job = Reports.Find(*Guid))) {
        std::fprintf(stderr, "no report %s\n", Name);
        return 2;
      }
    } else {
      Job = std::make_shared<TAutoReport>();
      Job->Name = TAutoReportGuid::New();
    }
    TfmAutoReportsEdit D;
    D.LoadFrom(*Job);
    if (D.exec() == QDialog::Accepted) {
      D.SaveTo(*Job);
      if (!Reports.Contains(Job.get())) Reports.Items.push_back(Job);
      Reports.Save();
      std::printf("report %s output %d format %d period %d content %d\n", Job->Name.ToString().c_str(), Job->Output,
                  int(Job->Format), Job->Period, Job->Content);
      Result = 0;
    }
  } else if (Which == "snmp") {
    const char* Target = Option(argc, argv, "--target");
    if (!Target) return Usage();
    TfmSnmpSettings D;
    D.AgentPort = Port;
    TCommInfo Info;
    Info.Target = Target;
    D.WriteCommInfo(Info);
    if (D.exec() == QDialog::Accepted) {
      const TCommInfo Out = D.ReadCommInfo();
      std::printf("version %d\nauthpriv %d\nauthtype %d\nprivtype %d\n", Out.Version, Out.AuthPriv, Out.AuthType,
                  Out.PrivType);
      Result = 0;
    }
  } else {
    return Usage();
  }
  std::fflush(stdout);
  EmailSender().Shutdown();
  FreeAdapterList();
  FreeDatabase();
  return Result;
}
