/* The test tools (pdftotext, openssl, xmllint, zbarimg, ...) for tests that run under wine.
 *
 * The tests start the tools by name, as on Linux; Windows looks for "<name>.exe". This program
 * is copied under each tool's name into a folder on the tests' path and runs the host's
 * /usr/bin/<name> (wine starts Linux programs given by their path), with every argument that is a
 * Windows path turned into the same file's Linux path. Standard input and output are handed on
 * and the tool's exit code is ours. */
#include <windows.h>
#include <shellapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

typedef char* (*UnixNameFn)(LPCWSTR);

/* "C:\..." or "C:/..." anywhere after an "=" or at the start. */
static const wchar_t* windowsPathIn(const wchar_t* arg) {
  const wchar_t* p = arg;
  const wchar_t* eq = wcschr(arg, L'=');
  if (eq && !(iswalpha(arg[0]) && arg[1] == L':')) p = eq + 1;
  if (iswalpha(p[0]) && p[1] == L':' && (p[2] == L'\\' || p[2] == L'/')) return p;
  return NULL;
}

/* Appends `text` quoted the way the command line is split again. */
static void appendQuoted(wchar_t* out, size_t cap, const wchar_t* text) {
  size_t n = wcslen(out);
  if (n + 2 < cap) out[n++] = L'"';
  for (const wchar_t* c = text; *c && n + 4 < cap; ++c) {
    size_t slashes = 0;
    while (*c == L'\\') { ++slashes; ++c; }
    if (!*c || *c == L'"') slashes *= 2;
    while (slashes-- && n + 4 < cap) out[n++] = L'\\';
    if (!*c) break;
    if (*c == L'"') out[n++] = L'\\';
    out[n++] = *c;
  }
  if (n + 2 < cap) out[n++] = L'"';
  out[n] = 0;
}

int wmain(void) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 1) return 127;

  /* Our own name, without folder and ".exe", is the tool's. */
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(NULL, self, MAX_PATH);
  wchar_t* name = wcsrchr(self, L'\\');
  name = name ? name + 1 : self;
  wchar_t* dot = wcsrchr(name, L'.');
  if (dot) *dot = 0;

  UnixNameFn unixName = (UnixNameFn)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");

  static wchar_t command[32768];
  swprintf(command, 32768, L"\\usr\\bin\\%ls", name);
  for (int i = 1; i < argc; ++i) {
    wcscat(command, L" ");
    const wchar_t* path = windowsPathIn(argv[i]);
    if (path && unixName) {
      char* unix = unixName(path);
      if (unix) {
        wchar_t converted[4096];
        size_t keep = (size_t)(path - argv[i]);
        wcsncpy(converted, argv[i], keep);
        MultiByteToWideChar(CP_UTF8, 0, unix, -1, converted + keep, (int)(4096 - keep));
        HeapFree(GetProcessHeap(), 0, unix);
        appendQuoted(command, 32768, converted);
        continue;
      }
    }
    appendQuoted(command, 32768, argv[i]);
  }

  STARTUPINFOW si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) {
    fwprintf(stderr, L"%ls: cannot start /usr/bin/%ls (%lu)\n", name, name, GetLastError());
    return 127;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  return (int)code;
}
