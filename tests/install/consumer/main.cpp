#include <cstdio>
#include <ravlo/ravlo.hpp>

int main() {
  ravlo::User u;
  u.AccountEnabled = true;
  auto json = ravlo::EncodeJSON(u);
  auto r = ravlo::NewRavlo({.Token = "t", .RavloURL = "https://ravlo.invalid"});
  std::puts(json ? json->c_str() : json.error().text().c_str());
  return r && json ? 0 : 1;
}
