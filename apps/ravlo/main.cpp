// ravlo: the operator's command line for a Ravlo server.
#include "cli/main.hpp"

int main(int argc, char** argv) { return ravlo::cli::Main(argc, argv); }
