/*
 * Wraps one top-level window in an object and routes its messages to virtual methods. Create
 * registers the shared window class if needed and passes `this` to CreateWindowExW; WndProc stores
 * that pointer in the window at WM_NCCREATE and uses it to find the object for later messages.
 * Destroy can be entered by the owner or through WM_DESTROY, and clearing windowHandle_ keeps the
 * two paths from destroying the window twice. The object count and the registration flag are
 * process-wide and have no lock.
 */
#include "win32_window.h"

#include <dwmapi.h>

#include "dm/runner/runner_core.h"
#include "dunmora_engine.h"
#include "resource.h"

namespace dm::win32 {

namespace {

constexpr const wchar_t kWindowClassName[] = L"DUNMORA_RUNNER_WINDOW";

// Live Win32Window objects in the process; the class is unregistered when the last one goes.
int gActiveWindowCount = 0;
bool gClassRegistered = false;

void EnableNonClientScaling(HWND window) {
  // Looked up at run time: the call exists from Windows 10 1607 on only.
  HMODULE user32 = LoadLibraryW(L"User32.dll");
  if (!user32) return;
  using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
  auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (enable) enable(window);
  // Only drops the reference taken by LoadLibraryW above.
  FreeLibrary(user32);
}

}  // namespace

Win32WindowHooks& win32WindowHooks() {
  static Win32WindowHooks hooks{&DwmSetWindowAttribute, &DefWindowProcW};
  return hooks;
}

Win32Window::Win32Window() { ++gActiveWindowCount; }

Win32Window::~Win32Window() {
  // Counted down before Destroy, so that the last object sees zero there and unregisters the
  // class.
  --gActiveWindowCount;
  // Virtual calls made from a base destructor reach only this class's OnDestroy, so a derived
  // class must release its own resources in its own destructor.
  Destroy();
}

const wchar_t* Win32Window::ClassName() { return kWindowClassName; }

bool Win32Window::ClassRegistered() { return gClassRegistered; }

bool Win32Window::Create(const std::wstring& title, const Point& origin, const Size& size) {
  // Reaches OnDestroy even on a fresh object, so overrides must cope with having nothing to
  // release.
  Destroy();

  if (!gClassRegistered) {
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &Win32Window::WndProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kWindowClassName;
    // A class left behind by an earlier object whose unregistration failed is still usable.
    if (RegisterClassW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) gClassRegistered = true;
  }

  const POINT target{origin.x, origin.y};
  // An origin outside every monitor still gets a usable DPI, that of the nearest one.
  HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
  const unsigned dpi = DunmoraGetDpiForMonitor(monitor);
  dm::runner::WindowSpec logical;
  logical.x = origin.x;
  logical.y = origin.y;
  logical.width = size.width;
  logical.height = size.height;
  const dm::runner::Rect physical = dm::runner::scaleForDpi(logical, dpi);

  HWND window = CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, physical.left,
                                physical.top, physical.width(), physical.height(), nullptr, nullptr,
                                GetModuleHandleW(nullptr), this);
  // windowHandle_ needs no assignment here: WndProc set it during the call above.
  if (!window) return false;

  UpdateTheme(window);
  // When OnCreate fails the window still exists, until Destroy or the destructor removes it.
  return OnCreate();
}

bool Win32Window::Show() { return ShowWindow(windowHandle_, noActivate_ ? SW_SHOWNOACTIVATE : SW_SHOWNORMAL); }

void Win32Window::Destroy() {
  OnDestroy();
  if (windowHandle_) {
    // DestroyWindow sends WM_DESTROY before it returns, and that handler calls Destroy again. With
    // the member already null, the nested call does not destroy the window a second time.
    HWND window = windowHandle_;
    windowHandle_ = nullptr;
    DestroyWindow(window);
  }
  if (gActiveWindowCount == 0 && gClassRegistered) {
    // Fails while a window of the class still exists (a destruction in progress); the flag
    // then stays set and the outer call unregisters once the window is gone.
    if (UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr))) gClassRegistered = false;
  }
}

void Win32Window::SetChildContent(HWND content) {
  childContent_ = content;
  SetParent(content, windowHandle_);
  const RECT frame = GetClientArea();
  MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
  // Focusing the child could activate this window, so a no-activate window skips it.
  if (!noActivate_) SetFocus(childContent_);
}

RECT Win32Window::GetClientArea() const {
  RECT frame{};
  GetClientRect(windowHandle_, &frame);
  return frame;
}

void Win32Window::UpdateTheme(HWND window) {
  DWORD lightMode = 0;
  DWORD size = sizeof(lightMode);
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &lightMode, &size);
  // Without a readable setting the title bar keeps its current look.
  if (status != ERROR_SUCCESS) return;
  // The stored value means "light": 0 gives TRUE for dark, 1 gives FALSE.
  const BOOL dark = lightMode == 0 ? TRUE : FALSE;
  win32WindowHooks().setWindowAttribute(window, kDwmUseImmersiveDarkMode, &dark, sizeof(dark));
}

// Null until WM_NCCREATE has stored the pointer; a few messages, such as WM_GETMINMAXINFO, can
// arrive earlier, and WndProc gives them default handling.
Win32Window* Win32Window::FromHandle(HWND window) {
  return reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK Win32Window::WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32Window*>(create->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    EnableNonClientScaling(window);
    // Set this early because messages sent later during creation already use the handle.
    self->windowHandle_ = window;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  if (Win32Window* self = FromHandle(window)) return self->MessageHandler(window, message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  switch (message) {
    case WM_DESTROY:
      // The window is already being destroyed, for instance after the user closed it, so Destroy
      // must only run the cleanup and not call DestroyWindow.
      windowHandle_ = nullptr;
      Destroy();
      if (quitOnClose_) PostQuitMessage(0);
      return 0;

    case WM_DPICHANGED: {
      // Windows supplies a rectangle suited to the new DPI. If the size changes, the WM_SIZE that
      // follows refits the child.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }

    case WM_SIZE:
      // WM_SIZE can arrive before SetChildContent has supplied a child.
      if (childContent_) {
        const RECT frame = GetClientArea();
        MoveWindow(childContent_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
      }
      return 0;

    case WM_ACTIVATE:
      if (childContent_) SetFocus(childContent_);
      return 0;

    case WM_DWMCOLORIZATIONCOLORCHANGED:
      UpdateTheme(window);
      return 0;
  }
  return win32WindowHooks().defaultProcedure(window, message, wparam, lparam);
}

bool Win32Window::OnCreate() { return true; }

void Win32Window::OnDestroy() {}

}  // namespace dm::win32
