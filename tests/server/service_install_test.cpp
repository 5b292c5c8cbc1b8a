/*
 * Checks the commands, the unit file and the messages with which the service is installed and
 * removed. The commands are compared as text and also run through a shell against fake tools,
 * which append their arguments to one shared log, so a test can check the order of calls across
 * all of them. The fixture begins with systemctl, useradd and chown that succeed and with no
 * firewall tool; a test replaces or adds fakes before it calls the code. Settings, unit file and
 * log lie in a temporary folder, and what exists there afterwards shows how far a failed
 * installation got.
 */
#include "server/service_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "platform/text.h"
#include "server/hidden_process.h"
#include "server/server_config.h"
#include "server_test_util.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::ReadText;
using testing::WriteScript;
using testing::WriteText;

// Rules 2 and 4 carry the service's comment, 1 and 3 are foreign and must survive. The numbers are
// positions, so deleting rule 2 first would turn rule 4 into rule 3.
const char kUfwStatus[] =
    "Status: active\n\n"
    "     To                         Action      From\n"
    "     --                         ------      ----\n"
    "[ 1] 22/tcp                     ALLOW IN    Anywhere\n"
    "[ 2] 8443/tcp                   ALLOW IN    Anywhere                   # Vexo WMS - serwer terminali\n"
    "[ 3] 22/tcp (v6)                ALLOW IN    Anywhere (v6)\n"
    "[ 4] 8443/tcp (v6)              ALLOW IN    Anywhere (v6)              # Vexo WMS - serwer terminali\n";

// Handles 7 and 9 carry the service's comment but open different ports, 8443 and 9000, so a
// removal that looked at the port would miss one. The chain itself and the rule for port 22 have
// handles too and must not be picked.
const char kNftChain[] =
    "table inet filter {\n"
    "\tchain input { # handle 1\n"
    "\t\ttype filter hook input priority filter; policy drop;\n"
    "\t\ttcp dport 22 accept # handle 4\n"
    "\t\ttcp dport 8443 accept comment \"Vexo WMS - serwer terminali\" # handle 7\n"
    "\t\ttcp dport 9000 accept comment \"Vexo WMS - serwer terminali\" # handle 9\n"
    "\t}\n}\n";

// Fake systemctl, ufw and nft in a temporary folder that write every call
// into calls.log; the unit folder and ProgramData lie there as well.
class ServiceInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("ProgramData", dir_.File("pd"));
    env_.Set("COMPUTERNAME", "magazyn");
    fs::create_directories(dir_.File("units"));
    tools_.UnitFolder = dir_.File("units");
    // Only written into the unit file as text; no program has to exist there.
    tools_.ExecutablePath = "/opt/vexo/trelvik";
    FakeSystemctl();
    FakeAccountTools();
  }

  // The file appears with the first recorded call, so its absence proves that no fake tool was
  // run.
  std::string Log() const { return dir_.File("calls.log"); }
  // A script line that logs the tool's name and arguments. "$*" joins the arguments with spaces,
  // so the log shows them after the shell has taken its quotes away: --comment "Vexo WMS" is
  // logged as --comment Vexo WMS.
  std::string Record(const std::string& name) const {
    return "echo \"" + name + " $*\" >> '" + Log() + "'\n";
  }

  // The parameters are exit codes. For is-active 3 means not running and 0 running; verbs not
  // named in the script succeed. A later call overwrites the script, so a test can change the
  // behaviour set up by the fixture.
  void FakeSystemctl(int isActive = 3, int start = 0, int enable = 0) {
    tools_.Systemctl = dir_.File("bin/systemctl");
    WriteScript(tools_.Systemctl,
                Record("systemctl") + Format("case \"$1\" in is-active) exit %d;; start) exit %d;; "
                                             "enable) exit %d;; esac\n",
                                             isActive, start, enable));
  }
  // Fake useradd and chown: tests never make real accounts or owners.
  void FakeAccountTools(int useradd = 0) {
    tools_.Useradd = dir_.File("bin/useradd");
    // The call is logged before the exit, so a failing useradd shows up in the log as well.
    WriteScript(tools_.Useradd, Record("useradd") + Format("exit %d\n", useradd));
    tools_.Chown = dir_.File("bin/chown");
    WriteScript(tools_.Chown, Record("chown"));
  }
  // The calls of an installation that makes the account, as the log holds
  // them.
  std::vector<std::string> AccountCalls() const {
    // The data folder has a space in its name and stands here without quotes, as "$*" logs it.
    return {"useradd --system --user-group --home-dir " + DataDir() +
                " --no-create-home --shell /usr/sbin/nologin --comment Vexo WMS - serwer "
                "terminali vexotrelvik",
            "chown -R vexotrelvik:vexotrelvik " + DataDir()};
  }
  // The account must not exist on the machine for the install tests that
  // expect it to be made.
  static bool AccountExists() { return ::getpwnam(kServiceAccount) != nullptr; }

  // The two exit codes fail adding and removing separately. The delete is looked for in "$2"
  // because --force comes before it. The quoted 'X' keeps the shell from expanding anything in the
  // rule table.
  void FakeUfw(int allow = 0, int remove = 0) {
    tools_.Ufw = dir_.File("bin/ufw");
    WriteScript(tools_.Ufw, Record("ufw") +
                                "if [ \"$1\" = status ]; then cat <<'X'\n" + kUfwStatus + "X\nfi\n" +
                                Format("[ \"$1\" = allow ] && exit %d\n"
                                       "[ \"$2\" = delete ] && exit %d\nexit 0\n",
                                       allow, remove));
  }
  // The exit code belongs to the plain listing, which serves as the question whether the chain
  // exists. The listing with -a, from which the handles are read, prints the rules in either case.
  void FakeNft(int chain = 0) {
    tools_.Nft = dir_.File("bin/nft");
    WriteScript(tools_.Nft, Record("nft") + "case \"$*\" in\n\"-a list chain inet filter input\") cat <<'X'\n" +
                                kNftChain + "X\n;;\n" +
                                Format("\"list chain inet filter input\") exit %d;;\nesac\n", chain));
  }

  std::vector<std::string> Calls() const { return SplitLines(ReadText(Log())); }
  std::string UnitFile() const { return dir_.File("units/VexoTrelvik.service"); }
  std::string DataDir() const { return dir_.File("pd/Vexo Software/Trelvik"); }
  std::string Settings() const { return DataDir() + "/Trelvik.ini"; }

  testing::TempDir dir_;
  testing::ScopedEnv env_;
  TServiceTools tools_;
  TWmsServerConfig settings_;
  std::string message_;
};

TEST_F(ServiceInstallTest, FirewallCommandsThroughUfw) {
  FakeUfw();
  FakeNft();  // ufw wins when both are there
  std::string ufw = tools_.Ufw;
  // sed prints the number of each line that ends in the service's comment, sort -rn puts the
  // highest first and the loop deletes them one by one. --force keeps ufw from asking for
  // confirmation, which nobody could answer here.
  std::string removal = ufw +
                        " status numbered | sed -n 's/^\\[ *\\([0-9]*\\)\\].*# Vexo WMS - serwer "
                        "terminali *$/\\1/p' | sort -rn | while read n; do " +
                        ufw + " --force delete \"$n\"; done";
  // A certificate hash in the settings adds no command of its own.
  settings_.CertificateHash = "0123456789ABCDEF0123456789ABCDEF01234567";
  // The removal comes first: the other way round it would delete the rule just added. It also
  // clears a rule left for an earlier port.
  EXPECT_THAT(InstallCommands(settings_, tools_),
              ElementsAre(removal, ufw + " allow 8443/tcp comment \"Vexo WMS - serwer terminali\""));
  EXPECT_THAT(UninstallCommands(settings_, tools_), ElementsAre(removal));
}

TEST_F(ServiceInstallTest, FirewallCommandsThroughNft) {
  FakeNft();
  std::string nft = tools_.Nft;
  settings_.Port = 8080;
  // Handles do not change when another rule goes, so unlike the ufw numbers they need no sorting.
  // Errors of the listing are dropped, since the chain may not exist.
  std::string removal = nft +
                        " -a list chain inet filter input 2>/dev/null | sed -n 's/.*comment \"Vexo "
                        "WMS - serwer terminali\".*# handle \\([0-9]*\\).*/\\1/p' | while read h; do " +
                        nft + " delete rule inet filter input handle \"$h\"; done";
  // The comment is quoted twice: the shell takes the single quotes away, and nft needs the double
  // ones because it parses its arguments itself.
  EXPECT_THAT(InstallCommands(settings_, tools_),
              ElementsAre(removal, "if " + nft + " list chain inet filter input >/dev/null 2>&1; then " +
                                       nft + " insert rule inet filter input tcp dport 8080 accept "
                                             "comment '\"Vexo WMS - serwer terminali\"'; fi"));
  EXPECT_THAT(UninstallCommands(settings_, tools_), ElementsAre(removal));
}

TEST_F(ServiceInstallTest, NoFirewallToolNoCommands) {
  EXPECT_TRUE(InstallCommands(settings_, tools_).empty());
  EXPECT_TRUE(UninstallCommands(settings_, tools_).empty());
}

// Runs the commands instead of comparing their text, so the quoting and the sed pattern are tried
// by a real shell.
TEST_F(ServiceInstallTest, UfwCommandsRemoveEveryRuleOfTheNameFromTheLastOn) {
  FakeUfw();
  for (const std::string& command : InstallCommands(settings_, tools_)) {
    EXPECT_EQ(RunHidden(command), 0) << command;
  }
  // The rules are listed once and then deleted as 4 and 2, so the first deletion does not shift
  // the number still to come.
  EXPECT_THAT(Calls(), ElementsAre("ufw status numbered", "ufw --force delete 4",
                                   "ufw --force delete 2",
                                   "ufw allow 8443/tcp comment Vexo WMS - serwer terminali"));
}

TEST_F(ServiceInstallTest, NftCommandsRemoveEveryRuleOfTheNameByHandle) {
  FakeNft();
  for (const std::string& command : InstallCommands(settings_, tools_)) {
    EXPECT_EQ(RunHidden(command), 0) << command;
  }
  // The double quotes in the last call are part of the logged argument: they got through the
  // shell, as nft needs. The handles go in the order of the listing.
  EXPECT_THAT(Calls(),
              ElementsAre("nft -a list chain inet filter input",
                          "nft delete rule inet filter input handle 7",
                          "nft delete rule inet filter input handle 9",
                          "nft list chain inet filter input",
                          "nft insert rule inet filter input tcp dport 8443 accept comment "
                          "\"Vexo WMS - serwer terminali\""));
}

TEST_F(ServiceInstallTest, NftWithoutAFilterChainAddsNothingAndSucceeds) {
  FakeNft(/*chain=*/1);
  // The last command is the one that adds the rule. Its if has no else branch, so a missing chain
  // gives exit code 0 and would not be listed as a failed command.
  EXPECT_EQ(RunHidden(InstallCommands(settings_, tools_).back()), 0);
  EXPECT_THAT(Calls(), ElementsAre("nft list chain inet filter input"));
}

TEST_F(ServiceInstallTest, UnitFile) {
  // Paths with spaces are quoted, and % is doubled because systemd expands it in unit files:
  // /srv/100% becomes /srv/100%%. RestartPreventExitStatus names the exit codes of a failed start
  // (1) and a wrong command line (2), which a restart would not cure.
  EXPECT_EQ(ServiceUnitText(settings_, "/opt/vexo 1/trelvik", "/srv/100%",
                            "/srv/100%/Vexo Software/Trelvik"),
            "[Unit]\n"
            "Description=Serwer terminali magazynowych (WMS) programów Vexo Software - "
            "https://magazyn:8443/\n"
            "Wants=network-online.target\nAfter=network-online.target\n\n"
            "[Service]\nType=notify\nExecStart=\"/opt/vexo 1/trelvik\"\n"
            "Environment=\"ProgramData=/srv/100%%\"\n"
            "User=vexotrelvik\nGroup=vexotrelvik\nNoNewPrivileges=yes\nProtectSystem=strict\n"
            "ReadWritePaths=\"/srv/100%%/Vexo Software/Trelvik\"\nProtectHome=yes\nPrivateTmp=yes\n"
            "Restart=on-failure\nRestartSec=5\nRestartPreventExitStatus=1 2\n"
            "LimitNOFILE=2048\n\n[Install]\nWantedBy=multi-user.target\n");
  // The line break must become a space, or the rest of the address would be read as a unit line of
  // its own. The quote may stay, as a description is plain text.
  settings_.PublicAddress = "http://a\"b\n/";
  std::string text = ServiceUnitText(settings_, "/opt/trelvik", "", "/opt/Vexo Software/Trelvik");
  EXPECT_THAT(text, ::testing::HasSubstr("Vexo Software - http://a\"b /\n"));
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("Environment")));
}

// The service runs under an ordinary account, which by default may not bind ports below 1024 on
// Linux. The capability is given just for those, so 1023 has it and 1024 does not.
TEST_F(ServiceInstallTest, UnitMayBindAPortBelow1024Only) {
  struct Case {
    int port;
    bool capability;
  } cases[] = {{1, true}, {80, true}, {443, true}, {1023, true}, {1024, false}, {8443, false}};
  for (const Case& c : cases) {
    settings_.Port = c.port;
    std::string text = ServiceUnitText(settings_, "/opt/trelvik", "", "/dane");
    EXPECT_EQ(text.find("\nAmbientCapabilities=CAP_NET_BIND_SERVICE\n") != std::string::npos,
              c.capability)
        << c.port;
    // Looks for part of the word, so that no other capability setting slips into the unit for a
    // high port either.
    EXPECT_EQ(text.find("Capabilit") != std::string::npos, c.capability) << c.port;
  }
}

// The unit as systemd reads it: no line it ignores or refuses.
TEST_F(ServiceInstallTest, UnitPassesSystemdVerification) {
  const std::string analyze = FindExecutable("systemd-analyze");
  if (analyze.empty()) GTEST_SKIP() << "systemd-analyze is not installed";
  // Port 443 brings the capability line into the unit and 8443 leaves it out, so both forms are
  // verified.
  for (int port : {443, 8443}) {
    settings_.Port = port;
    // ExecStart must name an executable file.
    WriteText(UnitFile(), ServiceUnitText(settings_, tools_.Systemctl, dir_.File("pd"), DataDir()));
    std::string output;
    // popen passes on standard output only, so the complaints on standard error are joined to it.
    FILE* pipe = ::popen((ShellQuote(analyze) + " verify " + ShellQuote(UnitFile()) + " 2>&1").c_str(),
                         "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // Comes after the output has been read to its end; 0 means that the program exited normally
    // with code 0.
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    // Complaints about other units of the machine are not this unit's.
    for (const std::string& line : SplitLines(output))
      EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr(ServiceUnitName()))) << port;
  }
}

TEST_F(ServiceInstallTest, AccountCommandsMakeAMissingAccountAndGiveItTheDataFolder) {
  // The account is made before chown names it. The path with spaces is put in single quotes, while
  // /srv/dane below needs none.
  EXPECT_THAT(AccountCommands(tools_, "/srv/Vexo Software/Trelvik", /*accountExists=*/false),
              ElementsAre(tools_.Useradd +
                              " --system --user-group --home-dir '/srv/Vexo Software/Trelvik' "
                              "--no-create-home --shell /usr/sbin/nologin --comment \"Vexo WMS - "
                              "serwer terminali\" vexotrelvik",
                          tools_.Chown + " -R vexotrelvik:vexotrelvik '/srv/Vexo Software/Trelvik'"));
  // For an account that exists only the ownership is set, so installing again does not fail in
  // useradd.
  EXPECT_THAT(AccountCommands(tools_, "/srv/dane", /*accountExists=*/true),
              ElementsAre(tools_.Chown + " -R vexotrelvik:vexotrelvik /srv/dane"));
}

TEST_F(ServiceInstallTest, AnAccountThatCannotBeMadeIsReported) {
  if (AccountExists()) GTEST_SKIP() << "the machine has the service account";
  // Replaces the succeeding useradd from the fixture; chown still succeeds.
  FakeAccountTools(/*useradd=*/9);
  EXPECT_FALSE(InstallService(settings_, tools_, message_));
  // The heading stands right before the useradd command and the message ends after it, so that
  // command is the only one listed.
  EXPECT_THAT(message_, ::testing::EndsWith(
                            "\nNie wykonano poleceń (sprawdź certyfikat i uprawnienia):\n  " +
                            AccountCommands(tools_, DataDir(), false).front()));
}

TEST_F(ServiceInstallTest, InstallWritesSettingsAndUnitEnablesOpensAndStarts) {
  if (AccountExists()) GTEST_SKIP() << "the machine has the service account";
  FakeUfw();
  settings_.Https = false;
  settings_.Port = 8080;
  ASSERT_TRUE(InstallService(settings_, tools_, message_)) << message_;
  EXPECT_EQ(message_, "Zainstalowano usługę VexoTrelvik (Vexo WMS - serwer terminali). Ustawienia: " +
                          Settings() + ". Adres dla terminali: http://magazyn:8080/.");
  // Compares the whole settings, so a field lost in writing or reading shows up here.
  EXPECT_EQ(ReadServerConfig(Settings()), settings_);
  EXPECT_EQ(ReadText(UnitFile()),
            ServiceUnitText(settings_, "/opt/vexo/trelvik", dir_.File("pd"), DataDir()));
  // The order counts: systemd has to reload before it can enable a new unit, the port is opened
  // before the service starts, and is-active is asked before start so that a running service is
  // noticed.
  EXPECT_THAT(Calls(), ElementsAre(AccountCalls()[0], AccountCalls()[1], "systemctl daemon-reload",
                                   "systemctl enable VexoTrelvik.service",
                                   "ufw status numbered", "ufw --force delete 4",
                                   "ufw --force delete 2",
                                   "ufw allow 8080/tcp comment Vexo WMS - serwer terminali",
                                   "systemctl is-active --quiet VexoTrelvik.service",
                                   "systemctl start VexoTrelvik.service"));
  // Everything the service reads or writes is the account's, its own alone.
  struct stat st {};
  ASSERT_EQ(::stat(UnitFile().c_str(), &st), 0);
  // The mask drops the file type and keeps the permission and special bits; 0600 leaves reading
  // and writing to the owner alone.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(Settings().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(ServiceInstallTest, FailedCommandsAreListedButNeverTheRemovals) {
  // Both kinds of ufw call fail, but the two deletions stay out of the message: a rule that could
  // not be removed does not count against the installation. The failed commands are listed in the
  // order they ran, and the message still begins as for a finished installation.
  FakeUfw(/*allow=*/1, /*remove=*/1);
  FakeSystemctl(3, 0, /*enable=*/1);
  EXPECT_FALSE(InstallService(settings_, tools_, message_));
  EXPECT_EQ(message_, "Zainstalowano usługę VexoTrelvik (Vexo WMS - serwer terminali). Ustawienia: " +
                          Settings() + ". Adres dla terminali: https://magazyn:8443/.\n"
                          "Nie wykonano poleceń (sprawdź certyfikat i uprawnienia):\n  " +
                          tools_.Systemctl + " enable VexoTrelvik.service\n  " + tools_.Ufw +
                          " allow 8443/tcp comment \"Vexo WMS - serwer terminali\"");
}

// In a unit that exists only the description is renewed; the old ExecStart path stays. The result
// is false although the files are written, because the running service keeps its old settings
// until it is restarted.
TEST_F(ServiceInstallTest, InstallOverARunningServiceKeepsItsUnitAndReportsTheStart) {
  WriteText(UnitFile(), "[Unit]\nDescription=stary opis\n[Service]\nExecStart=/stara/sciezka\n");
  FakeSystemctl(/*isActive=*/0);
  settings_.PublicAddress = "https://wms/";
  EXPECT_FALSE(InstallService(settings_, tools_, message_));
  EXPECT_EQ(message_, "Zainstalowano usługę VexoTrelvik (Vexo WMS - serwer terminali). Ustawienia: " +
                          Settings() + ". Adres dla terminali: https://wms/.\n"
                          "Usługa nie uruchomiła się: usługa już działa (nowe ustawienia obowiązują "
                          "po: systemctl restart VexoTrelvik.service) - szczegóły w dzienniku w " +
                          DataDir() + ".");
  EXPECT_EQ(ReadText(UnitFile()),
            "[Unit]\nDescription=Serwer terminali magazynowych (WMS) programów Vexo Software - "
            "https://wms/\n[Service]\nExecStart=/stara/sciezka\n");
  // No start follows the question, since the service already runs.
  EXPECT_EQ(Calls().back(), "systemctl is-active --quiet VexoTrelvik.service");
}

// Here is-active says not running, so start is tried; the message names the command with its exit
// code.
TEST_F(ServiceInstallTest, AFailedStartIsReportedWithTheCommand) {
  FakeSystemctl(3, /*start=*/1);
  EXPECT_FALSE(InstallService(settings_, tools_, message_));
  EXPECT_THAT(message_, ::testing::EndsWith("\nUsługa nie uruchomiła się: polecenie " +
                                            tools_.Systemctl +
                                            " start VexoTrelvik.service zakończyło się kodem 1 - "
                                            "szczegóły w dzienniku w " +
                                            DataDir() + "."));
}

TEST_F(ServiceInstallTest, WithoutSystemdNothingButTheSettingsIsWritten) {
  tools_.Systemctl.clear();
  settings_.Port = 9000;
  EXPECT_FALSE(InstallService(settings_, tools_, message_));
  EXPECT_EQ(message_,
            "Nie można otworzyć menedżera usług (uruchom jako administrator): brak programu "
            "systemctl (systemd).");
  // The settings are written before systemctl is needed, so they remain even though the
  // installation fails.
  EXPECT_EQ(ReadServerConfig(Settings()).Port, 9000);
  EXPECT_FALSE(fs::exists(UnitFile()));
  EXPECT_FALSE(UninstallService(settings_, tools_, message_));
}

TEST_F(ServiceInstallTest, AMissingUnitFolderIsReported) {
  tools_.UnitFolder = dir_.File("brak");
  EXPECT_FALSE(InstallService(settings_, tools_, message_));
  EXPECT_EQ(message_, "Nie można otworzyć menedżera usług (uruchom jako administrator): " +
                          dir_.File("brak") + ": No such file or directory");
  // The folder is checked before the first command, so no account is made for a service that
  // cannot be installed.
  EXPECT_FALSE(fs::exists(Log()));
}

TEST_F(ServiceInstallTest, AUnitThatCannotBeWrittenIsReported) {
  // A folder in this place makes the writing fail even for root, whom file permissions would not
  // stop.
  fs::create_directories(UnitFile());  // a folder where the unit file belongs
  EXPECT_FALSE(InstallService(settings_, tools_, message_));
  EXPECT_EQ(message_, "Nie można utworzyć usługi: Is a directory");
  // The unit is written before any command runs, so a failure here leaves no account, no firewall
  // rule and nothing enabled.
  EXPECT_FALSE(fs::exists(Log()));
}

TEST_F(ServiceInstallTest, UninstallStopsDisablesRemovesAndKeepsTheSettings) {
  FakeUfw();
  ASSERT_TRUE(InstallService(settings_, tools_, message_)) << message_;
  // Drops the calls of the installation, so that the list below holds those of the removal alone.
  fs::remove(Log());
  ASSERT_TRUE(UninstallService(settings_, tools_, message_));
  EXPECT_EQ(message_, "Usunięto usługę VexoTrelvik (ustawienia zostają w " + Settings() + ").");
  EXPECT_FALSE(fs::exists(UnitFile()));
  EXPECT_TRUE(fs::exists(Settings()));
  // The service is stopped and disabled while systemd still knows the unit; the reload after that
  // makes systemd forget it. The rules go last, again from the highest number down.
  EXPECT_THAT(Calls(), ElementsAre("systemctl stop VexoTrelvik.service",
                                   "systemctl disable VexoTrelvik.service", "systemctl daemon-reload",
                                   "ufw status numbered", "ufw --force delete 4",
                                   "ufw --force delete 2"));
}

// Without a unit file systemctl is not called at all, and the removal still succeeds, so it can be
// repeated.
TEST_F(ServiceInstallTest, UninstallWithoutTheServiceStillRemovesTheRule) {
  FakeNft();
  ASSERT_TRUE(UninstallService(settings_, tools_, message_));
  EXPECT_EQ(message_, "Usunięto usługę VexoTrelvik (ustawienia zostają w " + Settings() + ").");
  EXPECT_THAT(Calls(), ElementsAre("nft -a list chain inet filter input",
                                   "nft delete rule inet filter input handle 7",
                                   "nft delete rule inet filter input handle 9"));
  // The message names the settings file even when there is none, and the removal does not create
  // it.
  EXPECT_FALSE(fs::exists(Settings()));
}

TEST(ServiceTools, FindsExecutablesOnPath) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  WriteScript(dir.File("narzedzie"), "exit 0\n");
  WriteText(dir.File("zwykly"), "");
  // The first folder does not exist, so the search has to go on to the next one.
  env.Set("PATH", "/nie/ma:" + dir.Path().string());
  EXPECT_EQ(FindExecutable("narzedzie"), dir.File("narzedzie"));
  // The file is there but not executable, so it counts as not found, just like a missing one.
  EXPECT_EQ(FindExecutable("zwykly"), "");
  EXPECT_EQ(FindExecutable("nie-ma-takiego"), "");
}

}  // namespace
}  // namespace trelvik
