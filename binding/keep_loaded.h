// Keeping the loaded module in memory until the process ends.
#ifndef QUARNET_BINDING_KEEP_LOADED_H
#define QUARNET_BINDING_KEEP_LOADED_H

namespace quarnet {

// Marks the module's own library as never to be unloaded. OpenMP's worker threads run
// code of the library and outlive the Lua state that loaded it, so unloading it when
// that state closes would pull their code from under them. On Linux the link does this
// (-z nodelete); on Windows the DLL is pinned, on macOS reopened with RTLD_NODELETE.
void KeepModuleLoaded();

}  // namespace quarnet

#endif  // QUARNET_BINDING_KEEP_LOADED_H
