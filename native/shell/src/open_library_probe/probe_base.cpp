// What a library opened on first use depends on.
extern "C" int probe_value() { return 1; }
