// A DLL that does nothing, put beside the Windows test program as a planted
// DLL would lie beside the real one: loading system DLLs must never take it.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
