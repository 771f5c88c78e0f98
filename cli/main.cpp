// pemfields [--json] [--fields NAME,...] FILE...
#include <iostream>

#include "cli/report.h"

int main(int argc, char** argv) { return pemfields::cli::Run(argc, argv, std::cout, std::cerr); }
