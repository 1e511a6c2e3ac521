// Window tests of the Windows runner, cross-built with mingw-w64 and run under wine. A small
// engine lives in this program: it hands out a real child window and can claim messages, so
// the tests see what reaches the engine and what reaches the window's base handler.

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "arguments.h"
#include "dunmora_engine.h"
#include "display_placement.h"
#include "dunmora_plugins.h"
#include "engine_window.h"
#include "win32_window.h"

namespace {

// State of the engine below. Its C functions find it through gEngine rather than through their
// handles, so a test can set it up beforehand and read it afterwards.
struct TestEngine {
  // Makes the controller give out no view although it was itself created.
  bool noView = false;
  std::set<UINT> claimed;  // messages the engine handles itself
  // The result reported for each claimed message.
  intptr_t claimResult = 0;
  int fontReloads = 0;
  HWND view = nullptr;
  // Calls in the order they arrive, from both the engine and the plug-ins.
  std::vector<std::string> calls;
};
// Points at the running fixture's engine and is null between tests. The functions below use it
// unchecked, so an engine window must be gone before TearDown.
TestEngine* gEngine = nullptr;

const wchar_t kTestViewClass[] = L"RunnerTestView";

}  // namespace

// These stand at global scope because they complete the types behind the engine header's handles.
struct DunmoraProject_ {};
struct DunmoraEngine_ {};
struct DunmoraView_ {};
// Engine and view are members, so pointers to them stay valid exactly as long as the controller.
struct DunmoraViewController_ {
  DunmoraEngine_ engine;
  DunmoraView_ view;
};
struct DunmoraPluginRegistrar_ {};

extern "C" {
DunmoraProjectRef DunmoraProjectCreate(const char*) { return new DunmoraProject_; }
void DunmoraProjectSetEntryArguments(DunmoraProjectRef, int, const char* const*) {}
void DunmoraProjectSetEntryPoint(DunmoraProjectRef, const char*) {}
const char* DunmoraProjectGetAssetsPath(DunmoraProjectRef) { return ""; }
const char* DunmoraProjectGetIcuDataPath(DunmoraProjectRef) { return ""; }
const char* DunmoraProjectGetAppLibraryPath(DunmoraProjectRef) { return ""; }
void DunmoraProjectDestroy(DunmoraProjectRef project) { delete project; }

DunmoraViewControllerRef DunmoraViewControllerCreate(int width, int height, DunmoraProjectRef) {
  // A class name can be registered once per process, while many tests create a controller.
  static bool registered = false;
  if (!registered) {
    WNDCLASSW viewClass{};
    viewClass.lpfnWndProc = DefWindowProcW;
    viewClass.hInstance = GetModuleHandleW(nullptr);
    viewClass.lpszClassName = kTestViewClass;
    RegisterClassW(&viewClass);
    registered = true;
  }
  // A child window needs a parent at creation, so it starts under HWND_MESSAGE; the window under
  // test has to move it into itself, which GetParent checks later.
  gEngine->view = CreateWindowExW(0, kTestViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
  gEngine->calls.push_back("create");
  return new DunmoraViewController_;
}
void DunmoraViewControllerDestroy(DunmoraViewControllerRef controller) {
  gEngine->calls.push_back("destroy");
  DestroyWindow(gEngine->view);
  gEngine->view = nullptr;
  delete controller;
}
DunmoraEngineRef DunmoraViewControllerGetEngine(DunmoraViewControllerRef controller) { return &controller->engine; }
// The failure used by EngineWithoutViewFailsCreation: a valid controller with a null view.
DunmoraViewRef DunmoraViewControllerGetView(DunmoraViewControllerRef controller) {
  return gEngine->noView ? nullptr : &controller->view;
}
void DunmoraViewControllerForceRedraw(DunmoraViewControllerRef) { gEngine->calls.push_back("redraw"); }
bool DunmoraViewControllerHandleTopLevelWindowProc(DunmoraViewControllerRef, DunmoraNativeWindow, uint32_t message,
                                                   uintptr_t, intptr_t, intptr_t* result) {
  // Returning false leaves `result` untouched and lets the window go on to its base handler.
  if (!gEngine->claimed.count(message)) return false;
  *result = gEngine->claimResult;
  return true;
}
DunmoraNativeWindow DunmoraViewGetNativeWindow(DunmoraViewRef) { return gEngine->view; }
// All plug-ins share one registrar; the recorded names tell which was asked for and when.
DunmoraPluginRegistrarRef DunmoraEngineGetPluginRegistrar(DunmoraEngineRef, const char* name) {
  gEngine->calls.push_back(std::string("registrar ") + name);
  static DunmoraPluginRegistrar_ registrar;
  return &registrar;
}
// The callback is recorded but not kept or called, so no first frame ever arrives and engine
// windows stay hidden in these tests.
void DunmoraEngineSetNextFrameCallback(DunmoraEngineRef, DunmoraVoidCallback, void*) {
  gEngine->calls.push_back("next_frame");
}
void DunmoraEngineReloadSystemFonts(DunmoraEngineRef) { ++gEngine->fontReloads; }
const char* DunmoraPluginRegistrarGetName(DunmoraPluginRegistrarRef) { return ""; }
void DunmoraPluginRegistrarPublish(DunmoraPluginRegistrarRef, const char*, void*) {}
void* DunmoraServiceLookup(const char*) { return nullptr; }
// A fixed 96 means a scale of 1.
uint32_t DunmoraGetDpiForMonitor(DunmoraNativeMonitor) { return 96; }
void DunmoraEngineResyncOutputStreams(void) {}

// The plug-in entry points are defined here too, each only noting its call, so the order of
// registration can be checked without the real plug-ins.
void DeepLinksPluginRegister(DunmoraPluginRegistrarRef) { gEngine->calls.push_back("deep_links"); }
void FileSelectorPluginRegister(DunmoraPluginRegistrarRef) { gEngine->calls.push_back("file_selector"); }
void SecureStoragePluginRegister(DunmoraPluginRegistrarRef) { gEngine->calls.push_back("secure_storage"); }
void PrintingPluginRegister(DunmoraPluginRegistrarRef) { gEngine->calls.push_back("printing"); }
void UrlLauncherPluginRegister(DunmoraPluginRegistrarRef) { gEngine->calls.push_back("url_launcher"); }
}

namespace {

using dm::win32::EngineWindow;
using dm::win32::Win32Window;

// Records what the base handler passes on to the system's default procedure.
std::vector<UINT> gDefaultProcedureMessages;
// Messages still go on to DefWindowProcW, because creating, sizing and closing a window depend on
// its default handling.
LRESULT CALLBACK RecordingDefaultProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  gDefaultProcedureMessages.push_back(message);
  return DefWindowProcW(window, message, wparam, lparam);
}

struct AttributeCall {
  DWORD attribute;
  BOOL value;
};
std::vector<AttributeCall> gAttributeCalls;
// Keeps only BOOL-sized attributes and reports success without touching the window, so the tests
// do not depend on what the system supports.
HRESULT WINAPI RecordingSetWindowAttribute(HWND, DWORD attribute, LPCVOID value, DWORD size) {
  if (size == sizeof(BOOL)) gAttributeCalls.push_back({attribute, *static_cast<const BOOL*>(value)});
  return S_OK;
}

const wchar_t kPersonalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// No value deletes the entry, which stands for a user who has no such setting; deleting one that
// is already absent does no harm.
void SetLightTheme(std::optional<DWORD> value) {
  if (value) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD, &*value, sizeof(DWORD));
  } else {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
  }
}

// Empties the thread's message queue without dispatching, so whatever was waiting is lost. WM_QUIT
// is delivered only after other posted messages, so the loop runs until nothing is left.
bool QuitPosted() {
  MSG message;
  bool quit = false;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    if (message.message == WM_QUIT) quit = true;
  return quit;
}

// Puts the recorders in place of the system calls before a test creates its window. Each test gets
// a new fixture object and so a fresh engine.
class RunnerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    gEngine = &engine;
    // The hooks are shared by the whole process; this copy lets TearDown put the real ones back.
    saved = dm::win32::win32WindowHooks();
    dm::win32::win32WindowHooks().defaultProcedure = RecordingDefaultProcedure;
    dm::win32::win32WindowHooks().setWindowAttribute = RecordingSetWindowAttribute;
    gDefaultProcedureMessages.clear();
    gAttributeCalls.clear();
    // Discards a quit message left by an earlier test, which would otherwise be counted for this
    // one.
    QuitPosted();
  }
  void TearDown() override {
    dm::win32::win32WindowHooks() = saved;
    // The registry outlives the test, so the setting is removed even after a failure.
    SetLightTheme(std::nullopt);
    gEngine = nullptr;
  }

  bool SawInDefaultProcedure(UINT message) const {
    for (UINT seen : gDefaultProcedureMessages)
      if (seen == message) return true;
    return false;
  }

  TestEngine engine;
  dm::win32::Win32WindowHooks saved{};
  dm::win32::EngineProject project{"data", "", {}};
};

TEST_F(RunnerWindow, TitleBarFollowsTheUsersLightOrDarkSetting) {
  struct Case {
    std::optional<DWORD> appsUseLightTheme;
    std::optional<BOOL> dark;  // nothing: the attribute is not touched
  };
  // The setting says "light" and the attribute says "dark", so 0 must give TRUE and 1 FALSE.
  // Without a setting, no call is expected.
  for (const Case& c : {Case{0, TRUE}, Case{1, FALSE}, Case{std::nullopt, std::nullopt}}) {
    SCOPED_TRACE(c.appsUseLightTheme ? int(*c.appsUseLightTheme) : -1);
    SetLightTheme(c.appsUseLightTheme);
    // The record is cleared in each round, so the count of one refers to this window alone.
    gAttributeCalls.clear();
    Win32Window window;
    ASSERT_TRUE(window.Create(L"theme", {10, 10}, {200, 100}));
    if (c.dark) {
      ASSERT_EQ(gAttributeCalls.size(), 1u);
      EXPECT_EQ(gAttributeCalls[0].attribute, 20u);
      EXPECT_EQ(gAttributeCalls[0].value, *c.dark);
    } else {
      EXPECT_TRUE(gAttributeCalls.empty());
    }
  }
}

TEST_F(RunnerWindow, ColourChangeReappliesTheTitleBarTheme) {
  SetLightTheme(1);
  Win32Window window;
  ASSERT_TRUE(window.Create(L"theme", {10, 10}, {200, 100}));
  SetLightTheme(0);
  // Creation has already applied the light theme; clearing leaves only what the message below
  // causes. SendMessageW returns after handling, so the result can be checked at once.
  gAttributeCalls.clear();
  SendMessageW(window.GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
  ASSERT_EQ(gAttributeCalls.size(), 1u);
  EXPECT_EQ(gAttributeCalls[0].value, TRUE);
}

TEST_F(RunnerWindow, EngineStartsPluginsThenViewThenFrameRequest) {
  EngineWindow window(project);
  ASSERT_TRUE(window.Create(L"main", {10, 10}, {640, 360}));
  // "create" must come first because the registrars belong to the engine, and the frame is
  // requested last, when all plug-ins are ready. The redraw follows the request.
  const std::vector<std::string> expected = {
      "create",
      "registrar DeepLinksPlugin", "deep_links",
      "registrar FileSelectorPlugin", "file_selector",
      "registrar SecureStoragePlugin", "secure_storage",
      "registrar PrintingPlugin", "printing",
      "registrar UrlLauncherPlugin", "url_launcher",
      "next_frame", "redraw"};
  EXPECT_EQ(engine.calls, expected);
  // The view fills the client area and the window waits, hidden, for the first frame.
  EXPECT_EQ(GetParent(engine.view), window.GetHandle());
  RECT client{}, view{};
  // Client rectangles start at 0,0, so right and bottom are the width and height.
  GetClientRect(window.GetHandle(), &client);
  GetClientRect(engine.view, &view);
  EXPECT_EQ(view.right, client.right);
  EXPECT_EQ(view.bottom, client.bottom);
  EXPECT_FALSE(IsWindowVisible(window.GetHandle()));
}

TEST_F(RunnerWindow, EngineWithoutViewFailsCreation) {
  engine.noView = true;
  EngineWindow window(project);
  EXPECT_FALSE(window.Create(L"main", {10, 10}, {640, 360}));
  // IsWindowVisible gives FALSE for a null handle as well, so this holds whether or not a window
  // remains.
  EXPECT_FALSE(IsWindowVisible(window.GetHandle()));
  EXPECT_EQ(std::count(engine.calls.begin(), engine.calls.end(), "next_frame"), 0);
}

TEST_F(RunnerWindow, MessageTheEngineHandlesNeverReachesTheBaseHandler) {
  EngineWindow window(project);
  ASSERT_TRUE(window.Create(L"main", {10, 10}, {640, 360}));
  HWND hwnd = window.GetHandle();
  // Claimed only after Create, so the messages sent during creation took their normal path.
  engine.claimed = {WM_KEYDOWN, WM_SIZE};
  engine.claimResult = 42;
  gDefaultProcedureMessages.clear();

  // The 42 can come only from the engine, which shows that its result is returned to the sender.
  EXPECT_EQ(SendMessageW(hwnd, WM_KEYDOWN, 'A', 0), 42);
  EXPECT_FALSE(SawInDefaultProcedure(WM_KEYDOWN));

  // A claimed WM_SIZE does not resize the view; an unclaimed one does.
  RECT before{};
  GetClientRect(engine.view, &before);
  // SetWindowPos delivers WM_SIZE before it returns, so the view can be measured right afterwards.
  SetWindowPos(hwnd, nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT after{};
  GetClientRect(engine.view, &after);
  EXPECT_EQ(after.right, before.right);

  engine.claimed.clear();
  SendMessageW(hwnd, WM_KEYDOWN, 'A', 0);
  EXPECT_TRUE(SawInDefaultProcedure(WM_KEYDOWN));
  // The size differs from the 500x300 above; with the same size no WM_SIZE would follow.
  SetWindowPos(hwnd, nullptr, 0, 0, 400, 250, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT client{};
  GetClientRect(hwnd, &client);
  GetClientRect(engine.view, &after);
  EXPECT_EQ(after.right, client.right);
  EXPECT_EQ(after.bottom, client.bottom);
}

TEST_F(RunnerWindow, FontChangeReloadsEngineFontsAndReachesTheBaseHandler) {
  EngineWindow window(project);
  ASSERT_TRUE(window.Create(L"main", {10, 10}, {640, 360}));
  gDefaultProcedureMessages.clear();
  SendMessageW(window.GetHandle(), WM_FONTCHANGE, 0, 0);
  // Exactly one reload, and the message must still be passed on afterwards.
  EXPECT_EQ(engine.fontReloads, 1);
  EXPECT_TRUE(SawInDefaultProcedure(WM_FONTCHANGE));
}

TEST_F(RunnerWindow, ClosingStopsTheEngineAndEndsTheLoopOnlyWhenAsked) {
  // Both rounds use the same engine record, which is why it is cleared at the start of each.
  for (bool quitOnClose : {false, true}) {
    SCOPED_TRACE(quitOnClose);
    engine.calls.clear();
    EngineWindow window(project);
    ASSERT_TRUE(window.Create(L"main", {10, 10}, {640, 360}));
    window.SetQuitOnClose(quitOnClose);
    // The default handling of WM_CLOSE destroys the window, so by the time this returns the handle
    // is cleared and the engine stopped.
    SendMessageW(window.GetHandle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(window.GetHandle(), nullptr);
    EXPECT_EQ(engine.calls.back(), "destroy");
    // Checking also drains the queue, so one round cannot affect the next.
    EXPECT_EQ(QuitPosted(), quitOnClose);
  }
}

TEST_F(RunnerWindow, SecondCreateReplacesTheWindowAndClassLivesWithTheObjects) {
  WNDCLASSW info{};
  {
    Win32Window first;
    // Never gets a window of its own: the class is tied to living objects, not to open windows.
    Win32Window other;
    ASSERT_TRUE(first.Create(L"one", {10, 10}, {200, 100}));
    // Kept because the second Create changes what GetHandle returns.
    HWND earlier = first.GetHandle();
    ASSERT_TRUE(first.Create(L"two", {20, 20}, {200, 100}));
    EXPECT_FALSE(IsWindow(earlier));
    EXPECT_TRUE(IsWindow(first.GetHandle()));
    first.Destroy();
    // `other` still lives: the class stays registered.
    EXPECT_TRUE(Win32Window::ClassRegistered());
    EXPECT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), Win32Window::ClassName(), &info));
  }
  // Both objects ended with the block above, and the last one takes the class with it. The system
  // is asked as well, so the object's own flag is not the only evidence.
  EXPECT_FALSE(Win32Window::ClassRegistered());
  EXPECT_FALSE(GetClassInfoW(GetModuleHandleW(nullptr), Win32Window::ClassName(), &info));
  // And it registers again for a later window.
  Win32Window again;
  EXPECT_TRUE(again.Create(L"again", {10, 10}, {200, 100}));
}

TEST_F(RunnerWindow, DpiChangeMovesTheWindowToTheSuggestedRectangle) {
  Win32Window window;
  ASSERT_TRUE(window.Create(L"dpi", {10, 10}, {200, 100}));
  // The suggestion is 500x300 at (30, 40). Scaling the old 200x100 by 144 / 96 would give 300x150,
  // so the checks show that the rectangle is taken as given.
  RECT suggested{30, 40, 530, 340};
  EXPECT_EQ(SendMessageW(window.GetHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)), 0);
  RECT frame{};
  GetWindowRect(window.GetHandle(), &frame);
  EXPECT_EQ(frame.left, 30);
  EXPECT_EQ(frame.top, 40);
  EXPECT_EQ(frame.right, 530);
  EXPECT_EQ(frame.bottom, 340);
}

TEST_F(RunnerWindow, DisplayCoversItsMonitorAsABorderlessPopUpThatNeverActivates) {
  Win32Window window;
  // Set before Create, so it is in force from the window's first moment.
  window.SetNoActivate(true);
  ASSERT_TRUE(window.Create(L"display", {60, 60}, {1024, 640}));
  // An 800x600 area that need not belong to a real monitor: CoverMonitor takes the rectangle, so
  // one screen is enough for this test.
  const RECT monitor{100, 50, 900, 650};
  dm::win32::CoverMonitor(window.GetHandle(), monitor);
  // The system keeps WS_CLIPSIBLINGS on every top-level window whatever is set.
  const auto style = DWORD(GetWindowLongPtrW(window.GetHandle(), GWL_STYLE)) & ~DWORD(WS_CLIPSIBLINGS);
  // Full equality also shows that the caption, the sizing border and WS_VISIBLE are absent.
  EXPECT_EQ(style, DWORD(WS_POPUP | WS_CLIPCHILDREN));
  EXPECT_TRUE(GetWindowLongPtrW(window.GetHandle(), GWL_EXSTYLE) & WS_EX_NOACTIVATE);
  RECT frame{};
  GetWindowRect(window.GetHandle(), &frame);
  EXPECT_TRUE(EqualRect(&frame, &monitor));
  EXPECT_FALSE(IsWindowVisible(window.GetHandle())) << "shown only at the first frame";
}

TEST(RunnerDisplayPlacement, PrimaryMonitorIsNeverChosen) {
  // wine shows one monitor, the primary one: the display stays a normal window.
  EXPECT_FALSE(dm::win32::FindDisplayMonitor().found);
}

TEST(RunnerArguments, ConvertsToUtf8AndEmptiesWhatIsNotValidUtf16) {
  EXPECT_EQ(dm::win32::Utf8FromUtf16(L"--port=4000"), "--port=4000");
  // Four Arabic letters of two bytes each.
  EXPECT_EQ(dm::win32::Utf8FromUtf16(L"\u0634\u0627\u0634\u0629"), "\xd8\xb4\xd8\xa7\xd8\xb4\xd8\xa9");
  // On Windows this character is two wchar_t units, a surrogate pair, which must join into one
  // four-byte sequence rather than two of three bytes.
  EXPECT_EQ(dm::win32::Utf8FromUtf16(L"\U0001F600"), "\xf0\x9f\x98\x80");
  const wchar_t loneSurrogate[] = {L'a', wchar_t(0xD800), L'b', 0};
  // One bad unit empties the whole result; the valid "a" and "b" around it are not kept.
  EXPECT_EQ(dm::win32::Utf8FromUtf16(loneSurrogate), "");
  EXPECT_EQ(dm::win32::Utf8FromUtf16(L""), "");
}

}  // namespace
