// find_user TERM: the record of the first user the server finds for TERM.
//
//   RAVLO_URL=https://ravlo.example RAVLO_TOKEN=... find_user ada@example.org
//
// Exit status: 0 found, 1 nobody found, 2 any other failure.
#include <cstdio>
#include <cstdlib>
#include <ravlo/ravlo.hpp>

int main(int argc, char** argv) {
  const char* url = std::getenv("RAVLO_URL");
  const char* token = std::getenv("RAVLO_TOKEN");
  if (argc != 2 || url == nullptr || token == nullptr) {
    std::fputs("usage: RAVLO_URL=... RAVLO_TOKEN=... find_user TERM\n", stderr);
    return 2;
  }
  auto client = ravlo::NewRavlo({.Token = token, .RavloURL = url});
  auto user = client->FindUser(argv[1]);
  if (!user) {
    std::fprintf(stderr, "%s\n", user.error().text().c_str());
    return user.error().kind() == ravlo::ErrorKind::kNotFound ? 1 : 2;
  }
  std::printf("%s %s %s <%s>\n", user->ID.c_str(), user->Firstname.c_str(),
              user->Lastname.c_str(), user->Email.c_str());
  return 0;
}
