// app: provisions a Ravlo server for one organisation.
#include "provision/run.hpp"

int main(int argc, char** argv) {
  return ravlo::provision::Main(argc, argv, ravlo::provision::App());
}
