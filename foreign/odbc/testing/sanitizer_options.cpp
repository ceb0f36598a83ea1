// Sanitizer settings of the foreign test program. The SQLite ODBC driver leaks a few
// blocks on every connect and pxlib leaks in its own index reader (used by the tests as
// the independent side); both are outside our code, so their leaks are suppressed by
// library name. The slow unwinder is needed to see those libraries in the stacks: they
// are built without frame pointers.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libsqlite3odbc.so\n"
         "leak:libpx.so\n";
}
