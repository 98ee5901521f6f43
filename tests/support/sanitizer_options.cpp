// Built into every test program and into the sanitizer build of the program
// itself, so the sanitizers behave the same whether a test runs under ctest,
// by hand, or starts the program.  Only leaks inside the desktop libraries
// Qt loads are suppressed; leaks in our own code still fail the run.
extern "C" {

const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libQt6Core.so\n"
         "leak:libQt6Gui.so\n"
         "leak:libQt6Widgets.so\n"
         "leak:libdbus-1.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n";
}

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

}  // extern "C"
