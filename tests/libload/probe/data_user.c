/* Imports a variable, which no trampoline can stand in for. */
extern int probe_counter;
int probe_read_counter(void) { return probe_counter; }
