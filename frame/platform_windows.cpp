// Windows side of the platform seam: the library entry routine and the
// system's own formatter.
#include <windows.h>

#include "platform.h"

int format_text(char* out, const char* format, va_list arguments) {
    return wvsprintfA(out, format, arguments);
}

// Reports success for every notification and does nothing else.
extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE, DWORD, LPVOID) { return TRUE; }
