// TDemoServer: the real executable serving the demonstration data on a
// loopback port: trelvik_demo fills a temporary data folder once (unless
// told otherwise, the demonstration data without the work in progress, so
// that the stock waits to be put away and nothing else is under way), the
// settings are pointed at a free 127.0.0.1 port, and the console server is
// started (and, for the reliability run, killed and started again) on it.
// TApiAnswer and Call give a test the answer of one API request as JSON.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "server/server_config.h"
#include "support/http_test_client.h"
#include "support/temp_dir.h"

namespace trelvik::testing {

// A port the system reports free on the loopback address.
inline int FreeDemoPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

class TDemoServer {
 public:
  // Fills the data folder under `root` with the demonstration data (with
  // trelvik_demo's `demoOptions`) and points the settings at a free loopback
  // port. Throws on failure.
  TDemoServer(const std::string& root, const std::string& demoProgram,
              const std::string& serverProgram,
              const std::vector<std::string>& demoOptions = {"/dane-podstawowe"})
      : program_(serverProgram), env_({"ProgramData=" + root, "NOTIFY_SOCKET="}) {
    folder_ = root + "/Vexo Software/Trelvik";
    TChildProcess demo(demoProgram, demoOptions, env_);
    if (demo.Wait() != 0) throw std::runtime_error("trelvik_demo: " + demo.Output());
    TWmsServerConfig settings = ReadServerConfig(folder_ + "/Trelvik.ini");
    port_ = FreeDemoPort();
    settings.UrlPrefix = "http://127.0.0.1:" + std::to_string(port_) + "/";
    settings.Port = port_;
    settings.Https = false;
    WriteServerConfig(settings, folder_ + "/Trelvik.ini");
  }

  // Starts the console server; false (with its output) when it does not
  // come up.
  bool Start(std::string* output = nullptr) {
    server_ = std::make_unique<TChildProcess>(program_, std::vector<std::string>{"/konsola"}, env_);
    const bool up = server_->WaitForOutput("Naciśnij Enter");
    if (output) *output = server_->Output();
    return up;
  }
  // SIGKILL, then reaps it.
  void Kill() {
    if (!server_) return;
    server_->Signal(SIGKILL);
    server_->Wait();
    server_.reset();
  }
  // Enter, then its exit code.
  int Stop() {
    if (!server_) return -1;
    server_->CloseInput();
    const int code = server_->Wait();
    server_.reset();
    return code;
  }

  int Port() const { return port_; }
  std::string Database() const { return folder_ + "/Trelvik.sqlite"; }
  const std::string& Folder() const { return folder_; }

 private:
  std::string program_;
  std::vector<std::string> env_;
  std::string folder_;
  int port_ = 0;
  std::unique_ptr<TChildProcess> server_;
};

struct TApiAnswer {
  int Status = 0;
  std::string Text;
  nlohmann::json Json;  // null when the body is no JSON
  std::string Code() const { return Json.value("blad", nlohmann::json::object()).value("kod", ""); }
  std::string Message() const {
    return Json.value("blad", nlohmann::json::object()).value("komunikat", "");
  }
  const nlohmann::json& Data() const { return Json.at("dane"); }
};

// One API request: the bearer token and the operation id when not empty.
inline TApiAnswer Call(THttpTestClient& client, const std::string& method,
                       const std::string& target, const nlohmann::json& body = nullptr,
                       const std::string& token = "", const std::string& operation = "") {
  std::vector<std::pair<std::string, std::string>> headers;
  if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
  if (!operation.empty()) headers.emplace_back("X-Wms-Operacja", operation);
  if (!body.is_null()) headers.emplace_back("Content-Type", "application/json");
  const TTestAnswer raw = client.Request(method, target, body.is_null() ? "" : body.dump(), headers);
  TApiAnswer answer;
  answer.Status = raw.Status;
  answer.Text = raw.Body;
  answer.Json = nlohmann::json::parse(raw.Body, nullptr, false);
  if (answer.Json.is_discarded()) answer.Json = nullptr;
  return answer;
}

}  // namespace trelvik::testing
