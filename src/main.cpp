// The program: the runtime with the compiled game linked in.
#include "Files/Linux/QuillfireM.h"

int main(int argc, char **argv) { return Quillfire_Main(argc, argv); }
