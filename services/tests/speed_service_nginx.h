// nginx on loopback as the speed-test service of the tests: the meta answer
// under several bases, downloads of any size from sparse files, uploads
// that nginx reads and discards, and an access log of what each request
// moved and how long it took.  Bases:
//   /svc/     meta, __up, __down unshaped
//   /r20/     the same, downloads paced at 20 MB/s, uploads read by the
//             sink at that pace
//   /r1/, /r80/  the same at 1 and 80 MB/s
//   /nocolo/  a meta answer without "colo" (the lookup fails)
//   /r2/      downloads paced at 2 MB/s, uploads read as they come (a
//             shaped link sets their pace)
//   /t20/     downloads paced at 20 MB/s, uploads read as they come
//   /l4/      downloads paced at 4 MiB/s through one 32 KiB output buffer,
//             uploads read as they come, a meta answer naming the client's
//             own address
// It listens on Address (loopback unless set before Start) over http, and
// over https with the test PKI's Leaf on TlsPort.  Ports set before Start
// are kept, so Stop and Start bring the same service back.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "services/speed_meter.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tls_test_server.h"

namespace Meterix::Testing {

struct TAccessLine {
  std::string Method;
  std::string Path;
  int Status = 0;
  uint64_t BodyBytesSent = 0;
  uint64_t RequestLength = 0;
  double RequestTime = 0;
};

class TSpeedServiceNginx {
 public:
  static constexpr const char* Meta =
      R"({"clientIp":"192.0.2.7","asOrganization":"Example Net","colo":{"iata":"AMS","city":"Amsterdam","cca2":"NL"}})";

  bool Start() {
    if (Sink.Running()) return Peer.Start(FNginx);
    TPeerOptions S;
    S.Args = {"/usr/bin/python3", "-u", std::string(METERIX_SOURCE_DIR) + "/services/tests/upload_sink.py", "0"};
    S.ReadyPattern = R"(READY (\d+))";
    if (!Sink.Start(S)) return false;
    const std::string SinkPort = Sink.ReadyGroups()[1];
    if (!Port) Port = FreeLoopbackPort(Address);
    if (!TlsPort) TlsPort = FreeLoopbackPort(Address);
    const std::string D = Folder.Path();
    chmod(D.c_str(), 0755);
    mkdir((D + "/down").c_str(), 0755);
    for (uint64_t N = 2097152; N <= 268435456; N *= 2) Sparse(D + "/down/" + std::to_string(N), N);
    Sparse(D + "/down/524288000", 524288000);
    auto Base = [&](const std::string& Name, const std::string& Pace, const std::string& MetaAnswer = Meta) {
      return "    location = /" + Name + "/meta { default_type application/json; return 200 '" + MetaAnswer + "'; }\n"
             "    location = /" + Name + "/__up { client_max_body_size 0; proxy_request_buffering off; "
             "proxy_http_version 1.1; proxy_set_header Connection ''; proxy_pass http://sink; }\n"
             "    location = /" + Name + "/__down { if ($arg_bytes !~ \"^[1-9][0-9]{0,9}$\") { return 400; } "
             "rewrite ^ /f-" + Name + "/$arg_bytes last; }\n"
             "    location /f-" + Name + "/ { internal; alias " + D + "/down/; " + Pace + "}\n";
    };
    const std::string Buffer = (SendBuffer.empty() ? "" : " sndbuf=" + SendBuffer) +
                               (ReceiveBuffer.empty() ? "" : " rcvbuf=" + ReceiveBuffer);
    const std::string Config =
        "error_log " + D + "/error.log info;\n"
        "pid " + D + "/nginx.pid;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  log_format speed '$request_method $request_uri $status $body_bytes_sent $request_length $request_time';\n"
        "  access_log " + D + "/access.log speed;\n"
        "  client_body_temp_path " + D + "/client_body;\n"
        "  proxy_temp_path " + D + "/proxy;\n"
        "  fastcgi_temp_path " + D + "/fastcgi;\n"
        "  uwsgi_temp_path " + D + "/uwsgi;\n"
        "  scgi_temp_path " + D + "/scgi;\n"
        "  default_type application/octet-stream;\n"
        "  sendfile on;\n"
        "  upstream sink { server 127.0.0.1:" + SinkPort + "; keepalive 4; }\n"
        "  server {\n"
        "    listen " + Address + ":" + std::to_string(Port) + Buffer + ";\n"
        "    listen " + Address + ":" + std::to_string(TlsPort) + " ssl" + Buffer + ";\n"
        "    ssl_certificate " + TestPkiFile(Leaf + "-chain.pem") + ";\n"
        "    ssl_certificate_key " + TestPkiFile(Leaf + ".key") + ";\n" +
        Base("svc", "") + Base("r20", "limit_rate 20000000; sendfile_max_chunk 2000000; ") +
        Base("r1", "limit_rate 1000000; sendfile_max_chunk 50000; ") +
        Base("r80", "limit_rate 80000000; sendfile_max_chunk 800000; ") +
        // The rates of t20 are held against nginx's own figure for a pass,
        // within 0.7 %.  On a busy machine the client reads behind nginx,
        // and what nginx has written but the client not yet read at the
        // client's last sample counts in nginx's figure only; bursts of
        // 200 kB rather than 2 MB keep less of it in flight.
        Base("t20", "limit_rate 20000000; sendfile_max_chunk 200000; ") +
        Base("r2", "limit_rate 2000000; sendfile_max_chunk 200000; ") +
        Base("l4", "limit_rate 4m; output_buffers 1 32k; ",
             R"({"clientIp":"$remote_addr","asOrganization":"Example Net","colo":{"iata":"AMS","city":"Amsterdam","cca2":"NL"}})") +
        "    location = /nocolo/meta { return 200 '{\"clientIp\":\"192.0.2.7\"}'; }\n"
        "  }\n"
        "}\n";
    WriteFile(D + "/nginx.conf", Config);
    TPeerOptions O;
    O.Args = {"/usr/sbin/nginx", "-e", D + "/early.log", "-p", D, "-c", D + "/nginx.conf", "-g",
              "daemon off; master_process off;"};
    O.ReadyHost = Address;
    O.ReadyPort = Port;
    O.AlsoReady = {{Address, TlsPort}};
    FNginx = O;
    return Peer.Start(O);
  }
  // nginx ends; the sink and the files stay for the next Start.
  void Stop() { Peer.Stop(); }

  std::string Url(const std::string& Base) const {
    return "http://" + Address + ":" + std::to_string(Port) + "/" + Base + "/";
  }
  std::string HttpsUrl(const std::string& Base) const {
    return "https://" + Address + ":" + std::to_string(TlsPort) + "/" + Base + "/";
  }

  std::vector<TAccessLine> Logged() const {
    std::vector<TAccessLine> Out;
    std::istringstream In(ReadFile(Folder.Path() + "/access.log"));
    for (std::string L; std::getline(In, L);) {
      std::istringstream F(L);
      TAccessLine A;
      F >> A.Method >> A.Path >> A.Status >> A.BodyBytesSent >> A.RequestLength >> A.RequestTime;
      Out.push_back(A);
    }
    return Out;
  }
  // The log with every request answered so far: nginx writes a line when
  // it has sent the answer, so a request made now is logged after them.
  std::vector<TAccessLine> Log() {
    const std::string Marker = "/svc/meta?barrier=" + std::to_string(++FBarriers);
    TSpeedMeter Meter;
    std::string Body;
    if (!Meter.Get(Url("svc") + "meta?barrier=" + std::to_string(FBarriers), Body)) return {};
    for (int I = 0; I < 3000; ++I) {
      auto L = Logged();
      for (const auto& A : L)
        if (A.Path == Marker) return L;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Logged();
  }

  // What the sink got per upload, in order: its bytes, and the rate of
  // those after the first read over the kernel's receive stamps of the
  // first and last reads (upload_sink.py says why).
  struct TUpload {
    uint64_t Bytes = 0;
    double Seconds = 0, Rate = 0;
  };
  std::vector<TUpload> Uploads() const {
    std::vector<TUpload> Out;
    std::istringstream In(Sink.Log());
    for (std::string W; In >> W;)
      if (W == "UP") {
        TUpload U;
        In >> U.Bytes >> U.Seconds >> U.Rate;
        Out.push_back(U);
      }
    return Out;
  }

  std::string Address = "127.0.0.1";
  // nginx's send buffer per connection ("64k"), set before Start; empty:
  // the system's own, which grows to megabytes.
  std::string SendBuffer;
  // nginx's receive buffer per connection, the same way.
  std::string ReceiveBuffer;
  // The test PKI's certificate and key of the https listener.
  std::string Leaf = "rsa2048";
  uint16_t Port = 0;
  uint16_t TlsPort = 0;

 private:
  static void Sparse(const std::string& Path, uint64_t Size) {
    WriteFile(Path, "");
    if (truncate(Path.c_str(), off_t(Size)) != 0) throw std::runtime_error("truncate " + Path);
  }
  TTempDataFolder Folder;
  TPeerProcess Sink, Peer;
  TPeerOptions FNginx;
  int FBarriers = 0;
};

}  // namespace Meterix::Testing
