// enrol_user GROUP EMAIL: lists the groups, then adds the user whose e-mail
// is EMAIL to the group named GROUP. Every request is traced to stderr.
//
//   RAVLO_URL=https://ravlo.example RAVLO_TOKEN=... enrol_user Staff ada@x.org
//
// Exit status: 0 enrolled, 1 no such group or user, or the join refused,
// 2 any other failure.
#include <cstdio>
#include <cstdlib>
#include <ravlo/ravlo.hpp>
#include <string_view>

namespace {

int fail(const ravlo::Error& e) {
  std::fprintf(stderr, "%s\n", e.text().c_str());
  return e.kind() == ravlo::ErrorKind::kNotFound ? 1 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* url = std::getenv("RAVLO_URL");
  const char* token = std::getenv("RAVLO_TOKEN");
  if (argc != 3 || url == nullptr || token == nullptr) {
    std::fputs("usage: RAVLO_URL=... RAVLO_TOKEN=... enrol_user GROUP EMAIL\n",
               stderr);
    return 2;
  }
  const std::string_view groupName = argv[1];
  const std::string_view email = argv[2];
  if (!ravlo::IsEmailValid(email)) {
    std::fprintf(stderr, "not an e-mail address: %s\n", argv[2]);
    return 2;
  }

  ravlo::Options options;
  options.trace = [](const ravlo::RequestTrace& t) {
    std::fprintf(stderr, "%s %s %d %.1f ms\n", t.method.c_str(),
                 t.target.c_str(), t.status, t.elapsed.count() / 1000.0);
  };
  auto client = ravlo::NewRavlo({.Token = token, .RavloURL = url}, options);

  auto groups = client->FindGroups();
  if (!groups) return fail(groups.error());
  const ravlo::Group* group = nullptr;
  for (const auto& g : *groups) {
    std::printf("group %s: %s (%lld users)\n", g.ID.c_str(), g.Name.c_str(),
                static_cast<long long>(g.CountUsers));
    if (g.Name == groupName && group == nullptr) group = &g;
  }
  if (group == nullptr) {
    std::fprintf(stderr, "no group named %s\n", argv[1]);
    return 1;
  }

  auto user = client->FindUser(email);
  if (!user) return fail(user.error());
  auto answer = client->JoinGroup(group->ID, user->ID);
  if (!answer) return fail(answer.error());
  if (answer->status / 100 != 2) {
    std::fprintf(stderr, "refused: %s\n", answer->statusText.c_str());
    return 1;
  }
  std::printf("enrolled %s in %s\n", user->Email.c_str(), group->Name.c_str());
  return 0;
}
