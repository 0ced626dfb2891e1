#include "binding/keep_loaded.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <dlfcn.h>
#endif

namespace quarnet {

void KeepModuleLoaded() {
#if defined(_WIN32)
  HMODULE module = nullptr;  // a pinned module needs no release
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&KeepModuleLoaded), &module);
#elif defined(__APPLE__)
  Dl_info info;
  if (dladdr(reinterpret_cast<const void*>(&KeepModuleLoaded), &info) != 0 &&
      info.dli_fname != nullptr) {
    dlopen(info.dli_fname, RTLD_NOLOAD | RTLD_NODELETE);  // the handle is kept for good
  }
#endif
}

}  // namespace quarnet
