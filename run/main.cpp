// The program's entry: kleinweb MASTERDIR ISSUE [PAGE_KB]
#include "run/run_driver.h"

int main(int argc, char** argv) { return kleinweb::RunConversion(argc, argv); }
