// nginx as a test peer: every file it writes kept inside the test's folder
// D, and the command line that runs it in the foreground as one process.
#pragma once

#include <string>
#include <vector>

namespace Meterix::Testing {

// The http block's temporary paths, one line each, under D.
inline std::string NginxTempPaths(const std::string& D) {
  return "  client_body_temp_path " + D + "/client_body;\n"
         "  proxy_temp_path " + D + "/proxy;\n"
         "  fastcgi_temp_path " + D + "/fastcgi;\n"
         "  uwsgi_temp_path " + D + "/uwsgi;\n"
         "  scgi_temp_path " + D + "/scgi;\n";
}

// nginx on D/nginx.conf, its early messages in D/early.log.
inline std::vector<std::string> NginxArgs(const std::string& D) {
  return {"/usr/sbin/nginx", "-e", D + "/early.log", "-p", D, "-c", D + "/nginx.conf", "-g",
          "daemon off; master_process off;"};
}

}  // namespace Meterix::Testing
