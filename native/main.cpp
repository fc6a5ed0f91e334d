/*
 * Program entry point, which passes the command line to orva::run.
 */
#include "lib/run.hpp"

int main(int argc, char** argv) { orva::run(argc, argv); }
