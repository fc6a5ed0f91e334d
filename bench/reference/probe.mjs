// Prints the speed probe (driver.mjs) as one line, for benchmarks not written in
// Node; bench/run.sh prints it before and after each benchmark.
//   node bench/reference/probe.mjs [label]
import { fmt, speedProbe } from "./driver.mjs";

console.log(`speed probe${process.argv[2] ? ` ${process.argv[2]}` : ""}: ${fmt(speedProbe())} ms (fixed CPU work, lower is faster)`);
