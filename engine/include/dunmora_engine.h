/* The UI engine's C interface.
 *
 * The runner (Win32 or Linux) talks to the engine only through these functions, and the
 * plug-ins only through the registrar they are handed.  Handles are opaque; native window
 * handles are passed as plain pointer-sized values so that the header compiles unchanged
 * for Windows (HWND, HMONITOR) and for the Qt host (QWidget*, QScreen*). */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(DUNMORA_ENGINE_BUILD)
#    define DUNMORA_ENGINE_API __declspec(dllexport)
#  else
#    define DUNMORA_ENGINE_API __declspec(dllimport)
#  endif
#else
#  define DUNMORA_ENGINE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DunmoraProject_* DunmoraProjectRef;
typedef struct DunmoraViewController_* DunmoraViewControllerRef;
typedef struct DunmoraEngine_* DunmoraEngineRef;
typedef struct DunmoraView_* DunmoraViewRef;
typedef struct DunmoraPluginRegistrar_* DunmoraPluginRegistrarRef;

/* A native window (HWND on Windows, QWidget* in the Qt host) and a monitor (HMONITOR / QScreen*). */
typedef void* DunmoraNativeWindow;
typedef void* DunmoraNativeMonitor;

typedef void (*DunmoraVoidCallback)(void* user_data);

/* --- Project --------------------------------------------------------------------------
 * A project names the "data" folder (relative paths resolve against the executable's
 * folder); the assets folder, the Unicode data file and the application library live in it.
 * The entry arguments are copied, UTF-8, in order. */
DUNMORA_ENGINE_API DunmoraProjectRef DunmoraProjectCreate(const char* data_folder);
DUNMORA_ENGINE_API void DunmoraProjectSetEntryArguments(DunmoraProjectRef project, int argc,
                                                        const char* const* argv);
/* Entry point name of the application library; NULL or "" means the default entry. */
DUNMORA_ENGINE_API void DunmoraProjectSetEntryPoint(DunmoraProjectRef project, const char* name);
DUNMORA_ENGINE_API const char* DunmoraProjectGetAssetsPath(DunmoraProjectRef project);
DUNMORA_ENGINE_API const char* DunmoraProjectGetIcuDataPath(DunmoraProjectRef project);
DUNMORA_ENGINE_API const char* DunmoraProjectGetAppLibraryPath(DunmoraProjectRef project);
DUNMORA_ENGINE_API void DunmoraProjectDestroy(DunmoraProjectRef project);

/* --- View controller ------------------------------------------------------------------
 * Starts the engine for the project with a view of the given size in physical pixels: the
 * engine loads the application library and runs its entry with the entry arguments.
 * Gives NULL when nothing could be made at all; a controller whose engine or view is NULL
 * means the engine did not start. */
DUNMORA_ENGINE_API DunmoraViewControllerRef DunmoraViewControllerCreate(int width, int height,
                                                                        DunmoraProjectRef project);
DUNMORA_ENGINE_API void DunmoraViewControllerDestroy(DunmoraViewControllerRef controller);
DUNMORA_ENGINE_API DunmoraEngineRef DunmoraViewControllerGetEngine(DunmoraViewControllerRef controller);
DUNMORA_ENGINE_API DunmoraViewRef DunmoraViewControllerGetView(DunmoraViewControllerRef controller);
DUNMORA_ENGINE_API void DunmoraViewControllerForceRedraw(DunmoraViewControllerRef controller);
/* Offers a top-level window message to the engine first.  Gives true and sets *result when
 * the engine handled it; false means "not handled". */
DUNMORA_ENGINE_API bool DunmoraViewControllerHandleTopLevelWindowProc(
    DunmoraViewControllerRef controller, DunmoraNativeWindow window, uint32_t message,
    uintptr_t wparam, intptr_t lparam, intptr_t* result);

/* --- View and engine ------------------------------------------------------------------ */
DUNMORA_ENGINE_API DunmoraNativeWindow DunmoraViewGetNativeWindow(DunmoraViewRef view);
/* The registrar of one plug-in, by its registration name; owned by the engine. */
DUNMORA_ENGINE_API DunmoraPluginRegistrarRef DunmoraEngineGetPluginRegistrar(DunmoraEngineRef engine,
                                                                             const char* plugin_name);
/* Calls callback(user_data) once, after the engine's next drawn frame. */
DUNMORA_ENGINE_API void DunmoraEngineSetNextFrameCallback(DunmoraEngineRef engine,
                                                          DunmoraVoidCallback callback,
                                                          void* user_data);
DUNMORA_ENGINE_API void DunmoraEngineReloadSystemFonts(DunmoraEngineRef engine);

/* --- Plug-in registrar ----------------------------------------------------------------
 * A plug-in publishes its service object under a service name; the application looks it up
 * by the same name.  Ownership stays with the plug-in's library (services live for the
 * process). */
DUNMORA_ENGINE_API const char* DunmoraPluginRegistrarGetName(DunmoraPluginRegistrarRef registrar);
DUNMORA_ENGINE_API void DunmoraPluginRegistrarPublish(DunmoraPluginRegistrarRef registrar,
                                                      const char* service_name, void* service);
DUNMORA_ENGINE_API void* DunmoraServiceLookup(const char* service_name);

/* --- Process-wide -------------------------------------------------------------------- */
DUNMORA_ENGINE_API uint32_t DunmoraGetDpiForMonitor(DunmoraNativeMonitor monitor);
/* After the runner attached a console, lets the engine resynchronise its output streams. */
DUNMORA_ENGINE_API void DunmoraEngineResyncOutputStreams(void);

/* The application library's default entry: called with the entry arguments; gives the root
 * view the engine hosts (a QWidget* in the Qt engine), or NULL when the application could not
 * start. */
#define DUNMORA_APP_DEFAULT_ENTRY "dunmora_app_main"
typedef void* (*DunmoraAppEntry)(int argc, const char* const* argv);

#ifdef __cplusplus
}
#endif
