// enrol_roster GROUP < ROSTER: adds every user whose e-mail is a line of the
// roster to the group named GROUP, on one thread: up to 16 addresses at once
// on one loop, each a search, then the join, started from the callback of
// the one before. One line per address on stdout, in the order they end.
//
//   RAVLO_URL=https://ravlo.example RAVLO_TOKEN=... enrol_roster Staff < list
//
// Exit status: 0 all enrolled, 1 some not, 2 no such group or any other
// failure.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <ravlo/ravlo.hpp>
#include <string>

int main(int argc, char** argv) {
  const char* url = std::getenv("RAVLO_URL");
  const char* token = std::getenv("RAVLO_TOKEN");
  if (argc != 2 || url == nullptr || token == nullptr) {
    std::fputs("usage: RAVLO_URL=... RAVLO_TOKEN=... enrol_roster GROUP\n",
               stderr);
    return 2;
  }
  const std::string groupName = argv[1];
  auto client = ravlo::NewRavlo({.Token = token, .RavloURL = url});
  ravlo::Loop loop(*client, {.maxInFlight = 16});

  int status = 0;
  auto report = [&status](const std::string& email, const std::string& what,
                          bool done) {
    std::printf("%s %s\n", email.c_str(), what.c_str());
    if (!done) status = 1;
  };
  // Each address: the search (FindUser takes the first hit's record), then
  // the join.
  auto enrol = [&](const std::string& groupID, const std::string& email) {
    loop.FindUser(email, [&, groupID, email](ravlo::Result<ravlo::User> user) {
      if (!user)
        return report(email, "not found: " + user.error().text(), false);
      loop.JoinGroup(
          groupID, user->ID, [&, email](ravlo::Result<ravlo::Answer> answer) {
            if (!answer) {
              report(email, "failed: " + answer.error().text(), false);
            } else if (answer->status / 100 != 2) {
              report(email, "refused: " + answer->statusText, false);
            } else {
              report(email, "enrolled", true);
            }
          });
    });
  };

  loop.FindGroupsWithStatus(
      [&](ravlo::Result<ravlo::WithStatus<std::vector<ravlo::Group>>> groups) {
        if (!groups) {
          std::fprintf(stderr, "%s\n", groups.error().text().c_str());
          status = 2;
          return;
        }
        for (const ravlo::Group& g : groups->value) {
          if (g.Name != groupName) continue;
          for (std::string email; std::getline(std::cin, email);) {
            if (!email.empty()) enrol(g.ID, email);
          }
          return;
        }
        std::fprintf(stderr, "no group named %s (the list was answered %s)\n",
                     groupName.c_str(), groups->statusText.c_str());
        status = 2;
      });
  loop.Run();
  return status;
}
