// nginx as the update check's feed in the tests: over https with the test
// PKI (and the same files on a plain-http port), the version files under
// folders of their own, a move and a file over the cap, and an access log
// of "port method uri status" per request.  Feeds:
//   /same/   the running version and a line break
//   /new/    99.0        /old/  0.1
//   /big/    one byte over the cap      /garbage/  markup with a control byte
//   /empty/  a line break only          /moved/    302 to /new/
#pragma once

#include <sys/stat.h>

#include <string>

#include "core/system/version.h"
#include "services/online_update.h"
#include "tests/support/nginx_config.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tls_test_server.h"

namespace Meterix::Testing {

class TUpdateFeedNginx {
 public:
  bool Start() {
    const std::string D = Site.Path();
    const std::string H = D + "/html";
    chmod(D.c_str(), 0755);
    for (const char* F : {"", "/same", "/new", "/old", "/big", "/garbage", "/empty"})
      if (mkdir((H + F).c_str(), 0755) != 0) return false;
    WriteFile(H + "/same/version.txt", std::string(VersionText) + "\r\n");
    WriteFile(H + "/new/version.txt", "99.0\n");
    WriteFile(H + "/old/version.txt", "0.1\n");
    WriteFile(H + "/big/version.txt", std::string(MaxVersionFileSize + 1, '9'));
    WriteFile(H + "/garbage/version.txt", "<html>\x01</html>");
    WriteFile(H + "/empty/version.txt", "\n");
    Port = FreeLoopbackPort();
    PlainPort = FreeLoopbackPort();
    const std::string Config =
        "error_log " + D + "/error.log info;\n"
        "pid " + D + "/nginx.pid;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  log_format feed '$server_port $request_method $request_uri $status';\n"
        "  access_log " + D + "/access.log feed;\n"
        + NginxTempPaths(D) +
        "  default_type text/plain;\n"
        "  server {\n"
        "    listen 127.0.0.1:" + std::to_string(Port) + " ssl;\n"
        "    listen 127.0.0.1:" + std::to_string(PlainPort) + ";\n"
        "    ssl_certificate " + TestPkiFile("rsa2048-chain.pem") + ";\n"
        "    ssl_certificate_key " + TestPkiFile("rsa2048.key") + ";\n"
        "    root " + H + ";\n"
        "    location = /moved/version.txt { return 302 /new/version.txt; }\n"
        "  }\n"
        "}\n";
    WriteFile(D + "/nginx.conf", Config);
    TPeerOptions O;
    O.Args = NginxArgs(D);
    O.ReadyPort = Port;
    return Nginx.Start(O);
  }

  std::string Https(const std::string& Path) const { return "https://127.0.0.1:" + std::to_string(Port) + Path; }
  std::string Http(const std::string& Path) const { return "http://127.0.0.1:" + std::to_string(PlainPort) + Path; }
  std::string Logged() const {
    const std::string F = Site.File("access.log");
    return FileExists(F) ? ReadFile(F) : "";
  }

  TTempDataFolder Site;
  TPeerProcess Nginx;
  uint16_t Port = 0, PlainPort = 0;
};

}  // namespace Meterix::Testing
