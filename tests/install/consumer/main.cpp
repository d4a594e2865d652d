// Uses a little of every part of the public API, with nothing sent: the
// client's URL is not https, so each operation is refused before sending.
#include <cstdio>
#include <ravlo/ravlo.hpp>
#include <string>

int main() {
  ravlo::User u;
  u.AccountEnabled = true;
  auto json = ravlo::EncodeJSON(u);
  std::string printed;
  auto r = ravlo::NewRavlo(
      {.Token = "t", .RavloURL = "http://ravlo.invalid"},
      {.print = [&printed](std::string_view s) { printed += s; }});
  auto found = r->FindUser("ada@example.org");
  (void)r->FindUsers();
  const bool ok =
      json && ravlo::IsEmailValid("ada@example.org") && !found &&
      found.error().kind() == ravlo::ErrorKind::kInvalid &&
      printed ==
          "GET http://ravlo.invalid/admin/users?per-page=1000: only https "
          "URLs are allowed\n";
  std::printf("%s %s\n", ravlo::kVersion,
              json ? json->c_str() : json.error().text().c_str());
  if (!ok) std::printf("unexpected: %s", printed.c_str());
  return ok ? 0 : 1;
}
