// A library in the program's scope that stands in for probe_value, as a preloaded one would.
extern "C" int probe_value() { return 2; }
