// Sanitizer builds only: libraries stay loaded, so that a leak report can
// name the library that allocated (Mesa unloads its driver at the end).
extern "C" int dlclose(void*) { return 0; }
