// dunmora.exe under wine, hosting the stand-in engine, which logs every call it receives and
// the facts of the runner's window (visibility, place, size, style, activation, title).
// Each test starts a private X server large enough for 144 DPI and ends the prefix's wine
// processes afterwards.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "wine_test_settings.h"

namespace {

namespace fs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::string>>;

// An empty value counts as missing, so a blank setting stops the test with the variable's name
// instead of producing a path such as "/dunmora.exe".
std::string RequiredEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set");
  return value;
}

// One logged event: its name, key=value fields and (for window facts) the title at the end.
struct Event {
  std::string name;
  std::map<std::string, std::string> fields;
  std::string rest;  // everything after the name

  // Base 0 lets the log use decimal or 0x-prefixed numbers. A window style with its top bit set
  // goes through long and comes out as a negative int; callers that test bits cast it back to
  // unsigned. A missing field throws and names the event, which fails the test.
  int Int(const std::string& key) const {
    const auto found = fields.find(key);
    if (found == fields.end()) throw std::runtime_error("no field " + key + " in " + name);
    return int(std::stol(found->second, nullptr, 0));
  }
  // at() throws for a missing key, so an absent field cannot pass for an empty one.
  const std::string& Text(const std::string& key) const { return fields.at(key); }
};

// Splits a line such as "frame visible=0 title=a b" into the name "frame", the field visible "0"
// and the title "a b".
Event ParseEvent(const std::string& line) {
  Event event;
  const auto space = line.find(' ');
  event.name = line.substr(0, space);
  if (space == std::string::npos) return event;
  event.rest = line.substr(space + 1);
  // The title may contain spaces, so it is cut off before the rest is split into words. With no
  // title, npos makes substr take everything.
  const auto titleAt = event.rest.find("title=");
  std::istringstream words(event.rest.substr(0, titleAt));
  for (std::string word; words >> word;) {
    const auto eq = word.find('=');
    // Only the first '=' separates, so a value may contain more of them. Words without one stay
    // available in `rest`.
    if (eq != std::string::npos) event.fields[word.substr(0, eq)] = word.substr(eq + 1);
  }
  // Six is the length of "title=".
  if (titleAt != std::string::npos) event.fields["title"] = event.rest.substr(titleAt + 6);
  return event;
}

struct RunResult {
  int exitCode = -1;
  std::vector<Event> events;

  // Names keep the order of the log, so positions in this list can be compared as points in time.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : events) names.push_back(e.name);
    return names;
  }
  // Gives a copy of the first event with this name; later ones of the same name are passed over.
  std::optional<Event> Find(const std::string& name) const {
    for (const auto& e : events)
      if (e.name == name) return e;
    return std::nullopt;
  }
  std::vector<std::string> Arguments() const {
    std::vector<std::string> args;
    // Cuts only at the first space, so "1 a b" gives "a b" and an empty argument, logged as "1 ",
    // gives an empty string.
    for (const auto& e : events)
      if (e.name == "arg") args.push_back(e.rest.substr(e.rest.find(' ') + 1));  // "arg <index> <text>"
    return args;
  }
};

class WineRunner : public ::testing::Test {
 protected:
  // When StartXServer fails fatally, gtest skips the test body but still calls TearDown.
  void SetUp() override {
    bin_ = RequiredEnv("DUNMORA_WIN32_BIN");
    logs_ = RequiredEnv("DUNMORA_WIN32_LOGS");
    fs::create_directories(logs_);
    // Run appends to this file, so output from an earlier run of the same test has to go first.
    fs::remove(logs_ + "/" + TestName() + ".out");
    StartXServer();
  }

  void TearDown() override {
    // The prefix's server and its desktop process die with the test, not with the X server.
    Run({"wineserver", "-k"}, {}, std::chrono::seconds(20), /*throughWine=*/false);
    // Before a successful fork the value is -1, and kill with -1 would signal every process the
    // user may signal.
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      // Reaps the server so that no zombie is left for each test.
      waitpid(xvfb_, nullptr, 0);
    }
  }

  // Xvfb picks a free display number itself and writes it to the pipe given by -displayfd. Reading
  // that number also waits until the server is ready, so no fixed number or delay is needed.
  void StartXServer() {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb_ = fork();
    if (xvfb_ == 0) {
      close(fds[0]);
      // The server's own messages go to /dev/null and stay out of the test output.
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      const std::string xvfb = RequiredEnv("DUNMORA_XVFB");
      // Descriptors from pipe() stay open across exec, so the server can write to the number
      // passed here.
      execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "2560x1600x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
      // _exit skips the exit handlers and buffered output that the child copied from the test
      // program.
      _exit(127);
    }
    // The parent must drop its write end: otherwise the read below would never see end of file
    // when Xvfb fails to start, and would block for ever.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
  }

  // Runs a program (through wine unless told otherwise) and gives its exit code, or -1 when it
  // had to be killed after `limit`.
  int Run(const std::vector<std::string>& args, const Env& env, std::chrono::milliseconds limit,
          bool throughWine = true) {
    // Every program run within one test appends to the same file, in order.
    const std::string output = logs_ + "/" + TestName() + ".out";
    const pid_t child = fork();
    if (child == 0) {
      // The child leads its own process group, so a timeout can also kill what it started.
      setpgid(0, 0);
      setenv("DISPLAY", display_.c_str(), 1);
      // Set after fork, so these values reach this one program and do not leak into later runs.
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(out, 1);
      dup2(out, 2);
      std::vector<std::string> full;
      if (throughWine) full.push_back(RequiredEnv("DUNMORA_WINE"));
      full.insert(full.end(), args.begin(), args.end());
      std::vector<char*> argv;
      // The pointers refer into `full`, which must not change from here until exec.
      for (auto& a : full) argv.push_back(a.data());
      argv.push_back(nullptr);
      // execvp searches PATH, which lets TearDown name wineserver without a folder.
      execvp(argv[0], argv.data());
      // A program that could not be started is seen by the parent as exit code 127.
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs, so the deadline can be checked
    // every 20 ms.
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        // The negative id addresses the whole group; the waitpid after it then blocks only until
        // the killed child is reaped.
        kill(-child, SIGKILL);
        waitpid(child, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Death by a signal gives -1 too, the same result as a timeout.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The value is stored in the prefix's registry and outlives the process that wrote it.
  void SetDpi(int dpi) {
    ASSERT_EQ(Run({"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                   std::to_string(dpi), "/f"},
                  {}, std::chrono::seconds(30)),
              0);
  }

  // dunmora.exe with the stand-in engine; the window closes itself `closeMs` after its first frame.
  RunResult Runner(const std::vector<std::string>& args, Env env = {}, int dpi = 96) {
    // Set on every run, even for the default 96, so that a DPI left by an earlier test has no
    // effect.
    SetDpi(dpi);
    const std::string log = logs_ + "/" + TestName() + ".log";
    // One test may call Runner several times, and events of the previous call must not be read as
    // results of this one.
    fs::remove(log);
    // Wine maps drive Z: to the Unix root, so an absolute path becomes valid for the Windows
    // program.
    env.emplace_back("DUNMORA_STUB_LOG", "Z:" + log);
    env.emplace_back("DUNMORA_STUB_CLOSE_MS", "300");
    std::vector<std::string> command = {bin_ + "/dunmora.exe"};
    command.insert(command.end(), args.begin(), args.end());
    RunResult result;
    result.exitCode = Run(command, env, std::chrono::seconds(60));
    // If no log was written, the event list stays empty and each Find gives nothing.
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) result.events.push_back(ParseEvent(line));
    return result;
  }

  // Parameterised names contain slashes, which would act as folders in a file name:
  // "Dpi/WineRunnerDpi.MainWindowScalesWithTheMonitorDpi/Dpi96" becomes
  // "Dpi_WineRunnerDpi.MainWindowScalesWithTheMonitorDpi_Dpi96".
  static std::string TestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    return name;
  }

  std::string bin_;
  std::string logs_;
  // In the form ":N", filled once the server has reported its number.
  std::string display_;
  pid_t xvfb_ = -1;
};

// The Win32Window and EngineWindow tests, cross-built with a test engine inside.
// The wine settings are process-wide: every wine started by a test inherits them.
const bool kSettingsApplied = [] {
  // The last argument 0 keeps a value that is already in the environment, so a setting can be
  // overridden from outside. This runs during static initialisation, before a test can fork.
  for (const auto& [name, value] : kWineTestSettings) setenv(name, value, 0);
  return true;
}();

// The inner program is itself a set of gtest tests; its captured output is shown here if it ends
// with anything but 0.
TEST_F(WineRunner, WindowTestsPass) {
  const int code = Run({bin_ + "/runner_win32_window_test.exe"}, {}, std::chrono::seconds(90));
  std::ifstream out(logs_ + "/" + TestName() + ".out");
  std::stringstream text;
  text << out.rdbuf();
  EXPECT_EQ(code, 0) << text.str();
}

TEST_F(WineRunner, StartsPluginsInOrderThenViewThenShowsAtFirstFrame) {
  const RunResult run = Runner({});
  ASSERT_EQ(run.exitCode, 0);

  std::vector<std::string> registrations;
  for (const auto& e : run.events) {
    if (e.name == "registrar") {
      EXPECT_EQ(e.Int("attached"), 0) << "a plug-in registered after the view was attached";
      // A registrar event starts with the plug-in's name followed by fields, so only the first
      // word is kept; a publish event is compared whole.
      registrations.push_back(e.rest.substr(0, e.rest.find(' ')));
    } else if (e.name == "publish") {
      registrations.push_back(e.rest);
    }
  }
  const std::vector<std::string> expected = {
      "DeepLinksPlugin",     "DeepLinksPlugin DeepLinksPluginRegister",
      "FileSelectorPlugin",  "FileSelectorPlugin FileSelectorPluginRegister",
      "SecureStoragePlugin", "SecureStoragePlugin SecureStoragePluginRegister",
      "PrintingPlugin",      "PrintingPlugin PrintingPluginRegister",
      "UrlLauncherPlugin",   "UrlLauncherPlugin UrlLauncherPluginRegister"};
  EXPECT_EQ(registrations, expected);

  // Order of the milestones: engine started, plug-ins, view attached and frame requested while
  // hidden, first frame drawn hidden, shown by the callback, closed by the user.
  const std::vector<std::string> names = run.Names();
  // Gives the first position of a name. A missing name gives the position past the end, which is
  // never less than another, so it fails on the left of EXPECT_LT; the chain puts each step there
  // before the next.
  auto at = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  EXPECT_LT(at("controller_create"), at("registrar"));
  EXPECT_LT(at("publish"), at("next_frame_requested"));
  EXPECT_LT(at("next_frame_requested"), at("frame"));
  EXPECT_LT(at("frame"), at("after_first_frame_callback"));
  EXPECT_LT(at("after_first_frame_callback"), at("controller_destroy"));

  const auto requested = run.Find("next_frame_requested");
  ASSERT_TRUE(requested);
  // The view must be in the window before the frame is asked for, while the window is still
  // hidden.
  EXPECT_EQ(requested->Int("attached"), 1);
  EXPECT_EQ(requested->Int("visible"), 0);
  EXPECT_EQ(run.Find("frame")->Int("visible"), 0);
  const auto shown = run.Find("after_first_frame_callback");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->Int("visible"), 1);
  // The view fills the client area.
  EXPECT_EQ(shown->Text("view"), shown->Text("client"));
  EXPECT_EQ(run.Find("project_create")->Text("data"), "data");
}

TEST_F(WineRunner, EngineThatCannotStartEndsWithCodeOneAndNoWindow) {
  for (const char* failure : {"start", "engine", "view"}) {
    SCOPED_TRACE(failure);
    const RunResult run = Runner({}, {{"DUNMORA_STUB_FAIL", failure}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.Find("controller_create"));
    EXPECT_FALSE(run.Find("registrar"));
    EXPECT_FALSE(run.Find("next_frame_requested"));
    EXPECT_FALSE(run.Find("after_first_frame_callback"));
    // A destroy call is not required here, but if one is logged, no window may be visible at that
    // moment.
    if (const auto destroyed = run.Find("controller_destroy")) {
      EXPECT_EQ(destroyed->Int("visible_windows"), 0);
    }
  }
}

// `name` becomes the test's suffix, so it must be unique and made of letters and digits; `display`
// says which window the arguments should produce.
struct ModeCase {
  const char* name;
  std::vector<std::string> args;
  bool display;
};

class WineRunnerMode : public WineRunner, public ::testing::WithParamInterface<ModeCase> {};

// Only the exact switch selects the display; with one monitor it stays a normal captioned
// 1024x640 window at (60, 60) that is shown without taking activation or focus.
TEST_P(WineRunnerMode, ExactSwitchSelectsTheDisplayWindow) {
  const ModeCase& c = GetParam();
  const RunResult run = Runner(c.args);
  ASSERT_EQ(run.exitCode, 0);
  // Compares count, order and text, so the switch itself must be passed on as well.
  EXPECT_EQ(run.Arguments(), c.args) << "the application must see the arguments unchanged";
  const auto shown = run.Find("after_first_frame_callback");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->Int("visible"), 1);
  const unsigned style = unsigned(shown->Int("style"));
  // WS_CAPTION consists of two bits, so the masked value is compared with the full mask; a plain
  // border alone would otherwise pass.
  EXPECT_EQ(style & 0x00C00000u, 0x00C00000u) << "caption and border";  // WS_CAPTION
  EXPECT_EQ(style & 0x80000000u, 0u) << "not a pop-up";                // WS_POPUP
  if (c.display) {
    EXPECT_EQ(shown->Text("title"), "\u0634\u0627\u0634\u0629 \u0627\u0644\u0639\u0645\u064a\u0644");
    EXPECT_EQ(shown->Int("x"), 60);
    EXPECT_EQ(shown->Int("y"), 60);
    EXPECT_EQ(shown->Int("w"), 1024);
    EXPECT_EQ(shown->Int("h"), 640);
    // The window is visible at this point, so these zeros show that it appeared without becoming
    // the active one.
    EXPECT_EQ(shown->Int("foreground"), 0);
    EXPECT_EQ(shown->Int("active"), 0);
    EXPECT_EQ(shown->Int("view_focused"), 0);
    // Beyond the state when shown, the log must hold no request at all to focus the view.
    EXPECT_FALSE(run.Find("view_focus"));
  } else {
    EXPECT_EQ(shown->Text("title"), "dunmora");
    EXPECT_EQ(shown->Int("w"), 1280);
    EXPECT_EQ(shown->Int("h"), 720);
    EXPECT_EQ(shown->Int("foreground"), 1);
    EXPECT_EQ(shown->Int("view_focused"), 1);
  }
}

// The switch must work alone and between other arguments. The last three cases each differ from it
// slightly, by case, suffix or trailing space, and must open the ordinary window.
INSTANTIATE_TEST_SUITE_P(
    Switches, WineRunnerMode,
    ::testing::Values(ModeCase{"NoArguments", {}, false},
                      ModeCase{"SwitchAmongOthers", {"--port=41234", "--customer-display", "--token=t0k"}, true},
                      ModeCase{"SwitchAlone", {"--customer-display"}, true},
                      ModeCase{"OtherLetterCase", {"--Customer-Display"}, false},
                      ModeCase{"SomethingAppended", {"--customer-display=1"}, false},
                      ModeCase{"TrailingSpace", {"--customer-display "}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The place and size expected in physical pixels at the given DPI.
struct DpiCase {
  int dpi;
  int x, y, width, height;
};

class WineRunnerDpi : public WineRunner, public ::testing::WithParamInterface<DpiCase> {};

TEST_P(WineRunnerDpi, MainWindowScalesWithTheMonitorDpi) {
  const DpiCase& c = GetParam();
  const RunResult run = Runner({}, {}, c.dpi);
  ASSERT_EQ(run.exitCode, 0);
  const auto shown = run.Find("after_first_frame_callback");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->Int("x"), c.x);
  EXPECT_EQ(shown->Int("y"), c.y);
  EXPECT_EQ(shown->Int("w"), c.width);
  EXPECT_EQ(shown->Int("h"), c.height);
}

// Values scale by dpi / 96. At 120 that is 1.25: 1280 becomes 1600, 720 becomes 900, and the
// origin 10 becomes 12.5, expected as 12. At 144 the factor 1.5 gives 1920x1080 at 15, which still
// fits the 2560x1600 screen.
INSTANTIATE_TEST_SUITE_P(Dpi, WineRunnerDpi,
                         ::testing::Values(DpiCase{96, 10, 10, 1280, 720}, DpiCase{120, 12, 12, 1600, 900},
                                           DpiCase{144, 15, 15, 1920, 1080}),
                         [](const auto& info) { return "Dpi" + std::to_string(info.param.dpi); });

// The arguments cross a Windows command line, where one containing spaces or quotes must be quoted
// and an empty one could vanish. Comparing the full list catches a lost, split or re-encoded
// argument.
TEST_F(WineRunner, ArabicAndEmptyArgumentsReachTheApplicationAsUtf8) {
  const std::vector<std::string> args = {"--store=\u0645\u062a\u062c\u0631 \u0627\u0644\u0631\u064a\u0627\u0636",
                                         "", "a \"quoted\" word", "\u00e9t\u00e9"};
  const RunResult run = Runner(args);
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.Arguments(), args);
}

}  // namespace
