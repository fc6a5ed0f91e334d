// The library opened on first use: which probe_value it reaches tells how it was bound.
int probe_value(void);
int probe_ask(void) { return probe_value(); }
