#pragma once

// The program's top-level window: a plain Win32 window that hosts one child (the engine's
// view), is created at a size scaled for the DPI of the monitor it opens on, follows the
// user's light/dark choice in its title bar and can be shown without taking activation.

#include <windows.h>

#include <string>

namespace dm::win32 {

// What the window asks of the system where a test needs to watch the call. Production code
// never changes these; a test swaps a pointer and puts it back.
struct Win32WindowHooks {
  HRESULT(WINAPI* setWindowAttribute)(HWND, DWORD, LPCVOID, DWORD);
  LRESULT(CALLBACK* defaultProcedure)(HWND, UINT, WPARAM, LPARAM);
};
Win32WindowHooks& win32WindowHooks();

// The window attribute that switches a title bar to its dark form.
inline constexpr DWORD kDwmUseImmersiveDarkMode = 20;

class Win32Window {
 public:
  struct Point {
    int x = 0;
    int y = 0;
  };
  struct Size {
    int width = 0;
    int height = 0;
  };

  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Makes the (still hidden) window. Origin and size are logical pixels, scaled by the DPI of
  // the monitor nearest the origin. Any window this object already has is destroyed first.
  bool Create(const std::wstring& title, const Point& origin, const Size& size);

  // Shows the window; without activation when the no-activate flag is set.
  bool Show();

  void Destroy();

  // Hosts `content` as the only child, filling the client area.
  void SetChildContent(HWND content);

  HWND GetHandle() const { return windowHandle_; }

  // When set, destroying the window ends the thread's message loop.
  void SetQuitOnClose(bool quitOnClose) { quitOnClose_ = quitOnClose; }

  // Set by the owner before Create: the window never takes activation and never gives its
  // child the keyboard focus (the customer display must not steal the till's keyboard).
  void SetNoActivate(bool noActivate) { noActivate_ = noActivate; }
  bool NoActivate() const { return noActivate_; }

  RECT GetClientArea() const;

  // Applies the user's light or dark application setting to the title bar of `window`.
  static void UpdateTheme(HWND window);

  // Registered class name, the same for registration, creation and unregistration.
  static const wchar_t* ClassName();
  static bool ClassRegistered();

 protected:
  virtual LRESULT MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
  virtual bool OnCreate();
  virtual void OnDestroy();

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
  static Win32Window* FromHandle(HWND window);

  bool quitOnClose_ = false;
  bool noActivate_ = false;
  HWND windowHandle_ = nullptr;
  HWND childContent_ = nullptr;
};

}  // namespace dm::win32
