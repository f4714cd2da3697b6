// What the shared library exports: the public API only. Everything else in
// libpelvane.so stays hidden.
#pragma once

#if defined(PELVANE_BUILDING_LIBRARY)
#define PELVANE_API __attribute__((visibility("default")))
#else
#define PELVANE_API
#endif
