/* The test tools (pdftotext, openssl, xmllint, zbarimg, ...) for tests that run under wine.
 *
 * The tests start the tools by name, as on Linux; Windows looks for "<name>.exe". This program
 * is copied under each tool's name into a folder on the tests' path and runs the host's
 * /usr/bin/<name> (wine starts Linux programs given by their path), with every argument that is a
 * Windows path turned into the same file's Linux path. The tool's exit code is ours.
 *
 * A Linux program started by wine does not get the Windows pipes its caller gave us: it would
 * read and write the standard streams wine itself was started with (the test's output would go to
 * ctest's log and the test would read nothing). So the input is collected into a file first, the
 * tool writes into files, and those are then handed on through our own Windows handles. The
 * caller must therefore close the tool's input (QProcess::closeWriteChannel) before it ends. */
#include <windows.h>
#include <shellapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

typedef char* (*UnixNameFn)(LPCWSTR);
typedef LONG(__cdecl* SpawnFn)(char* const argv[], int wait);

static UnixNameFn unixName;

/* "C:\..." or "C:/..." anywhere after an "=" or at the start. */
static const wchar_t* windowsPathIn(const wchar_t* arg) {
  const wchar_t* p = arg;
  const wchar_t* eq = wcschr(arg, L'=');
  if (eq && !(iswalpha(arg[0]) && arg[1] == L':')) p = eq + 1;
  if (iswalpha(p[0]) && p[1] == L':' && (p[2] == L'\\' || p[2] == L'/')) return p;
  return NULL;
}

/* A new empty file in the temporary folder: its Windows name in `path`, its Linux name returned. */
static char* tempFile(wchar_t path[MAX_PATH]) {
  wchar_t dir[MAX_PATH];
  if (!GetTempPathW(MAX_PATH, dir) || !GetTempFileNameW(dir, L"dmt", 0, path)) return NULL;
  return unixName(path);
}

/* Everything `from` gives until its end, appended to `path`. */
static BOOL collect(HANDLE from, const wchar_t* path) {
  HANDLE to = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (to == INVALID_HANDLE_VALUE) return FALSE;
  char buf[65536];
  DWORD n = 0, written = 0;
  BOOL ok = TRUE;
  while (ReadFile(from, buf, sizeof buf, &n, NULL) && n > 0)
    if (!WriteFile(to, buf, n, &written, NULL) || written != n) {
      ok = FALSE;
      break;
    }
  CloseHandle(to);
  return ok;
}

/* The file at `path`, written to `to`. */
static void handOn(const wchar_t* path, HANDLE to) {
  HANDLE from = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (from == INVALID_HANDLE_VALUE) return;
  char buf[65536];
  DWORD n = 0, written = 0;
  while (ReadFile(from, buf, sizeof buf, &n, NULL) && n > 0)
    for (DWORD done = 0; done < n; done += written)
      if (!WriteFile(to, buf + done, n - done, &written, NULL)) goto end;
end:
  CloseHandle(from);
}

/* A wide text as UTF-8, freshly allocated; `len` characters, or up to its end when -1. */
static char* utf8(const wchar_t* s, int len) {
  int n = WideCharToMultiByte(CP_UTF8, 0, s, len, NULL, 0, NULL, NULL);
  char* out = (char*)calloc((size_t)n + 1, 1);
  WideCharToMultiByte(CP_UTF8, 0, s, len, out, n, NULL, NULL);
  return out;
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

  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  SpawnFn spawn = (SpawnFn)GetProcAddress(ntdll, "__wine_unix_spawnvp");
  unixName = (UnixNameFn)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  if (!spawn || !unixName) {
    fwprintf(stderr, L"%ls: this bridge runs only under wine\n", name);
    return 127;
  }

  wchar_t inPath[MAX_PATH], outPath[MAX_PATH], errPath[MAX_PATH];
  char* in = tempFile(inPath);
  char* out = tempFile(outPath);
  char* err = tempFile(errPath);
  if (!in || !out || !err) {
    fwprintf(stderr, L"%ls: no temporary files\n", name);
    return 127;
  }
  /* Input only from a pipe or a file: a console would never end. */
  HANDLE stdIn = GetStdHandle(STD_INPUT_HANDLE);
  const DWORD inType = stdIn && stdIn != INVALID_HANDLE_VALUE ? GetFileType(stdIn) : FILE_TYPE_UNKNOWN;
  if ((inType == FILE_TYPE_PIPE || inType == FILE_TYPE_DISK) && !collect(stdIn, inPath)) {
    fwprintf(stderr, L"%ls: the input could not be kept\n", name);
    return 127;
  }

  /* sh -c 'exec "$@" <in >out 2>err' with the tool and its arguments after the three files. */
  enum { kFixed = 7 };
  char** args = (char**)calloc((size_t)argc + kFixed + 1, sizeof(char*));
  char tool[MAX_PATH * 4];
  char* toolName = utf8(name, -1);
  snprintf(tool, sizeof tool, "/usr/bin/%s", toolName);
  args[0] = "/bin/sh";
  args[1] = "-c";
  args[2] = "in=$1 out=$2 err=$3; shift 3; exec \"$@\" <\"$in\" >\"$out\" 2>\"$err\"";
  args[3] = "sh";
  args[4] = in;
  args[5] = out;
  args[6] = err;
  args[kFixed] = tool;
  for (int i = 1; i < argc; ++i) {
    const wchar_t* path = windowsPathIn(argv[i]);
    char* unix = path ? unixName(path) : NULL;
    const int keep = path ? (int)(path - argv[i]) : -1;
    /* The part before a path (an option's "name="), then the path as Linux names it. */
    char* head = keep == 0 ? (char*)calloc(1, 1) : utf8(argv[i], keep);
    if (unix) {
      char* joined = (char*)calloc(strlen(head) + strlen(unix) + 1, 1);
      strcpy(joined, head);
      strcat(joined, unix);
      HeapFree(GetProcessHeap(), 0, unix);
      free(head);
      head = joined;
    }
    args[kFixed + i] = head;
  }
  const LONG code = spawn(args, 1);

  handOn(outPath, GetStdHandle(STD_OUTPUT_HANDLE));
  handOn(errPath, GetStdHandle(STD_ERROR_HANDLE));
  DeleteFileW(inPath);
  DeleteFileW(outPath);
  DeleteFileW(errPath);
  return (int)code;
}
