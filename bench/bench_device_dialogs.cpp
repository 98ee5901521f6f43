// The device dialogs' two costs a user feels, each beside a reference
// measured in the same run (median of several runs):
//  - the e-mail dialog's Test, from the press to its report box, sending
//    over STARTTLS with AUTH to a local aiosmtpd, beside Python's smtplib
//    sending the same message to the same server: budget <= 1.5x;
//  - the adapters dialog with 500 adapters, made, filled and painted:
//    budget <= 50 ms and <= 2x a QListWidget of 500 checkable texts made
//    and painted at the same size.
// Everything runs on the offscreen platform in a scratch data folder; the
// server's certificate is made here with openssl and pinned.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_loopback.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "core/system/gui_dispatcher.h"
#include "platform/ui/dialogs.h"
#include "shell/adapter_item_ex.h"
#include "shell/adapter_list_ex.h"
#include "shell/gui_dispatcher_qt.h"
#include "traffic/adapter_list.h"
#include "transfer/email_message.h"
#include "transfer/email_sender.h"
#include "windows/dialog_worker.h"
#include "windows/adapters_dialog.h"
#include "windows/email_settings_dialog.h"
#include "windows/worker_threads.h"

using namespace Meterix;
using TClock = std::chrono::steady_clock;

namespace {

constexpr int Adapters = 500;
constexpr int Runs = 15;
const char* const User = "meter";
const char* const Password = "bench-pass";

double Ms(TClock::time_point Start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

std::string ReadAll(const std::string& Path) {
  std::ifstream In(Path);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

void Row(const char* What, double Ours, double Theirs, double Ratio, const char* Budget, bool Met) {
  std::printf("%-44s %9.2f ms  reference %9.2f ms  ratio %.2f  budget %s  %s\n", What, Ours, Theirs, Ratio, Budget,
              Met ? "met" : "MISSED");
}

// Answers every message box the moment it shows and counts it.
class TBoxCloser : public QObject {
 public:
  int Shown = 0;
  std::string Last;
  TClock::time_point ShownAt;
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Show)
      if (auto* Box = qobject_cast<QMessageBox*>(Watched)) {
        ShownAt = TClock::now();
        ++Shown;
        Last = Box->text().toStdString();
        QMetaObject::invokeMethod(Box, &QMessageBox::accept, Qt::QueuedConnection);
      }
    return false;
  }
};

// Runs the event loop until Done holds, sleeping between events as the
// program's own loop does.  A loop that polls instead keeps the GUI thread
// runnable: on a busy machine it then waits its turn for the CPU and takes a
// posted answer many milliseconds late, where a sleeping one is woken at
// once; the figures would be the poll's, not the dialog's.
void WaitUntil(const std::function<bool()>& Done) {
  while (!Done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double AdaptersDialogMs() {
  const auto Start = TClock::now();
  {
    TfmAdapters D;
    D.show();
    const QPixmap Picture = D.grab();
    if (Picture.isNull()) std::abort();
  }
  return Ms(Start);
}

double ListWidgetMs() {
  const auto Start = TClock::now();
  {
    QListWidget L;
    L.resize(TfmAdapters::DesignWidth, TfmAdapters::DesignHeight);
    for (int I = 0; I < Adapters; ++I) {
      auto* Item = new QListWidgetItem(QStringLiteral("Adapter %1 (eth%1)").arg(I), &L);
      Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
      Item->setCheckState(I % 2 ? Qt::Checked : Qt::Unchecked);
    }
    L.show();
    const QPixmap Picture = L.grab();
    if (Picture.isNull()) std::abort();
  }
  return Ms(Start);
}

}  // namespace

int main(int argc, char** argv) {
  Bench::TScratchFolder Folder("dialogs");
  if (!Folder.Ok()) return 1;
  setenv("METERIX_DATA_DIR", Folder.Path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", Folder.File("config").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication App(argc, argv);
  TQtGuiDispatcher Dispatcher;
  SetGuiDispatcher(&Dispatcher);
  Settings().Load(Database());
  std::printf("device dialogs (median of %d runs)\n", Runs);

  // The adapters dialog.
  SetAdapterList(std::make_unique<TAdapterListEx>());
  for (int I = 0; I < Adapters; ++I) {
    const std::string N = std::to_string(I);
    AdapterList().Add(std::make_unique<TAdapterItemEx>("eth" + N, "Adapter " + N, akAdapter)).SetActive(I % 2 == 1);
  }
  std::vector<double> Ours, Theirs;
  AdaptersDialogMs();
  ListWidgetMs();
  for (int R = 0; R < Runs; ++R) {
    Ours.push_back(AdaptersDialogMs());
    Theirs.push_back(ListWidgetMs());
  }
  const double Dialog = Median(Ours), List = Median(Theirs);
  Row("adapters dialog, 500 adapters, made and painted", Dialog, List, Dialog / List, "<= 50 ms, <= 2x",
      Dialog <= 50 && Dialog <= 2 * List);
  FreeAdapterList();

  // The e-mail Test against aiosmtpd.
  const std::string Cert = Folder.File("server.pem"), Key = Folder.File("server.key");
  if (!Bench::RunToEnd({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Key, "-out", Cert,
                        "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"}))
    return 1;
  Bench::TBenchChild Fingerprint;
  Fingerprint.Start({"openssl", "x509", "-in", Cert, "-noout", "-fingerprint", "-sha256"}, Folder.File("fp"));
  Fingerprint.Wait();
  std::string Pin;
  for (char C : ReadAll(Folder.File("fp")).substr(ReadAll(Folder.File("fp")).find('=') + 1))
    if (std::isxdigit(static_cast<unsigned char>(C))) Pin += C;
  std::filesystem::create_directories(Folder.File("spool"));
  const uint16_t Port = Bench::FreeLoopbackPort();
  Bench::TBenchChild Server;
  Server.Start({"/usr/bin/python3", std::string(METERIX_SOURCE_DIR) + "/tests/support/smtp_peer.py", "--port",
                std::to_string(Port), "--spool", Folder.File("spool"), "--user", User, "--password", Password,
                "--cert", Cert, "--key", Key, "--starttls"},
               Folder.File("smtp.log"));
  if (!Bench::WaitForLoopbackPort(Port)) return 1;

  Settings().Hidden().SmtpCertPin = Pin;
  EmailSender().SetMaxPerHour(0);
  TBoxCloser Closer;
  App.installEventFilter(&Closer);
  TfmEmailSettings D;
  D.show();
  D.cbSmtpAuto->setChecked(false);
  D.leSmtpHost->setText(QStringLiteral("localhost:%1").arg(Port));
  D.leSmtpAddr->setText(QStringLiteral("ann@example.org"));
  D.leSmtpUser->setText(QString::fromLatin1(User));
  D.leSmtpPass->setText(QString::fromLatin1(Password));
  D.cmbSmtpConn->setCurrentIndex(1);
  std::vector<double> Tests, TestsShown;
  for (int R = 0; R <= Runs; ++R) {
    const int Before = Closer.Shown;
    const auto Start = TClock::now();
    D.btTest->click();
    WaitUntil([&] { return Closer.Shown != Before; });
    if (R > 0) {  // the first run warms the trust store and the libraries
      Tests.push_back(Ms(Start));
      TestsShown.push_back(std::chrono::duration<double, std::milli>(Closer.ShownAt - Start).count());
    }
    if (Closer.Last != "Email sent successfully") {
      std::printf("e-mail Test failed: %s\n", Closer.Last.c_str());
      return 1;
    }
    WaitUntil([&] { return !D.Worker()->Busy(); });
  }
  // The same send without the dialog, to tell the dialog's share from the
  // sender's.
  std::vector<double> Sends;
  const TEmailSettings Account = D.ReadAccount();
  for (int R = 0; R < Runs; ++R) {
    TEmailMessage Message;
    Message.Subject = Message.Body = "Test message from Meterix";
    Message.Recipients = "ann@example.org";
    std::string Error;
    const auto Start = TClock::now();
    if (!EmailSender().Send(Account, Message, Error)) {
      std::printf("send failed: %s\n", Error.c_str());
      return 1;
    }
    Sends.push_back(Ms(Start));
  }
  // The same send on a thread of its own each time, as the dialog's worker
  // sends it.
  std::vector<double> ThreadSends;
  for (int R = 0; R < Runs; ++R) {
    const auto Start = TClock::now();
    bool Sent = false;
    std::thread([&] {
      TEmailMessage Message;
      Message.Subject = Message.Body = "Test message from Meterix";
      Message.Recipients = "ann@example.org";
      std::string Error;
      Sent = EmailSender().Send(Account, Message, Error);
    }).join();
    if (!Sent) return 1;
    ThreadSends.push_back(Ms(Start));
  }
  // The same send on the dialogs' threads, which wait for calls.
  std::vector<double> WaitingSends;
  for (int R = 0; R < Runs; ++R) {
    const auto Start = TClock::now();
    std::promise<bool> Sent;
    DialogThreads().Post([&] {
      TEmailMessage Message;
      Message.Subject = Message.Body = "Test message from Meterix";
      Message.Recipients = "ann@example.org";
      std::string Error;
      Sent.set_value(EmailSender().Send(Account, Message, Error));
    });
    if (!Sent.get_future().get()) return 1;
    WaitingSends.push_back(Ms(Start));
  }
  // The dialog's two own steps, each alone: the worker's round trip (a
  // thread, then the hand-back through the GUI queue) and the box.
  std::vector<double> HandBacks, BoxShows;
  for (int R = 0; R < Runs; ++R) {
    bool Back = false;
    const auto Start = TClock::now();
    D.Worker()->Run([&Back]() -> TDialogWorker::TFinish { return [&Back] { Back = true; }; });
    WaitUntil([&] { return Back; });
    HandBacks.push_back(Ms(Start));
  }
  for (int R = 0; R < Runs; ++R) {
    const int Before = Closer.Shown;
    const auto Start = TClock::now();
    QMetaObject::invokeMethod(&D, [] { Platform::ShowInformation("Email sent successfully"); }, Qt::QueuedConnection);
    WaitUntil([&] { return Closer.Shown != Before; });
    BoxShows.push_back(Ms(Start));
    QApplication::processEvents();
  }
  Bench::TBenchChild Python;
  Python.Start({"/usr/bin/python3", std::string(METERIX_SOURCE_DIR) + "/bench/smtplib_reference.py",
                std::to_string(Port), Cert, User, Password, std::to_string(Runs)},
               Folder.File("smtplib.out"));
  if (!Python.Wait()) {
    std::printf("smtplib failed: %s\n", ReadAll(Folder.File("smtplib.out")).c_str());
    return 1;
  }
  const double Test = Median(Tests), Smtplib = std::atof(ReadAll(Folder.File("smtplib.out")).c_str()) * 1000.0;
  Row("e-mail Test, press to report (STARTTLS, AUTH)", Test, Smtplib, Test / Smtplib, "<= 1.5x", Test <= 1.5 * Smtplib);
  const double Send = Median(Sends);
  std::printf("%-44s %9.2f ms  reference %9.2f ms  ratio %.2f  (no budget: the sender alone)\n",
              "the same send without the dialog", Send, Smtplib, Send / Smtplib);
  std::printf("%-44s %9.2f ms  (no budget: a new thread each)\n", "the same send on a thread of its own",
              Median(ThreadSends));
  std::printf("%-44s %9.2f ms  (no budget: a waiting thread)\n", "the same send on the dialogs' threads",
              Median(WaitingSends));
  std::printf("%-44s %9.2f ms  (no budget: the box's Show event)\n", "the e-mail Test, press to box shown",
              Median(TestsShown));
  std::printf("%-44s %9.2f ms  (no budget: a thread and the GUI queue)\n", "the worker's hand-back alone",
              Median(HandBacks));
  std::printf("%-44s %9.2f ms  (no budget: made and shown)\n", "the report box alone", Median(BoxShows));
  App.removeEventFilter(&Closer);
  EmailSender().Shutdown();
  SetGuiDispatcher(nullptr);
  FreeDatabase();
  return 0;
}
