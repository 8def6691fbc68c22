// Conformance runner (test support): runs one QFL source file as a program in
// the chosen engine and prints what it writes with show_debug_message and any
// error report.
//
//   qfl_run vm|tree FILE
//
// The file holds the main program, then optionally scripts, each starting at a
// line "#script NAME"; the host is described in qfl_host.h.
#include "qfl_host.h"

#include <cstdlib>

int main(int argc, char **argv) {
  if (argc != 3 || (std::strcmp(argv[1], "vm") != 0 && std::strcmp(argv[1], "tree") != 0)) {
    std::fprintf(stderr, "usage: qfl_run vm|tree FILE\n");
    return 2;
  }
  std::string source;
  if (!qfl_host::ReadFile(argv[2], &source)) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 2;
  }
  setvbuf(stdout, nullptr, _IONBF, 0);
  qfl_host::Start(std::strcmp(argv[1], "vm") == 0);
  // The host's instances and scripts go on every way out, a fatal error's
  // exit among them, before the tables that hold them are destroyed.
  std::atexit(qfl_host::Stop);

  std::string mainText;
  CCode *program = qfl_host::CompileSource(source, &mainText);
  if (program == nullptr) return 0;
  ScriptValue result = MakeReal(0.0);
  CInstance *self = qfl_host::g_instances[0];
  if (!Code_Execute(self, self, program, &result))
    DebugConsole.Output("RUN ERROR: %s\n", CompileErrorText ? CompileErrorText : "");
  FreeValue(result);
  delete program;
  return 0;
}
