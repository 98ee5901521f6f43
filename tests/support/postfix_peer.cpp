/*
 * Builds a complete Postfix setup in a scratch folder, runs it and reads back the mail it
 * delivered. Start makes the folder, writes main.cf and master.cf around a port picked beforehand,
 * runs the start command and polls the port until it accepts. Mail for example.org lands below
 * mail/box, which Delivered polls. FFolder and FRunning record how far Start came, so the
 * destructor undoes just that much, even after a failed start.
 */
#include "tests/support/postfix_peer.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/peer_process.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tls_test_server.h"

namespace Meterix::Testing {

// The checks run from the cheapest up and the first failure is reported. Start calls this too, so
// its own getpwnam lookup relies on the account found here.
std::string TPostfixPeer::WhyUnavailable() {
  if (geteuid() != 0) return "postfix needs root";
  if (access("/usr/sbin/postfix", X_OK) != 0) return "postfix is not installed (scripts/install-deps)";
  if (getpwnam("postfix") == nullptr) return "the postfix user does not exist";
  return {};
}

std::string TPostfixPeer::Start(const std::string& TlsLeaf) {
  if (const std::string Why = WhyUnavailable(); !Why.empty()) return Why;
  const char* Tmp = getenv("TMPDIR");
  std::string Pattern = std::string(Tmp && *Tmp ? Tmp : "/tmp") + "/meterix-postfix-XXXXXX";
  // mkdtemp replaces the X's inside Pattern itself. FFolder is set only once it succeeds, so the
  // destructor has nothing to remove after a failure here.
  if (!mkdtemp(Pattern.data())) return "mkdtemp failed";
  FFolder = Pattern;
  // The postfix user's daemons must reach their data and mail folders.
  chmod(FFolder.c_str(), 0755);
  const passwd* Owner = getpwnam("postfix");
  const std::string D = FFolder;
  std::filesystem::create_directories(D + "/queue");
  std::filesystem::create_directories(D + "/data");
  std::filesystem::create_directories(D + "/mail");
  // Postfix's unprivileged daemons keep their state in data, and delivery writes to mail under
  // this same uid and gid (see virtual_uid_maps below). The queue folder stays owned by root.
  if (chown((D + "/data").c_str(), Owner->pw_uid, Owner->pw_gid) != 0 ||
      chown((D + "/mail").c_str(), Owner->pw_uid, Owner->pw_gid) != 0)
    return "chown failed";
  FPort = FreeLoopbackPort();
  const std::string Uid = std::to_string(Owner->pw_uid), Gid = std::to_string(Owner->pw_gid);
  std::string Tls;
  if (!TlsLeaf.empty()) {
    // Copies, so that the smtpd processes find them however the build
    // tree's folders are protected.
    std::filesystem::copy_file(TestPkiFile(TlsLeaf + "-chain.pem"), D + "/tls-chain.pem");
    std::filesystem::copy_file(TestPkiFile(TlsLeaf + ".key"), D + "/tls.key");
    chmod((D + "/tls-chain.pem").c_str(), 0644);
    chmod((D + "/tls.key").c_str(), 0600);
    // Postfix wants the private key ahead of the certificates that belong to it, hence this order
    // of the two files.
    Tls = "smtpd_tls_chain_files = " + D + "/tls.key, " + D + "/tls-chain.pem\n"
          "smtpd_tls_security_level = encrypt\n"
          "smtpd_tls_loglevel = 1\n";
  }
  // With mydestination empty, example.org is handled as a virtual mailbox domain. The static map
  // gives each recipient the same mailbox, box/, whose trailing slash selects Maildir format;
  // joined to virtual_mailbox_base it is the folder Delivered reads. virtual_minimum_uid is
  // lowered because the postfix account's uid may lie below the default minimum. maillog_file is
  // accepted only beneath one of maillog_file_prefixes, so both name the scratch folder.
  WriteFile(D + "/main.cf",
            "compatibility_level = 3.6\n"
            "queue_directory = " + D + "/queue\n"
            "data_directory = " + D + "/data\n"
            "command_directory = /usr/sbin\n"
            "daemon_directory = /usr/lib/postfix/sbin\n"
            "meta_directory = /etc/postfix\n"
            "shlib_directory = /usr/lib/postfix\n"
            "mail_owner = postfix\n"
            "setgid_group = postdrop\n"
            "myhostname = mail.test\n"
            "mydomain = test\n"
            "myorigin = test\n"
            "mydestination =\n"
            "inet_interfaces = 127.0.0.1\n"
            "inet_protocols = ipv4\n"
            "maillog_file_prefixes = " + D + "\n"
            "maillog_file = " + D + "/maillog\n"
            "virtual_mailbox_domains = example.org\n"
            "virtual_mailbox_base = " + D + "/mail\n"
            "virtual_mailbox_maps = static:box/\n"
            "virtual_uid_maps = static:" + Uid + "\n"
            "virtual_gid_maps = static:" + Gid + "\n"
            "virtual_minimum_uid = 1\n"
            "mynetworks = 127.0.0.0/8\n"
            "smtpd_relay_restrictions = permit_mynetworks, reject_unauth_destination\n"
            "alias_maps =\n"
            "alias_database =\n"
            "local_recipient_maps =\n"
            "biff = no\n"
            "smtputf8_enable = no\n" + Tls);
  // The fifth column turns chroot off, so the daemons can use the absolute scratch paths from
  // main.cf. virtual has "n" in the unprivileged column because it must start as root to deliver
  // under the mapped uid. postlog is the service that writes maillog_file.
  WriteFile(D + "/master.cf",
            "127.0.0.1:" + std::to_string(FPort) + " inet n - n - - smtpd\n"
            "pickup    unix  n - n 60 1 pickup\n"
            "cleanup   unix  n - n - 0 cleanup\n"
            "qmgr      unix  n - n 300 1 qmgr\n"
            "rewrite   unix  - - n - - trivial-rewrite\n"
            "bounce    unix  - - n - 0 bounce\n"
            "defer     unix  - - n - 0 bounce\n"
            "trace     unix  - - n - 0 bounce\n"
            "verify    unix  - - n - 1 verify\n"
            "flush     unix  n - n 1000? 0 flush\n"
            "proxymap  unix  - - n - - proxymap\n"
            "smtp      unix  - - n - - smtp\n"
            "showq     unix  n - n - - showq\n"
            "error     unix  - - n - - error\n"
            "retry     unix  - - n - - error\n"
            "discard   unix  - - n - - discard\n"
            "virtual   unix  - n n - - virtual\n"
            "anvil     unix  - - n - 1 anvil\n"
            "scache    unix  - - n - 1 scache\n"
            "postlog   unix-dgram n - n - 1 postlogd\n"
            "tlsmgr    unix  - - n 1000? 1 tlsmgr\n");
  std::string Output;
  if (RunProgram({"/usr/sbin/postfix", "-c", D, "start"}, &Output) != 0) return "postfix start failed: " + Output + Log();
  // Set before the wait, so that an instance which started but never listened is still stopped by
  // the destructor.
  FRunning = true;
  // 300 tries with pauses of 20 ms give smtpd about 6 seconds.
  for (int I = 0; I < 300; ++I) {
    if (Accepts("127.0.0.1", FPort)) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "postfix did not listen in time: " + Log();
}

TPostfixPeer::~TPostfixPeer() {
  // Stopping comes before the removal because the stop command reads its configuration from this
  // folder.
  if (FRunning) RunProgram({"/usr/sbin/postfix", "-c", FFolder, "stop"});
  if (!FFolder.empty()) {
    std::error_code Ec;
    std::filesystem::remove_all(FFolder, Ec);
  }
}

std::string TPostfixPeer::Log() const { return FFolder.empty() ? std::string() : ReadFile(FFolder + "/maillog"); }

// May return more than Count messages, or fewer once the time is up. Only the pauses are counted:
// the default 20000 ms allows 400 of 50 ms each.
std::vector<std::string> TPostfixPeer::Delivered(size_t Count, int TimeoutMs) const {
  const std::string Box = FFolder + "/mail/box/new";
  std::vector<std::string> Names;
  for (int Waited = 0;; Waited += 50) {
    Names.clear();
    std::error_code Ec;
    // The folder does not exist before the first delivery; the error code then leaves the loop
    // empty instead of throwing.
    for (const auto& E : std::filesystem::directory_iterator(Box, Ec)) Names.push_back(E.path().string());
    if (Names.size() >= Count || Waited >= TimeoutMs) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Maildir names start with the delivery time in seconds; the queue of
  // one test is short, so the order of arrival is kept by sorting on it
  // and then on the rest of the name.
  std::sort(Names.begin(), Names.end());
  std::vector<std::string> Out;
  for (const std::string& N : Names) Out.push_back(ReadFile(N));
  return Out;
}

}  // namespace Meterix::Testing
