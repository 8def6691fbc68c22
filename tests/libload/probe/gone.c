/* Built, but looked for at run time under a name nothing carries. */
int probe_gone_value(void) { return 7; }
double probe_gone_real(double x) { return x + 1.0; }
