/*
 * Drives the console run, the service run and the command line of the service host against fakes,
 * so no real server, systemd or system log takes part. The fixture fills a TServerHost with a
 * runtime factory, a pipe for input, a string stream for output and a vector for system log lines.
 * A test prepares the script, the input and the environment first, because a run blocks until
 * something stops it, and then compares the exit code with what was recorded. The recorded events
 * matter most: a start that succeeded must be followed by a stop and a destroy, a start that threw
 * by a destroy alone.
 */
#include "server/service_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "foundation/log.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "server/server_options.h"
#include "server_test_util.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ReadText;
using testing::WriteText;

// What a fake runtime did, in order, and how it behaves.
struct FakeRuntimeScript {
  // Kept here and not in the fake, which is already destroyed when a test looks at the events.
  std::vector<std::string> events;
  // One copy for each call of the factory, so the size also tells how many runtimes were made.
  std::vector<TWmsServerConfig> configs;
  std::string failWith;         // Start raises EWmsServerError with this text
  bool failOther = false;       // Start raises a std::runtime_error instead
  int signalOnStart = 0;        // Start raises this signal in the process
  bool waitsForLock = false;    // then Start waits as for another program's
                                // write lock, asking whether to stop
};

// Plays the script and records each call in it. The script must outlive the runtime, since even
// the destructor writes to it.
class FakeRuntime : public IWmsServerRuntime {
 public:
  explicit FakeRuntime(FakeRuntimeScript& script) : script_(script) {}
  ~FakeRuntime() override { script_.events.push_back("destroy"); }
  void Start() override {
    // Recorded before any failure, so a failed start still shows as "start" and then "destroy".
    script_.events.push_back("start");
    if (script_.failOther) throw std::runtime_error("awaria");
    if (!script_.failWith.empty()) throw EWmsServerError(script_.failWith);
    // The run must have taken over the signal before it calls Start: with the default action
    // SIGTERM or SIGINT would end the whole test process here.
    if (script_.signalOnStart != 0) ::raise(script_.signalOnStart);
    if (!script_.waitsForLock) return;
    // A bounded wait: 100 questions of 20 ms each come to about 2 s if every one waits its full
    // time. A stop that goes unnoticed therefore fails the test instead of hanging it.
    for (int tries = 0; tries < 100; ++tries) {
      if (asked_ && asked_(std::chrono::milliseconds(20))) {
        script_.events.push_back("stopped while waiting");
        // A type of its own, because the run must tell a stop that was asked for (exit code 0)
        // from a failed start (exit code 1).
        throw EWmsServerStopped("Zatrzymano przed uruchomieniem.");
      }
    }
    // Start then returns as if it had succeeded, and this extra event makes the expected list
    // fail.
    script_.events.push_back("still waiting");
  }
  void Stop() override { script_.events.push_back("stop"); }
  // Has to be called before Start, which is where the function is used.
  void SetStopAsked(std::function<bool(std::chrono::milliseconds)> asked) override {
    asked_ = std::move(asked);
  }

 private:
  FakeRuntimeScript& script_;
  std::function<bool(std::chrono::milliseconds)> asked_;
};

// A datagram socket standing in for systemd's notification socket.
class NotifySocket {
 public:
  // Takes a path or a name beginning with '@', the two forms that NOTIFY_SOCKET may have. The
  // socket is bound here, so create it before the run that sends to it.
  explicit NotifySocket(const std::string& name) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    // On Linux a zero first byte marks an abstract address, which has no file; '@' is only its
    // written form.
    if (name.front() == '@') address.sun_path[0] = '\0';
    // Counts the bytes of the name without a terminator. In an abstract address every counted byte
    // belongs to the name, so one more zero would make it a different address.
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0) << std::strerror(errno);
  }
  ~NotifySocket() { ::close(fd_); }
  // Every datagram waiting, in order.
  std::vector<std::string> Received() {
    std::vector<std::string> messages;
    char buffer[4096];
    // MSG_DONTWAIT makes recv return -1 once the queue is empty, which ends the loop. Each recv
    // takes one whole datagram, so the message boundaries survive in the result. Call it after the
    // run has returned, as it does not wait for late messages.
    for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;) {
      messages.emplace_back(buffer, static_cast<size_t>(n));
    }
    return messages;
  }

 private:
  int fd_ = -1;
};

class ServiceHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("ProgramData", dir_.File("pd"));
    env_.Set("COMPUTERNAME", "magazyn");
    // Otherwise a test run started under systemd would send its messages to the real service
    // manager.
    env_.Unset("NOTIFY_SOCKET");
    ASSERT_EQ(::pipe(input_), 0);
    // The settings are noted before the runtime exists, so they can be checked even when Start
    // fails. The lambdas here hold the fixture itself.
    host_.RuntimeFactory = [this](const TWmsServerConfig& settings) {
      script_.configs.push_back(settings);
      return std::make_unique<FakeRuntime>(script_);
    };
    host_.InputFd = input_[0];
    host_.Out = &out_;
    host_.SystemLog = [this](const std::string& text) { systemLog_.push_back(text); };
    // Fixed addresses keep the printed list the same on every machine.
    host_.NetworkAddresses = [] { return std::vector<std::string>{"192.168.1.20", "10.0.0.7"}; };
    host_.Tools.UnitFolder = dir_.File("units");
    SetLogFolder(DataDir());
  }
  void TearDown() override {
    ::close(input_[0]);
    // CloseInput may have closed this end already and left -1; closing the old number again could
    // hit an unrelated descriptor.
    if (input_[1] >= 0) ::close(input_[1]);
    SetLogFolder("");
  }

  // The text waits in the pipe's buffer, so it can be typed before the run that reads it begins.
  void Type(const std::string& text) {
    ASSERT_EQ(::write(input_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // With the only write end closed, the reader gets the bytes still in the pipe and then the end
  // of input.
  void CloseInput() {
    ::close(input_[1]);
    input_[1] = -1;
  }
  std::string DataDir() const { return dir_.File("pd/Vexo Software/Trelvik"); }
  std::string SettingsPath() const { return DataDir() + "/Trelvik.ini"; }
  std::vector<std::string> OutLines() const { return SplitLines(out_.str()); }

  testing::TempDir dir_;
  testing::ScopedEnv env_;
  FakeRuntimeScript script_;
  TServerHost host_;
  std::ostringstream out_;
  std::vector<std::string> systemLog_;
  int input_[2] = {-1, -1};
};

// The Enter is in the pipe before the run begins, yet the start and its messages still come first.
// The default settings give https on port 8443, and the list puts the loopback address before the
// two from the fixture.
TEST_F(ServiceHostTest, ConsoleRunsUntilEnter) {
  Type("\n");
  TWmsServerConfig settings;
  EXPECT_EQ(ConsoleRun(settings, host_), 0);
  EXPECT_THAT(OutLines(),
              ElementsAre("Vexo WMS - serwer terminali działa: https://+:8443/ (adres dla terminali "
                          "https://magazyn:8443/).",
                          "Adresy tego komputera: https://127.0.0.1:8443/, https://192.168.1.20:8443/, "
                          "https://10.0.0.7:8443/",
                          "Naciśnij Enter, aby zatrzymać serwer.",
                          "Serwer WMS zatrzymany."));
  EXPECT_THAT(script_.events, ElementsAre("start", "stop", "destroy"));
}

// Every way the console run stops ends with the same last line, once the
// runtime has stopped.
TEST_F(ServiceHostTest, ConsoleStopsAtTheEndOfInput) {
  // There is no newline, so only the end of input can stop this run.
  Type("pierwsza linia bez końca");
  CloseInput();
  EXPECT_EQ(ConsoleRun(TWmsServerConfig(), host_), 0);
  EXPECT_THAT(script_.events, ElementsAre("start", "stop", "destroy"));
  EXPECT_EQ(OutLines().back(), "Serwer WMS zatrzymany.");
}

TEST_F(ServiceHostTest, ConsoleStopsOnSigtermAndSigint) {
  for (int signal : {SIGTERM, SIGINT}) {
    script_.events.clear();
    // Without this the last line of the first pass would satisfy the check in the second.
    out_.str("");
    script_.signalOnStart = signal;
    EXPECT_EQ(ConsoleRun(TWmsServerConfig(), host_), 0);
    EXPECT_THAT(script_.events, ElementsAre("start", "stop", "destroy")) << signal;
    EXPECT_EQ(OutLines().back(), "Serwer WMS zatrzymany.") << signal;
  }
}

// A start waiting for the write lock another program holds ends at a stop
// signal, in the console and as a service: not a failure, nothing running.
TEST_F(ServiceHostTest, AStartWaitingForTheLockEndsAtAStopSignal) {
  script_.waitsForLock = true;
  for (int signal : {SIGTERM, SIGINT}) {
    script_.events.clear();
    out_.str("");
    script_.signalOnStart = signal;
    EXPECT_EQ(ConsoleRun(TWmsServerConfig(), host_), 0);
    // No "stop" here: Start threw, so there is no running server to stop.
    EXPECT_THAT(script_.events, ElementsAre("start", "stopped while waiting", "destroy")) << signal;
    // The whole output is compared, which shows that no address or prompt was printed before the
    // stop.
    EXPECT_EQ(out_.str(), "Serwer WMS zatrzymany.\n") << signal;
  }
  script_.events.clear();
  script_.signalOnStart = SIGTERM;
  NotifySocket notify(dir_.File("notify"));
  env_.Set("NOTIFY_SOCKET", dir_.File("notify"));
  EXPECT_EQ(ServiceRun(host_), 0);
  EXPECT_THAT(script_.events, ElementsAre("start", "stopped while waiting", "destroy"));
  // No READY=1 may come before it, because the start never finished.
  EXPECT_THAT(notify.Received(), ElementsAre("STOPPING=1"));
  EXPECT_TRUE(systemLog_.empty());
}

// The addresses a browser opens: only for a server listening on every
// address of the machine.
TEST(LocalAddressesTest, FollowTheRegistrationPrefix) {
  struct Case {
    const char* prefix;
    bool https;
    int port;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> network = {"192.168.1.20"};
  const std::vector<Case> cases = {
      {"", false, 8080, {"http://127.0.0.1:8080/", "http://192.168.1.20:8080/"}},
      {"", true, 8443, {"https://127.0.0.1:8443/", "https://192.168.1.20:8443/"}},
      {"http://*:9000/wms/", true, 8443, {"http://127.0.0.1:9000/wms/", "http://192.168.1.20:9000/wms/"}},
      {"http://127.0.0.1:9000/", false, 9000, {}},
      {"http://+:0/", false, 0, {}},
      {"ftp://+:21/", false, 21, {}},
  };
  for (const Case& c : cases) {
    TWmsServerConfig settings;
    settings.UrlPrefix = c.prefix;
    settings.Https = c.https;
    settings.Port = c.port;
    EXPECT_EQ(LocalAddresses(settings, network), c.expected) << c.prefix << " " << c.port;
  }
  TWmsServerConfig plain;
  EXPECT_THAT(LocalAddresses(plain, {}), ElementsAre("https://127.0.0.1:8443/"));
}

TEST_F(ServiceHostTest, ConsoleStartFailureIsPrintedWithExitCodeOne) {
  script_.failWith = "Port serwera musi być liczbą 1-65535.";
  EXPECT_EQ(ConsoleRun(TWmsServerConfig(), host_), 1);
  EXPECT_EQ(out_.str(), "Serwer WMS nie uruchomił się: Port serwera musi być liczbą 1-65535.\n");
  EXPECT_THAT(script_.events, ElementsAre("start", "destroy"));
}

// The console turns only the server's own errors into an exit code; the service run below catches
// this same exception.
TEST_F(ServiceHostTest, ConsoleLetsOtherExceptionsEscapeAfterFreeingTheRuntime) {
  script_.failOther = true;
  EXPECT_THROW(ConsoleRun(TWmsServerConfig(), host_), std::runtime_error);
  EXPECT_THAT(script_.events, ElementsAre("start", "destroy"));
}

TEST_F(ServiceHostTest, ServiceRunsWithTheSettingsFileUntilSigterm) {
  WriteText(SettingsPath(), "[Serwer]\nPort=9000\nHttps=0\n");
  NotifySocket notify(dir_.File("notify"));
  env_.Set("NOTIFY_SOCKET", dir_.File("notify"));
  // The signal arrives while Start is still running, so it must be remembered: READY=1 is sent
  // first, then STOPPING=1.
  script_.signalOnStart = SIGTERM;
  EXPECT_EQ(ServiceRun(host_), 0);
  EXPECT_THAT(script_.events, ElementsAre("start", "stop", "destroy"));
  ASSERT_EQ(script_.configs.size(), 1u);
  EXPECT_EQ(script_.configs[0].Port, 9000);
  EXPECT_FALSE(script_.configs[0].Https);
  EXPECT_THAT(notify.Received(),
              ElementsAre("READY=1\nSTATUS=Vexo WMS - serwer terminali działa: http://+:9000/",
                          "STOPPING=1"));
  EXPECT_TRUE(systemLog_.empty());
}

TEST_F(ServiceHostTest, ServiceStartFailureGoesToTheLogTheSystemLogAndSystemd) {
  // The process id keeps test processes running side by side from binding the same abstract name.
  NotifySocket notify("@trelvik-test-" + std::to_string(::getpid()));
  env_.Set("NOTIFY_SOCKET", "@trelvik-test-" + std::to_string(::getpid()));
  script_.failWith = "Brak połączenia z bazą danych.";
  EXPECT_EQ(ServiceRun(host_), 1);
  EXPECT_THAT(script_.events, ElementsAre("start", "destroy"));
  EXPECT_THAT(systemLog_, ElementsAre("Serwer WMS nie uruchomił się: Brak połączenia z bazą danych."));
  EXPECT_THAT(ReadText(LogFileName()),
              HasSubstr("[BŁĄD] Usługa serwera WMS nie uruchomiła się: Brak połączenia z bazą danych.\r\n"));
  EXPECT_THAT(notify.Received(),
              ElementsAre("STATUS=Serwer WMS nie uruchomił się: Brak połączenia z bazą danych."));
  EXPECT_EQ(out_.str(), "");
}

TEST_F(ServiceHostTest, ServiceTreatsAnyStartExceptionAsAFailedStart) {
  script_.failOther = true;
  EXPECT_EQ(ServiceRun(host_), 1);
  EXPECT_THAT(systemLog_, ElementsAre("Serwer WMS nie uruchomił się: awaria"));
}

TEST_F(ServiceHostTest, CommandLineHelpAndErrors) {
  // Help wins over the unknown option after it, so the result is 0 and not 2.
  EXPECT_EQ(CommandLineRun({"-h", "/zle"}, host_), 0);
  // The expected text is joined again with "\n", whatever line ends HelpText uses.
  EXPECT_EQ(out_.str(), JoinStrings(SplitLines(HelpText(SettingsPath(), DataDir())), "\n") + "\n");
  out_.str("");
  EXPECT_EQ(CommandLineRun({"/konsola", "/port=abc"}, host_), 2);
  EXPECT_EQ(out_.str(), "Nieprawidłowy port: abc.\n");
  EXPECT_TRUE(script_.events.empty());
}

// The options are laid over the file: /http changes Https alone, while port 9000 and the https
// public address stay as the file has them.
TEST_F(ServiceHostTest, CommandLineConsoleUsesTheFileThenTheOptions) {
  WriteText(SettingsPath(), "[Serwer]\nPort=9000\nAdres=https://wms/\n");
  Type("\n");
  EXPECT_EQ(CommandLineRun({"/konsola", "/http"}, host_), 0);
  ASSERT_EQ(script_.configs.size(), 1u);
  EXPECT_EQ(script_.configs[0].Port, 9000);
  EXPECT_FALSE(script_.configs[0].Https);
  EXPECT_EQ(script_.configs[0].PublicAddress, "https://wms/");
  EXPECT_EQ(LogFolder(), DataDir());
}

TEST_F(ServiceHostTest, CommandLineConsoleStartFailureExitsWithOne) {
  script_.failWith = "Nie można połączyć się z bazą danych.";
  EXPECT_EQ(CommandLineRun({"-konsola"}, host_), 1);
  EXPECT_EQ(out_.str(), "Serwer WMS nie uruchomił się: Nie można połączyć się z bazą danych.\n");
}

// kServiceMode only tells the caller to go on with ServiceRun; nothing is started or printed here,
// not even for port 70000.
TEST_F(ServiceHostTest, OptionsAloneAskForTheServiceRun) {
  EXPECT_EQ(CommandLineRun({}, host_), kServiceMode);
  EXPECT_EQ(CommandLineRun({"/http", "/port=70000"}, host_), kServiceMode);
  EXPECT_TRUE(script_.events.empty());
  EXPECT_EQ(out_.str(), "");
}

TEST_F(ServiceHostTest, CommandLineInstallAndUninstallPrintTheirMessage) {
  std::filesystem::create_directories(dir_.File("units"));
  host_.Tools.Systemctl = dir_.File("bin/systemctl");
  // Exit code 3 from is-active means not running, so the installation goes on to start the
  // service.
  testing::WriteScript(host_.Tools.Systemctl, "[ \"$1\" = is-active ] && exit 3\nexit 0\n");
  // No real account or owner is made.
  host_.Tools.Useradd = host_.Tools.Chown = dir_.File("bin/true");
  testing::WriteScript(host_.Tools.Useradd, "exit 0\n");
  EXPECT_EQ(CommandLineRun({"/instaluj", "/http", "/port=8080"}, host_), 0);
  EXPECT_EQ(out_.str(), "Zainstalowano usługę VexoTrelvik (Vexo WMS - serwer terminali). Ustawienia: " +
                            SettingsPath() + ". Adres dla terminali: http://magazyn:8080/.\n");
  EXPECT_EQ(ReadServerConfig(SettingsPath()).Port, 8080);
  out_.str("");
  EXPECT_EQ(CommandLineRun({"/odinstaluj"}, host_), 0);
  EXPECT_EQ(out_.str(), "Usunięto usługę VexoTrelvik (ustawienia zostają w " + SettingsPath() + ").\n");
  out_.str("");
  host_.Tools.Systemctl.clear();
  EXPECT_EQ(CommandLineRun({"/odinstaluj"}, host_), 1);
  EXPECT_THAT(out_.str(), HasSubstr("Nie można otworzyć menedżera usług"));
}

// The namespace is dropped both for the program's own classes and for those of std.
TEST(ExceptionLine, ClassNameWithoutNamespaceAndMessage) {
  EXPECT_EQ(ExceptionLine(EFileError("Nie można zapisać.")), "EFileError: Nie można zapisać.");
  EXPECT_EQ(ExceptionLine(std::runtime_error("x")), "runtime_error: x");
}

}  // namespace
}  // namespace trelvik
