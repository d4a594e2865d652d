#include "cli/commands.hpp"

#include <string>
#include <utility>
#include <vector>

#include "cli/hints.hpp"
#include "cli/json_line.hpp"
#include "cli/records.hpp"
#include "cli/screen_text.hpp"
#include "cli/trace.hpp"
#include "provision/steps.hpp"
#include "shared/ascii.hpp"

namespace ravlo::cli {
namespace {

// Failures quote the server (a body, a reason phrase).
int fail(Output& out, const std::string& text) {
  ErrWithHint(out, "ravlo: " + OneLine(text));
  return 1;
}

// Text ends in a line break already; Out adds one.
void showText(Output& out, std::string text) {
  if (text.ends_with('\n')) text.pop_back();
  out.Out(text);
}

template <class Record>
int showJSON(Output& out, const Record& record) {
  auto json = EncodeJSON(record);
  if (!json) return fail(out, json.error().text());
  out.Out(*json);
  return out.outFailed() ? 1 : 0;
}

// A search hit holds what the search answers, no more: an object of those
// fields alone, where the record's encoder would add empty timestamps.
std::string hitJSON(const User& u) {
  JsonLine j;
  for (const auto& [key, value] :
       {std::pair<const char*, const std::string&>{"id", u.ID},
        {"email", u.Email},
        {"login", u.Login},
        {"firstname", u.Firstname},
        {"lastname", u.Lastname},
        {"org_id", u.OrgID}}) {
    if (!value.empty()) j.text(key, value);
  }
  return j.str();
}

// A list as a table or JSON lines, or why there is none.
template <class Record>
int showList(Output& out, const Invocation& inv,
             const Result<WithStatus<std::vector<Record>>>& list,
             const char* what,
             std::string (*table)(const std::vector<Record>&)) {
  if (!list) return fail(out, ErrorText(list.error()));
  // A list decodes whatever the status, so a refusal would show as an empty
  // list; it is reported instead.
  if (Refused(list->status)) {
    return fail(out, RefusalText(what, list->status));
  }
  if (inv.output == Format::kText) {
    showText(out, table(list->value));
    return out.outFailed() ? 1 : 0;
  }
  for (const Record& rec : list->value) {
    if (int status = showJSON(out, rec); status != 0) return status;
  }
  return 0;
}

}  // namespace

int FindUserCommand(const Ravlo& r, const Invocation& inv, Output& out) {
  const std::string& term = inv.argument;
  // The search matches loosely (a part of an address, a login, a name).
  // For an address only the users who have it are kept; what else the
  // search found is counted.
  const bool address = IsEmailValid(term);
  std::size_t offered = 0;
  auto search = r.SearchUsers(term, [&](const User& u) {
    ++offered;
    return !address || internal::EqualsIgnoringCase(u.Email, term);
  });
  if (!search) {
    return fail(out, "the search failed: " + ErrorText(search.error()));
  }
  if (search->status != 200) {
    return fail(out, "User not found (the search was answered " +
                         search->statusText + ")");
  }
  const std::vector<User>& hits = search->users;
  const std::size_t others = offered - hits.size();
  const std::string also =
      others == 0 ? ""
                  : "the search found " + std::to_string(others) +
                        (others == 1 ? " other user" : " other users") +
                        ", without this address";
  if (hits.empty()) {
    return fail(out, "User not found" + (also.empty() ? "" : "; " + also));
  }
  if (!also.empty()) out.Err("ravlo: " + also);
  if (inv.output == Format::kText) {
    showText(out, SearchTable(hits));
  } else {
    for (const User& u : hits) out.Out(hitJSON(u));
  }
  return out.outFailed() ? 1 : 0;
}

int ListUsersCommand(const Ravlo& r, const Invocation& inv, Output& out) {
  return showList(out, inv, r.ListUsersWithStatus(), "the user list",
                  UsersTable);
}

int ListGroupsCommand(const Ravlo& r, const Invocation& inv, Output& out) {
  return showList(out, inv, r.FindGroupsWithStatus(), "the group list",
                  GroupsTable);
}

int ListSystemsCommand(const Ravlo& r, const Invocation& inv, Output& out) {
  auto systems = r.FindAuthenticationSystemsWithStatus();
  if (systems) {
    for (auto& a : systems->value) a = Hidden(std::move(a));
  }
  return showList(out, inv, systems, "the authentication-system list",
                  SystemsTable);
}

int GetSystemCommand(const Ravlo& r, const Invocation& inv, Output& out) {
  auto system = r.AuthenticationSystemByIDWithStatus(inv.argument);
  if (!system) return fail(out, ErrorText(system.error()));
  // The record decodes from whatever came back, a 404's error object too.
  const int status = system->status;
  if (status == 404) {
    return fail(out,
                "no authentication system has the id \"" + inv.argument + "\"");
  }
  if (Refused(status)) {
    return fail(out, RefusalText("the authentication system", status));
  }
  const AuthenticationSystem shown = Hidden(std::move(system->value));
  if (inv.output == Format::kJson) return showJSON(out, shown);
  showText(out, SystemText(shown));
  return 0;
}

int EnsureSignOnCommand(const Ravlo& r, const Invocation& inv,
                        const provision::Settings& s, Output& out) {
  const std::string name(provision::kSignOnName);
  auto say = [&](const char* outcome, const AuthenticationSystem& a,
                 const std::string& text) {
    if (inv.output == Format::kText) {
      out.Out(text);
      return 0;
    }
    auto json = EncodeJSON(Hidden(a));
    if (!json) return fail(out, json.error().text());
    out.Out(JsonLine()
                .text("outcome", outcome)
                .raw("authentication_system", *json)
                .str());
    return 0;
  };

  auto systems = r.FindAuthenticationSystemsWithStatus();
  if (!systems) {
    return fail(out, "listing the authentication systems failed: " +
                         ErrorText(systems.error()) + "; nothing created");
  }
  // Only a real list proves the system absent: a refusal decodes as an
  // empty one, and creating on it would make a second system.
  if (systems->status != 200) {
    return fail(out,
                RefusalText("the authentication-system list", systems->status) +
                    "; nothing created");
  }
  for (const AuthenticationSystem& a : systems->value) {
    if (a.Name == name) {
      return say("found", a, name + " is registered: id \"" + a.ID + "\"");
    }
  }
  const AuthenticationSystem record =
      provision::SignOnSystem(s, provision::ProcessClocks());
  if (inv.check) {
    return say("would-create", record,
               name + " is not registered; it would be created with id \"" +
                   record.ID + "\"");
  }
  if (auto added = r.AddAuthenticationSystem(record); !added) {
    return fail(out, "creating " + name + " failed: " + added.error().text());
  }
  return say("created", record,
             "created " + name + ": id \"" + record.ID + "\"");
}

}  // namespace ravlo::cli
