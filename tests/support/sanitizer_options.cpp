// Built into every test program and into the sanitizer build of the program
// itself, so the sanitizers behave the same whether a test runs under ctest,
// by hand, or starts the program.  Only leaks inside the desktop libraries
// Qt loads are suppressed; leaks in our own code still fail the run.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

extern "C" {

#if defined(__SANITIZE_ADDRESS__)
// A suppression names a library, and the leak check runs after exit has
// unloaded what was opened at run time: the graphics driver that the
// system's GL loader opens for a Wayland window (Mesa's *_dri.so) is closed
// when the display goes, and a block it kept would be reported from an
// unknown module that no suppression can name.  Such a driver stays mapped
// to the end instead, so its blocks are still seen from it and its own
// leaks carry its name.  Every other library is closed as before.
int dlclose(void* Handle) noexcept {
  using TClose = int (*)(void*);
  static const TClose Close = reinterpret_cast<TClose>(dlsym(RTLD_NEXT, "dlclose"));
  link_map* Map = nullptr;
  if (dlinfo(Handle, RTLD_DI_LINKMAP, &Map) == 0 && Map && Map->l_name) {
    const char* Name = Map->l_name;
    const size_t Length = std::strlen(Name);
    constexpr char Suffix[] = "_dri.so";
    if (std::strstr(Name, "/dri/") && Length >= sizeof Suffix - 1 &&
        std::strcmp(Name + Length - (sizeof Suffix - 1), Suffix) == 0) {
      // Marks the loaded driver as never to be unloaded; the extra
      // reference this takes goes again at once.
      if (void* Kept = dlopen(Name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) Close(Kept);
    }
  }
  return Close(Handle);
}
#endif

const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libQt6Core.so\n"
         "leak:libQt6Gui.so\n"
         "leak:libQt6Widgets.so\n"
         "leak:libdbus-1.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:_dri.so\n";
}

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

}  // extern "C"
