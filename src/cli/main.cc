#include "cli/run.h"

int main(int argc, char** argv) { return kbrotate::run(argc, argv); }
