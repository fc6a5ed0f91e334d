// What a library opened on first use depends on.
int probe_value(void) { return 1; }
