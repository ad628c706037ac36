// The library entry point of a Windows gauge module. The modules carry no C
// runtime start-up code: this is the whole of it.
#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI gaugeEntry(HINSTANCE module, DWORD, LPVOID) {
#if defined(JETPANEL_DISABLE_THREAD_CALLS)
    // Thread start and end notifications are of no use to the gauge.
    DisableThreadLibraryCalls(module);
#else
    (void)module;
#endif
    return TRUE;
}
#endif
