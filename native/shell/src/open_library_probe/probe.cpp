// The library opened on first use: which probe_value it reaches tells how it was bound.
extern "C" int probe_value();
extern "C" int probe_ask() { return probe_value(); }
