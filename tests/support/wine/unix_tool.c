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
#include <string.h>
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

typedef LONG(__cdecl* SpawnFn)(char* const argv[], int wait);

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

  /* Wine runs a Linux program and waits for it (a Windows process handle of a Linux program would
   * end at once); the program has this process's standard input and output. */
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  SpawnFn spawn = (SpawnFn)GetProcAddress(ntdll, "__wine_unix_spawnvp");
  UnixNameFn unixName = (UnixNameFn)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  if (!spawn || !unixName) {
    fwprintf(stderr, L"%ls: this bridge runs only under wine\n", name);
    return 127;
  }

  char** args = (char**)calloc((size_t)argc + 1, sizeof(char*));
  char tool[MAX_PATH * 4];
  snprintf(tool, sizeof tool, "/usr/bin/%ls", name);
  args[0] = tool;
  for (int i = 1; i < argc; ++i) {
    const wchar_t* path = windowsPathIn(argv[i]);
    char* unix = path ? unixName(path) : NULL;
    size_t keep = path ? (size_t)(path - argv[i]) : wcslen(argv[i]);
    /* The part before a path (an option's "name="), then the path as Linux names it. */
    int head = WideCharToMultiByte(CP_UTF8, 0, argv[i], (int)keep, NULL, 0, NULL, NULL);
    size_t tail = unix ? strlen(unix) : 0;
    args[i] = (char*)calloc((size_t)head + tail + 1, 1);
    WideCharToMultiByte(CP_UTF8, 0, argv[i], (int)keep, args[i], head, NULL, NULL);
    if (unix) {
      memcpy(args[i] + head, unix, tail);
      HeapFree(GetProcessHeap(), 0, unix);
    }
  }
  fflush(stdout);
  fflush(stderr);
  return (int)spawn(args, 1);
}
