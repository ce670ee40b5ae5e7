#include "engine/sys/DriverLibraries.h"

#ifdef CORVEX_LEAK_CHECKED
#include <dlfcn.h>
#include <link.h>

#include <cstddef>

void GLimp_PinDriverLibraries() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        // A pinned library is never unloaded; the handle itself is not needed.
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
          dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      nullptr);
}
#else
void GLimp_PinDriverLibraries() {}
#endif
