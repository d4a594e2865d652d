// app-byid: as app, but it counts the users first, goes on after a failed
// user lookup and finds the sign-on service by its identifier.
#include "provision/run.hpp"

int main(int argc, char** argv) {
  return ravlo::provision::Main(argc, argv, ravlo::provision::AppByID());
}
