// A library in the program's scope that stands in for probe_value, as a preloaded one would.
int probe_value(void) { return 2; }
