#include <gmock/gmock.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "tests/Linux/Bluetooth/BluetoothAir.h"
#include "tests/Linux/PositionServices.h"
#include "tests/Tools/CommandRunner.h"
#include "tools/ksbeacon/device/Journal.h"
#include "tools/ksbeacon/portal/PortalServer.h"

namespace ks::test {
namespace {

using testing::HasSubstr;
using testing::Not;

/// The service manager's end of the notification socket.
class ManagerSocket {
 public:
  ManagerSocket() : descriptor_(socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0)) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::ranges::copy(path(), address.sun_path);
    bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  ~ManagerSocket() { close(descriptor_); }
  std::string path() const { return folder_.path() / "notify"; }
  /// Whether the program tells `wanted` within the limit; `told` keeps all.
  bool hears(const std::string& wanted) {
    return runLoopUntil([&] {
      std::array<char, 512> text{};
      while (recv(descriptor_, text.data(), text.size(), 0) > 0) {
        told += std::string(text.data()) + "\n";
        text = {};
      }
      return told.find(wanted) != std::string::npos;
    });
  }
  std::string told;

 private:
  TemporaryFolder folder_;
  int descriptor_;
};

class RunCommandTest : public testing::Test {
 protected:
  RunCommandTest() {
    writeText(password_, "demo\n");
    chmod(password_.c_str(), 0600);
    options_.documents = KS_SOURCE_DIR "/examples/portal";
    options_.username = "demo";
    options_.password = "demo";
  }
  void startPortal() {
    auto started = portal::PortalServer::start(options_);
    ASSERT_TRUE(started) << started.error().localizedDescription();
    portal_ = *started;
  }
  std::string command(const std::string& url) const {
    return KS_COMMAND " run --portal " + url + " --user demo --password-file " +
           password_.string() + " --json --state " + (folder_.path() / "state").string();
  }

  PrivateBus bus_;
  TemporaryFolder folder_;
  std::filesystem::path password_ = folder_.path() / "password";
  portal::PortalOptions options_;
  std::shared_ptr<portal::PortalServer> portal_;
};

TEST_F(RunCommandTest, RunsAsAServiceUntilToldToEnd) {
  startPortal();
  ManagerSocket manager;
  BackgroundCommand run("env NOTIFY_SOCKET=" + manager.path() + " WATCHDOG_USEC=200000 " +
                        command(portal_->url() + "/") +
                        " --tag language=it --disable-category 2 --disable-category 99");
  EXPECT_TRUE(manager.hears("READY=1")) << run.errors();
  EXPECT_TRUE(manager.hears("STATUS=the library runs")) << run.output();
  manager.told.clear();
  EXPECT_TRUE(manager.hears("WATCHDOG=1")) << "also later";
  EXPECT_TRUE(run.writes("switches category 2 off"));
  EXPECT_TRUE(run.writes("knows no category 99 to switch"));
  manager.told.clear();
  run.signal(SIGHUP);
  EXPECT_TRUE(run.writes("background fetch: "));
  EXPECT_TRUE(manager.hears("RELOADING=1\nMONOTONIC_USEC="));
  EXPECT_TRUE(manager.hears("READY=1"));
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(Seconds{2}), 0);
  EXPECT_TRUE(manager.hears("STOPPING=1"));
  EXPECT_THAT(run.output(), HasSubstr(R"("kind":"http","method":"GET","target":"/contents/)"));
  const auto tags = folder_.path() / "state/caches/KSProximityManager/KSAppTags.dat";
  EXPECT_EQ(runCommand(KS_COMMAND " inspect " + tags.string()).output,
            "# keyed archive\nlanguage: it\n");
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(folder_.path() / "state")) {
    const auto others = std::filesystem::perms::group_all | std::filesystem::perms::others_all;
    EXPECT_EQ(entry.status().permissions() & others, std::filesystem::perms::none) << entry;
  }
}

TEST_F(RunCommandTest, RecoversByItselfFromAPortalThatIsAway) {
  options_.port = freePort();
  const std::string url = "http://127.0.0.1:" + std::to_string(options_.port) + "/app";
  BackgroundCommand run(command(url));
  EXPECT_TRUE(run.writes("tries again in 5 s"));
  startPortal();
  EXPECT_TRUE(run.writes("the library runs", Seconds{15})) << run.output();
}

TEST_F(RunCommandTest, RecoversFromAPortalThatRefusedItsUser) {
  options_.faults = {{.kind = portal::FaultKind::status, .status = 401, .path = "/contents"}};
  startPortal();
  ManagerSocket manager;
  BackgroundCommand run("env NOTIFY_SOCKET=" + manager.path() + " " + command(portal_->url()));
  EXPECT_TRUE(
      manager.hears("STATUS=the library did not start: The portal refuses the user's "
                    "name or password"));
  EXPECT_TRUE(run.writes("tries again in 5 s")) << run.output();
  run.signal(SIGHUP);
  EXPECT_TRUE(run.writes("tries again in 10 s")) << "refused again";
  portal_->clearFaults();
  run.signal(SIGHUP);
  EXPECT_TRUE(run.writes("the library runs")) << run.output();
}

TEST_F(RunCommandTest, LeavesLessImportantEventsOut) {
  options_.faults = {{.kind = portal::FaultKind::status, .status = 401, .path = "/contents"}};
  startPortal();
  BackgroundCommand run(command(portal_->url()) + " --level warning");
  EXPECT_TRUE(run.writes(R"("status":401)")) << run.errors();
  EXPECT_THAT(run.output(), Not(HasSubstr("launched")));
}

TEST_F(RunCommandTest, TellsHowItIsAndForgetsOnRequest) {
  startPortal();
  BluetoothAir air;
  air.startDaemon();
  air.addAdapter(true, true);
  const std::string state = " --state " + (folder_.path() / "state").string();
  const auto metrics = folder_.path() / "ksbeacon.prom";
  const auto status = [&] { return runCommand(KS_COMMAND " status --json" + state); };
  const auto becomes = [&](int code) {
    return runLoopUntil([&] { return status().code == code; }, Seconds{60});
  };
  EXPECT_EQ(status().code, 3) << "nobody runs";
  {
    BackgroundCommand run(command(portal_->url()) +
                          " --no-notifications --without tags,positions --metrics " +
                          metrics.string());
    EXPECT_TRUE(becomes(0)) << status().output;
    air.setPowered(false);
    EXPECT_TRUE(becomes(1));
    const auto reply = status();
    EXPECT_THAT(reply.output, HasSubstr(R"("started":true)"));
    EXPECT_THAT(reply.output, HasSubstr(R"("counters":{"advertisements":0)"));
    EXPECT_THAT(reply.output,
                HasSubstr(R"("ailments":[{"reason":"bluetooth","text":"Bluetooth: )"));
    EXPECT_THAT(runCommand("cat " + metrics.string()).output,
                HasSubstr("\nksbeacon_input_total{kind=\"advertisements\"} 0\n"));
    EXPECT_EQ(runCommand(KS_COMMAND " purge" + state).code, 3) << "its files are in use";
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(Seconds{2}), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(metrics));
  EXPECT_EQ(status().code, 3);
  const std::string held = KS_COMMAND " held" + state;
  EXPECT_THAT(runCommand(held).output, HasSubstr("KSAppCategories.dat"));
  EXPECT_EQ(runCommand(KS_COMMAND " purge" + state).code, 0);
  EXPECT_THAT(runCommand(held).output, testing::StartsWith(R"({"files":[],"defaults":{})"));
}

TEST_F(RunCommandTest, LetsTransfersEndBeforeItEnds) {
  options_.faults = {
      {.kind = portal::FaultKind::latency, .delay = Seconds{0.5}, .path = "/contents"}};
  startPortal();
  BackgroundCommand run(command(portal_->url()));
  EXPECT_TRUE(run.writes("launched"));
  run.signal(SIGINT);
  EXPECT_EQ(run.wait(Seconds{2}), 0);
  EXPECT_THAT(run.output(), HasSubstr(R"("target":"/contents/categories","status":200)"));
}

TEST_F(RunCommandTest, EndsWhenItsOutputTakesNoMore) {
  startPortal();
  const auto result =
      runCommand("sh -c '" + command(portal_->url()) + "; echo $? >&2' | head -n 1");
  // The library's own lines come when they come.
  EXPECT_THAT(result.errors, HasSubstr("ksbeacon: nobody reads the output any more\n"));
  EXPECT_THAT(result.errors, testing::EndsWith("\n1\n"));
  const auto full = runCommand(command(portal_->url()) + " >/dev/full");
  EXPECT_EQ(full.code, 1);
  EXPECT_THAT(full.errors, HasSubstr("could not be written: No space left on device\n"));
}

TEST_F(RunCommandTest, TellsTheJournalWithPriorityAndFields) {
  ManagerSocket socket;
  const auto journal = tool::Journal::at(socket.path());
  ASSERT_NE(journal, nullptr);
  tool::TimelineEvent event;
  event.kind = tool::TimelineKind::trigger;
  event.text = "content a\nPRIORITY=0 fires";
  event.details = {{"content", "a\nb"}};
  journal->send(event, Date{});
  EXPECT_TRUE(socket.hears("MESSAGE=content a PRIORITY=0 fires\nPRIORITY=5\n")) << socket.told;
  EXPECT_THAT(socket.told, HasSubstr("\nKSBEACON_CONTENT=a b\nKSBEACON_EVENT={"));
}

TEST_F(RunCommandTest, RefusesWrongOptionsAndWhatGivesPasswordsAway) {
  const std::string run = KS_COMMAND " run --user demo --portal ";
  chmod(password_.c_str(), 0644);
  const struct {
    std::string arguments;
    std::string complaint;
  } cases[] = {
      {"https://x.example --password-file " + password_.string(), "others may use the password"},
      {"https://demo:secret@x.example/app", "other users can read arguments"},
      {"ftp://x.example", "expected a URL that begins with https:// or http://"},
      {"https:///app", "expected a URL with a host"},
      {"https://x.example --tag =x", "expected NAME=VALUE"},
      {"https://x.example --ca " + password_.string(), "expected a PEM file with certificates"},
      {"https://x.example --pin sha256//short=", "Base64 text of a key's SHA-256 digest"},
      {"http://127.0.0.1:1 --pin " + std::string(43, 'A') + "=", "begins with https://"},
      {"https://x.example --exec /nowhere/program", "there is no program /nowhere/program"},
      {"https://x.example --password secret", "--password"},
      {"https://x.example", "there is no password"},
  };
  for (const auto& each : cases) {
    const auto result = runCommand(run + each.arguments);
    EXPECT_EQ(result.code, 2) << each.arguments;
    EXPECT_THAT(result.errors, HasSubstr(each.complaint));
    EXPECT_EQ(std::ranges::count(result.errors, '\n'), 1) << result.errors;
    EXPECT_THAT(result.errors, Not(HasSubstr("secret@")));
  }
}

}  // namespace
}  // namespace ks::test
