/*
 * Turns the command-line words into an Invocation, or into a one-line message saying what is wrong
 * with them. A CLI11 tree is built first, with its options bound to fields of the parser object,
 * and the words are adjusted to what CLI11 can read before it parses them. Words it does not
 * recognise are kept and not rejected, so that a later step can name the mistake and suggest a
 * near match. That step runs after success, a request for help and a parse error alike, and its
 * finding comes before CLI11's own. Only then are help, version or the selected command settled
 * and the texts of numeric options converted.
 */
#include "cli/arguments.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "cli/help_text.hpp"
#include "cli/suggest.hpp"

namespace ravlo::cli {
namespace {

constexpr const char* kProgramProse =
    R"(The operator's command line for a Ravlo server.
)";

// Plain text that nothing checks against the code: a changed setting, precedence or exit status
// has to be changed here as well.
constexpr const char* kProgramEpilogue =
    R"(Settings, from the environment:
  RAVLO_URL        the server's base URL, https://host[:port]
  RAVLO_TOKEN      the API token; or RAVLO_TOKEN_FILE, a file holding it (one
                   final line break dropped) that only you may read
  RAVLO_PROFILE    the profile to use, as --profile NAME says
  sso ensure also needs RAVLO_SSO_URL, RAVLO_ORG_DOMAIN and
  RAVLO_INTERNAL_PRIVATE_KEY, RAVLO_INTERNAL_PUBLIC_KEY,
  RAVLO_EXTERNAL_PUBLIC_KEY (each key also as NAME_FILE), as app does.
Nothing is sent until the settings check out. The token and the keys are
never printed. help and completion need no settings.

Trust: the system's certificate store; SSL_CERT_FILE and SSL_CERT_DIR
replace it. Proxies: HTTPS_PROXY (or https_proxy) and NO_PROXY (or no_proxy).

Profiles: --profile NAME (or RAVLO_PROFILE) takes the settings from the table
[NAME] of $XDG_CONFIG_HOME/ravlo/config.toml (~/.config/ravlo/config.toml
when XDG_CONFIG_HOME is not set), a file that only you may read:
  [staging]
  url = "https://staging.brenlo.example"
  token_file = "staging.token"                # beside the config file, or ~/...
  trust_file = "/etc/ravlo/staging-ca.pem"    # in place of SSL_CERT_FILE
  proxy = "http://proxy.brenlo.example:3128"  # in place of HTTPS_PROXY
The file is read only when a profile is chosen. The chosen profile wins:
RAVLO_URL, RAVLO_TOKEN or RAVLO_TOKEN_FILE set to something else is an error
(exit status 2). -v says where each setting came from, never what it is.

Exit status: 0 when everything asked was done, 1 when something was not
(an address not enrolled, a group or record not found, a failed request),
2 for bad usage or settings, 130 when interrupted.
)";

// The last line of every command's own help.
constexpr const char* kExitStatus =
    R"(Exit status: 0 done, 1 not everything done, 2 bad usage or settings,
130 interrupted (see ravlo --help).
)";

// The whole text must be a number, above 0 and at most 86400: "5s", " 5" and an empty text all
// give nullopt. from_chars accepts "inf" and "nan", and a NaN would pass both range comparisons,
// hence the separate test for a finite value.
std::optional<std::chrono::milliseconds> seconds(std::string_view text) {
  double value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value) || value <= 0 || value > 86400) {
    return std::nullopt;
  }
  // Rounds to whole milliseconds but not down to zero: "1.5" gives 1500, while "0.0001" is 0.1 ms,
  // rounds to 0 and is raised to 1.
  return std::chrono::milliseconds(
      std::max<long long>(1, std::llround(value * 1000)));
}

// Takes digits only, from 1 to max: "16" passes; "0", "16x", "+4" and an empty text do not. For an
// unsigned type from_chars takes no minus sign, so "-1" fails too, and a number too large for the
// type comes back as an error and does not wrap round.
std::optional<std::size_t> count(std::string_view text, std::size_t max) {
  std::size_t value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 ||
      value > max) {
    return std::nullopt;
  }
  return value;
}

// The values as the command line gave them, turned into an Invocation once
// the parse succeeded.
struct Given {
  // Must be one of the two words that the option's check accepts, as the conversion takes anything
  // but "json" for text.
  std::string output = "text";
  // Empty means not given, for this and for jobs; the Invocation's own default then stands.
  std::string timeout;
  std::string jobs;
  // Words after `help` that CLI11 did not take for commands. Any word here is reported as a
  // mistake.
  std::vector<std::string> helpWords;
};

// The command tree, its help pages, and which command each leaf runs.
struct Parser {
  // The options hold references to fields of `inv` and `given`, so a Parser has to stay where it
  // was built.
  CLI::App app{"", "ravlo"};
  // Shared with the app, which formats with it; kept here as well so that pages can be added and
  // help made directly.
  std::shared_ptr<HelpFormat> format = std::make_shared<HelpFormat>();
  // Holds leaf commands only. Being absent from the map is how a noun such as `users` is told from
  // a command that can run.
  std::map<const CLI::App*, Command> commands;
  // Kept so that selected() can pass over it and ParseArguments can ask whether it was used.
  CLI::App* help = nullptr;
  Invocation inv;
  Given given;
  // A word found here may be an option; one that came only after "--" is an operand, even with a
  // dash in front.
  std::vector<std::string> beforeEnd;  // the words before "--"

  Parser();
  CLI::App* noun(const char* name, const char* description);
  CLI::App* command(CLI::App* parent, const char* name, const char* description,
                    Command c, HelpPage page);
  // --jobs N, for the commands that run many requests at once.
  void addJobs(CLI::App* a);
};

// The check only accepts or rejects, and the text is converted later by the same count(), so the
// two can't disagree about the range.
void Parser::addJobs(CLI::App* a) {
  a->add_option("-j,--jobs", given.jobs,
                "addresses in flight at once, 1 to 256 (default 16)")
      ->type_name("N")
      ->check(
          [](const std::string& v) -> std::string {
            // In a CLI11 check an empty string means valid and any other text is the error
            // message.
            if (count(v, kMaxJobs)) return {};
            return "a number from 1 to " + std::to_string(kMaxJobs) +
                   ", not \"" + v + "\"";
          },
          "");
}

// Adds a word that only groups verbs. It gets no entry in `commands`, so giving it alone ends in
// "needs a verb".
CLI::App* Parser::noun(const char* name, const char* description) {
  CLI::App* n = app.add_subcommand(name, description);
  // Fallthrough hands an option unknown here up to the parent, and allow_extras keeps what nobody
  // takes for leftOverProblem.
  n->fallthrough()->allow_extras();
  format->Describe(n, {"", kExitStatus, ""});
  return n;
}

// Adds a command that can run, with its help page and its entry in `commands`. The subcommand is
// returned so that the caller can chain its options on to it.
CLI::App* Parser::command(CLI::App* parent, const char* name,
                          const char* description, Command c, HelpPage page) {
  CLI::App* a = parent->add_subcommand(name, description);
  // With fallthrough the program's own options also work after the verb: in `ravlo groups list -o
  // json`, the -o is handled by the app.
  a->fallthrough()->allow_extras();
  // The exit statuses close each page, set off by a blank line when the page has an epilogue of
  // its own.
  page.epilogue +=
      (page.epilogue.empty() ? "" : "\n") + std::string(kExitStatus);
  format->Describe(a, std::move(page));
  commands[a] = c;
  return a;
}

// Builds the whole tree. Nothing is parsed yet; the variables named here are written during the
// parse.
Parser::Parser() {
  // Set before any subcommand is added: each takes its parent's.
  app.formatter(format);
  // Without this CLI11 would throw at the first unknown word, in its own wording and with no
  // suggestion.
  app.allow_extras();
  app.set_help_flag("-h,--help", "this text");
  format->Describe(&app,
                   {kProgramProse, kProgramEpilogue, R"(  ravlo groups list
  ravlo users find ada@brenlo.example -o json
  ravlo enrol --group "Brenlo students" --check class-3b.csv
)"});

  app.add_option("-o,--output", given.output,
                 "text (the default) or json: one JSON object a line on\n"
                 "standard output, nothing else there")
      ->type_name("FORMAT")
      ->check(
          [](const std::string& v) -> std::string {
            // The only gate for the format: the later conversion does not look for other values.
            if (v == "text" || v == "json") return {};
            return "the format is text or json, not \"" + v + "\"";
          },
          "");
  app.add_flag("-v,--verbose", inv.verbose,
               "where each setting came from, then one line per\n"
               "request on standard error: method, path and query,\n"
               "status, protocol, new or reused connection, time");
  // Stored as text and checked with seconds(); the conversion follows once the parse has
  // succeeded.
  app.add_option("--timeout", given.timeout,
                 "give up a request not answered within this time\n"
                 "(default: no limit)")
      ->type_name("SECONDS")
      ->check(
          [](const std::string& v) -> std::string {
            if (seconds(v)) return {};
            return "a number of seconds above 0 and at most 86400, not \"" + v +
                   "\"";
          },
          "");
  // The name goes on as given, with no check here of whether such a profile exists.
  app.add_option("--profile", inv.profile,
                 "take the settings from profile NAME of the config file\n"
                 "(see Profiles in ravlo --help)")
      ->type_name("NAME");
  // Bound to no variable: ParseArguments asks for its count. It is an ordinary flag, so the parse
  // runs to its end and mistakes elsewhere on the line are still reported.
  app.add_flag("--version")
      ->description("the versions of ravlo, libcurl and OpenSSL");

  CLI::App* users = noun("users", "the users");
  // TERM, the ID of auth-systems get and the FILE of plan and apply all go to inv.argument;
  // inv.command tells which of them it holds.
  command(
      users, "find", "the users that the search finds", Command::kUsersFind,
      {R"(Lists every user that the server's search finds for TERM (a login, a name
or an e-mail address), from the search's own answer: ID, EMAIL, LOGIN, NAME.
When TERM is an e-mail address, only the users whose e-mail equals it
(ASCII letter case aside); standard error says how many others the search
found. Exit status 1 when there is none.
)",
       "",
       R"(  ravlo users find ada@brenlo.example
  ravlo users find ada -o json | jq -r .id
)"})
      ->add_option("TERM", inv.argument)
      ->required();
  command(users, "list", "the first page of the user list", Command::kUsersList,
          {R"(Prints the first page (up to 1000) of the server's user list.
)",
           "",
           R"(  ravlo users list
  ravlo users list -o json | jq -r .email
)"});

  CLI::App* create = command(
      users, "create", "create the users of a roster that do not exist",
      Command::kUsersCreate,
      {R"(Creates a user for every address of ROSTER (a file; standard input when
absent or "-") that no user has yet. Each address is searched for first:
a user whose e-mail equals it (letter case aside) is reported as exists
and not created again; a user is created only after a search answered 200
found nobody. Running the same roster again creates nothing.

The roster: one address a line, or CSV whose header names user fields by
their JSON keys: email (required), login, firstname, lastname, phone,
unique_id, badge_id, address, city, zip, country, language_id, org_id,
extended_info, settings, and the flags account_enabled,
password_sign_in_enabled and is_admin (true or false; false or an empty
cell leaves the flag out, and the server's default applies). Other columns
are ignored and named once on standard error. A flag that is neither true
nor false, a row without an email or a field named twice ends it before
anything is sent (exit 2), naming the file, the line and the column:

  email,firstname,lastname,class,account_enabled
  ada@brenlo.example,Ada,Lovelace,3b,true

Outcomes: created (with the new user's id), exists, ambiguous (several
users have the address; none is created), refused (the server's status and
the start of its answer), invalid (not an e-mail address; nothing sent),
failed. An address given twice is created once and counted as a duplicate.
)",
       R"(Text output: a line for each address that did not exist, then the counts.
With --output json: one object per address (email, line, outcome, user_id,
user_ids, detail), then one summary object ("summary": true, the count of
each outcome under its name in snake_case, duplicates, interrupted,
not_started, seconds). Progress, interrupts and exit statuses are enrol's:
0 when every address exists or was created.
)",
       R"(  ravlo users create --check class-3b.csv
  ravlo users create class-3b.csv
  ravlo users create -o json --jobs 32 - < new-staff.txt
)"});
  addJobs(create);
  // The same field serves every command with a --check, and each has its own text because what is
  // held back differs.
  create->add_flag("--check", inv.check,
                   "search only: would-create or exists; nothing is created");
  // Not marked as required, since leaving it out means standard input.
  create->add_option("ROSTER", inv.roster);

  CLI::App* groups = noun("groups", "the groups");
  command(
      groups, "list", "the groups", Command::kGroupsList,
      {R"(Prints the server's groups with their identifiers and member counts.
)",
       "",
       R"(  ravlo groups list
  ravlo groups list -o json | jq -r 'select(.name=="Brenlo students").id'
)"});

  CLI::App* systems = noun("auth-systems", "the authentication systems");
  command(
      systems, "list", "the authentication systems",
      Command::kAuthenticationSystemsList,
      {R"(Prints the server's authentication systems. The private key is shown as
(hidden); the public keys as they are.
)",
       "",
       R"(  ravlo auth-systems list
  ravlo auth-systems list -o json | jq -r .name
)"});
  command(
      systems, "get", "one authentication system",
      Command::kAuthenticationSystemsGet,
      {R"(Prints the authentication system with identifier ID; its private key is
shown as (hidden). Exit status 1 when the server has none.
)",
       "",
       R"(  ravlo auth-systems get brenlo
  ravlo auth-systems get brenlo -o json
)"})
      ->add_option("ID", inv.argument)
      ->required();

  CLI::App* sso = noun("sso", "the single-sign-on service");
  command(
      sso, "ensure", "find or create the single-sign-on service",
      Command::kSignOnEnsure,
      {R"(Makes sure the server knows the organisation's single-sign-on service
"Brenlo SSO": finds it by name, or creates it (the same record as app's)
when the server's list, answered with status 200, does not hold it. Says
which it did. Any other answer or failure of the lookup ends it with exit
status 1 and nothing created.

Needs RAVLO_SSO_URL, RAVLO_ORG_DOMAIN and the three keys besides RAVLO_URL
and RAVLO_TOKEN (see ravlo --help).
)",
       "",
       R"(  ravlo sso ensure --check
  ravlo sso ensure
  ravlo sso ensure -o json | jq -r .outcome
)"})
      ->add_flag("--check", inv.check,
                 "look only: say whether it would be created");

  // Hangs directly on the app with no noun, so its path has one element: {enrol}.
  CLI::App* enrol = command(
      &app, "enrol", "enrol every address of a roster in a group",
      Command::kEnrol,
      {R"(Enrols every address of ROSTER (a file; standard input when absent or "-")
in the group named NAME. The group is found once, by exact name, before any
user; when no group or several have that name, nothing is enrolled (exit 1).

Then, for each address: the user whose e-mail equals it (letter case aside)
is looked up and added to the group. Outcomes: enrolled, not-found (no user
with that address), ambiguous (two or more users have it: none is joined),
refused (the server said no: its status and answer), invalid (not an e-mail
address; nothing sent), failed (no answer or a nonsense one). Running the
same roster again is safe.

The roster: one address a line (blank lines and lines beginning with "#"
skipped), or CSV whose first line has a column "email". An address given
twice is enrolled once and counted as a duplicate.
)",
       R"(Text output: a line for each address that was not enrolled, then the
counts. On a terminal a progress line on standard error. With --output
json: one object per address as it completes (email, line, outcome,
user_id, group_id, detail), then one summary object: "summary": true and
the count of each outcome under its name in snake_case (not_found,
would_enrol); the outcome values keep their dashes (not-found).

Ctrl-C or SIGTERM: no new address is started, those in flight finish,
everything done is reported, exit status 130. A second Ctrl-C ends at once.
)",
       R"(  ravlo enrol --group "Brenlo students" --check class-3b.csv
  ravlo enrol --group "Brenlo students" class-3b.csv
  ravlo enrol --group Staff --jobs 4 -o json - < staff.txt
)"});
  // Required, so leaving it out makes the parse throw; problemOf then names it as what the command
  // needs.
  enrol->add_option("--group", inv.group, "the group's name, compared exactly")
      ->type_name("NAME")
      ->required();
  // Only meaningful beside --group, which stays required even when an id is given.
  enrol
      ->add_option("--group-id", inv.groupID,
                   "which of several groups named NAME")
      ->type_name("ID");
  addJobs(enrol);
  enrol->add_flag("--check", inv.check,
                  "look only: resolve the group and every user and report\n"
                  "would-enrol in place of enrolled; no change is sent");
  enrol->add_flag("--create-missing", inv.createMissing,
                  "create an address that no user has (as users create\n"
                  "does, from the row's user-field columns when the roster\n"
                  "is CSV), then join it: enrolled, with \"created\" in its\n"
                  "detail and JSON, and counted under created");
  enrol->add_option("ROSTER", inv.roster);

  // A sample shared by two help pages. Its last line has to match the items above it: one system
  // and one user to create make 2, a user and a group that exist make 2, and the group's own line
  // counts as well as its member's.
  const std::string_view planShown =
      R"(A plan, as text (one line per item, then the counts):

  create authentication_system "Brenlo SSO" (id brenlo)
  exists user teacher@brenlo.example (id 8c2d7e41)
  drift user ada@brenlo.example (id 5a3e9c27): firstname: server "Ada",
    file "Adah"; the API cannot update it; the drift is not fixed
  create user grace.hopper@brenlo.example
  exists group "Brenlo students" (id c1f0a2b4)
  join member grace.hopper@brenlo.example in "Brenlo students": after its
    user is created; the API cannot list members, so the join is re-sent
  missing group "Teachers": no group has the name, and the API cannot
    create groups; its 2 members are skipped
  would create 2, exists 2, drift 1, would join 1, missing 1, ambiguous 0,
    not found 0, failed 0 in 0.3 s
)";
  // Built as a std::string because plan and apply each append their own ending to this common
  // part.
  const std::string planProse =
      std::string(R"(FILE is YAML declaring how the server should look:

  authentication_systems: records by the library's JSON keys, found on the
    server by name. Key material comes from KEY_file (a path relative to
    FILE) or KEY_env (an environment variable); the private key is never
    written in the file.
  users: records (email and users create's columns), or {from: ROSTER.csv}
    read as users create reads it.
  groups: by exact name, each with its members: addresses, or
    {from: ROSTER}.

Each item gets an action: create (not on the server), exists (there and
equal), drift (there, but a field the file sets differs; only those keys
are compared, users from the search's answer alone; the API cannot update,
so drift is reported, never fixed), join (the API cannot list members, so
every membership is re-sent, harmless for a member), missing (no group has
the name; the API cannot create groups, so its members are skipped),
ambiguous (two groups with the name, or two users with the address: nothing
is done for it), not-found (a member neither in the file's users nor on the
server). A bad file (YAML, an unknown key, a wrong kind, a missing name or
email, a user or system given twice, a private key written inline, a roster
or key file that cannot be read) exits 2 naming FILE:LINE:COLUMN, with
nothing sent.

)") + std::string(planShown);
  // plan takes this text as it is; apply adds a paragraph on interrupts to a copy.
  const char* planOutput =
      R"(With --output json: one object per item (kind, key, group for a member,
action, id, diff as a list of {field, server, file}, detail; apply adds
outcome), then the summary, its keys in snake_case (would_create,
not_found). Keys show as (hidden) or a fingerprint, never as they are.
)";
  CLI::App* plan =
      command(&app, "plan", "show what apply would change", Command::kPlan,
              {planProse + R"(
plan sends GETs only. Exit status 0 when it could read everything, 1 when a
read failed, 2 for a bad file.
)",
               planOutput,
               R"(  ravlo plan examples/organisation.yaml
  ravlo plan -o json organisation.yaml | jq -c 'select(.action=="drift")'
)"});
  // Required and bound to the field that the other single operands use.
  plan->add_option("FILE", inv.argument, "the desired state (YAML)")
      ->required();
  addJobs(plan);
  CLI::App* apply = command(
      &app, "apply", "make the server as a desired state says", Command::kApply,
      {planProse + R"(
apply computes the plan again and carries it out in order: authentication
systems, users, joins, reporting each item's outcome (created, exists,
drift, joined, missing, ambiguous, not-found, refused, invalid, failed,
skipped). A second apply creates nothing. Exit status 0 when everything
the file asks was done, 1 when anything was not (a refusal, a failure,
drift, a missing or ambiguous group, a member not found), 2 for a bad file.
)",
       std::string(planOutput) + R"(
Ctrl-C or SIGTERM: nothing new is started, those in flight finish and
everything done is reported, exit status 130.
)",
       R"(  ravlo apply --check examples/organisation.yaml
  ravlo apply examples/organisation.yaml
)"});
  apply->add_option("FILE", inv.argument, "the desired state (YAML)")
      ->required();
  addJobs(apply);
  // Sets inv.check, which makes RunDesiredState treat the apply as a plan.
  apply->add_flag("--check", inv.check,
                  "look only: the plan; no change is sent");

  command(
      &app, "completion", "the completion script for bash or zsh",
      Command::kCompletion,
      {R"(Prints the script that completes ravlo's commands, options, the values of
-o and the files of a roster or a desired state, for SHELL: bash or zsh.
Needs no settings. The Debian package installs both where the shells look.
)",
       "",
       R"(  source <(ravlo completion bash)
  ravlo completion zsh > ~/.zfunc/_ravlo
)"})
      ->add_option("SHELL", inv.shell)
      ->required()
      ->check(
          [](const std::string& v) -> std::string {
            // The names are compared exactly, so "Bash" or a path such as /bin/zsh is turned down
            // with the message below.
            if (v == "bash" || v == "zsh") return {};
            return "bash or zsh, not \"" + v + "\"";
          },
          "");

  // Added without command(), so it has no entry in `commands`. In `ravlo help users find` the last
  // two words select those commands as usual, and only words that name none end up in helpWords.
  help = app.add_subcommand("help", "the help of a command");
  help->add_option("COMMAND", given.helpWords);
}

// The selected commands, from the top down: {} for none, {users} for a
// noun, {users, find} for a verb. `help` is left out.
std::vector<CLI::App*> selected(const Parser& p) {
  // Follows the parsed subcommands one level at a time. Called without a filter, get_subcommands
  // gives only those that the words named, so the walk ends where the words stopped.
  std::vector<CLI::App*> path;
  const CLI::App* at = &p.app;
  for (;;) {
    CLI::App* next = nullptr;
    for (CLI::App* s : at->get_subcommands()) {
      // Leaving out `help` lets `ravlo help users` select {users}. If a level has several parsed
      // subcommands, the last one wins.
      if (s != p.help) next = s;
    }
    if (next == nullptr) return path;
    path.push_back(next);
    at = next;
  }
}

// Operands are left out, as they have no spelling with a dash. Flags stay in, among them the help
// flag.
std::vector<const CLI::Option*> optionsOf(const CLI::App* app) {
  return app->get_options(
      [](const CLI::Option* o) { return !o->get_positional(); });
}

// Every spelling ("-o", "--output") of the options of `app`.
void addSpellings(const CLI::App* app, std::vector<std::string>& names) {
  // CLI11 keeps names without their dashes; they are put back so that the names compare with what
  // was typed.
  for (const CLI::Option* o : optionsOf(app)) {
    for (const std::string& s : o->get_snames()) names.push_back("-" + s);
    for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
  }
}

// The leaf commands of the tree under `app` that take option `name`.
void ownersOf(const CLI::App* app, const std::string& name,
              std::vector<const CLI::App*>& owners) {
  // The filter that accepts everything is needed: without one only the parsed subcommands would
  // come back, and the owner may be a command that was not typed.
  for (const CLI::App* sub :
       app->get_subcommands([](const CLI::App*) { return true; })) {
    for (const CLI::Option* o : optionsOf(sub)) {
      // The help flag is on every command, so counting it would make each of them an owner. With
      // it left out nouns have no options, and only leaves are collected.
      if (!o->check_name(name) || o->check_lname("help")) continue;
      owners.push_back(sub);
    }
    ownersOf(sub, name, owners);
  }
}

// Points to the help of the deepest selected command, or to the program's when none was selected.
std::string seeHelp(const std::vector<CLI::App*>& path) {
  return path.empty() ? " (see ravlo --help)"
                      : " (see ravlo " + CommandPath(*path.back()) + " --help)";
}

// Empty when Nearest finds nothing close enough, so callers can append the result without a test.
std::string didYouMean(std::string_view word,
                       const std::vector<std::string>& candidates) {
  const std::string near = Nearest(word, candidates);
  return near.empty() ? std::string() : "; did you mean " + near + "?";
}

// Names all direct subcommands, typed or not, as the candidates for a suggestion. `help` is among
// them at the top level.
std::vector<std::string> namesOf(const CLI::App* app) {
  std::vector<std::string> names;
  for (const CLI::App* s :
       app->get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(s->get_name());
  }
  return names;
}

// An option is what CLI11 treats as one: a dash and something after it.
bool looksLikeOption(const std::string& word) {
  // A lone "-" is not an option: it stands for standard input as a roster.
  return word.size() > 1 && word[0] == '-';
}

// What the words the parser did not take say is wrong, if anything:
// an unknown command or option (with the nearest known one), another
// command's option, or one operand too many.
std::optional<std::string> leftOverProblem(const Parser& p) {
  // Returns nullopt when no word was left over. Otherwise it describes one mistake only, and the
  // order of the two loops below decides which.
  const std::vector<CLI::App*> path = selected(p);
  // Each word with whether it is an option: none that came after "--" is.
  std::vector<std::pair<bool, std::string>> left;
  // remaining() gives the words left at one level, so it is asked of the app and then of each
  // selected command.
  const auto collect = [&](const CLI::App* a) {
    for (const std::string& w : a->remaining()) {
      if (w == "--") continue;
      // The dash alone does not settle it: in `ravlo enrol --group Staff -- -x`, -x is missing
      // from beforeEnd and counts as an operand.
      const bool option = looksLikeOption(w) &&
                          std::find(p.beforeEnd.begin(), p.beforeEnd.end(),
                                    w) != p.beforeEnd.end();
      left.emplace_back(option, w);
    }
  };
  collect(&p.app);
  for (const CLI::App* a : path) collect(a);
  // `ravlo help WORD`: a word that names no command.
  for (const std::string& w : p.given.helpWords) left.emplace_back(false, w);

  // Options go first because an unknown one often leaves its value behind too. For `--grup Staff`
  // both words are left, and complaining about Staff would hide the real mistake.
  for (const auto& [option, word] : left) {
    if (!option) continue;
    // Drops an attached value: "--jbos=4" becomes "--jbos". Without a "=", find gives npos and the
    // whole word is kept.
    const std::string name = word.substr(0, word.find('='));
    if (!path.empty() && p.commands.contains(path.back())) {
      const CLI::App* leaf = path.back();
      const std::string command = CommandPath(*leaf);
      std::vector<const CLI::App*> owners;
      ownersOf(&p.app, name, owners);
      // The command does have this option but it was written too early, as in `ravlo --jobs 4
      // enrol`, where the app meets it before the command is known.
      if (std::find(owners.begin(), owners.end(), leaf) != owners.end()) {
        return name + " is an option of " + command +
               ": give it after the command" + seeHelp(path);
      }
      // A known option of other commands: --group with `users list` gets this answer and not a
      // guess at the spelling.
      if (!owners.empty()) {
        return command + " does not take " + name + seeHelp(path);
      }
    }
    // Suggestions come only from options valid at this point, the app's and those along the path,
    // so another command's option is not offered.
    std::vector<std::string> known;
    addSpellings(&p.app, known);
    for (const CLI::App* a : path) addSpellings(a, known);
    return "unknown option " + name + didYouMean(name, known) + seeHelp(path);
  }
  // What the first operand left over means depends on how far the path got: with no command it is
  // an unknown command, after a noun an unknown verb, and after a leaf one argument too many.
  for (const auto& [option, word] : left) {
    if (option) continue;
    if (path.empty()) {
      return "unknown command " + word + didYouMean(word, namesOf(&p.app)) +
             " (see ravlo --help)";
    }
    const CLI::App* last = path.back();
    // A noun has no entry in `commands`, so the word after it was meant as a verb: `ravlo users
    // fnd` is compared with find, list and create.
    if (!p.commands.contains(last)) {
      const std::string noun = last->get_name();
      return "unknown command " + noun + " " + word +
             didYouMean(word, namesOf(last)) + seeHelp(path);
    }
    const std::string command = CommandPath(*last);
    return command + ": unexpected argument \"" + word + "\"" + seeHelp(path);
  }
  return std::nullopt;
}

// The help of the command that the words select.
std::string helpOf(const Parser& p) {
  // Makes the page of the deepest selected command, or of the program for an empty path. It works
  // after a failed parse too, since it needs only the commands recognised so far.
  const std::vector<CLI::App*> path = selected(p);
  const CLI::App* app = path.empty() ? &p.app : path.back();
  return p.format->make_help(app, "", CLI::AppFormatMode::Normal);
}

// A parse error in words of ours. CLI11 says which check failed; the
// command and what it needs come from the tree.
std::string problemOf(const Parser& p, const CLI::ParseError& e) {
  // Called after leftOverProblem has found nothing, so the words themselves are known and the
  // fault lies in their number or their values.
  const std::vector<CLI::App*> path = selected(p);
  const std::string what = e.what();
  // CLI11 throws this both for a value too many and for one missing. An option that takes a value
  // and was given more than once settles it as the first; otherwise it is the second.
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    // The app's own options are searched as well, since -o or --timeout may be the one repeated.
    std::vector<const CLI::App*> apps{&p.app};
    apps.insert(apps.end(), path.begin(), path.end());
    for (const CLI::App* a : apps) {
      for (const CLI::Option* o : optionsOf(a)) {
        // A minimum of 0 marks a flag, which needs no value and so is not the cause here.
        if (o->get_expected_min() > 0 && o->count() > 1) {
          return OptionName(*o) +
                 " is given more than once; it takes one value" + seeHelp(path);
        }
      }
    }
    // The part of CLI11's message before the colon is used as the option's name; without a colon
    // the whole message stays.
    return what.substr(0, what.find(':')) + " needs a value" + seeHelp(path);
  }
  // Names the first required option or operand with no value, so `ravlo users find` is told that
  // it needs TERM. With no command selected there is nothing to look through, and CLI11's text is
  // used.
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && !path.empty()) {
    const CLI::App* leaf = path.back();
    for (const CLI::Option* o : leaf->get_options()) {
      if (!o->get_required() || o->count() > 0) continue;
      return CommandPath(*leaf) + " needs " +
             (o->get_positional() ? o->get_name(true)
                                  : OptionSpelling(*o, false)) +
             seeHelp(path);
    }
  }
  // Covers the remaining errors, among them failed checks, whose text comes from the lambdas given
  // to check().
  return what + seeHelp(path);
}

// CLI11 reads "-ojson" but takes "-o=json" as the value "=json"; the form
// "--output=json" has it. A short option that takes a value is split at
// the "=".
std::vector<std::string> withShortValuesSplit(
    const Parser& p, std::span<const std::string_view> args) {
  // Gathers the short options that take a value from the tree itself, so a new option is covered
  // without a change here.
  std::vector<std::string> names;
  // A std::function because the lambda calls itself for each level. Nothing has been parsed at
  // this point, so the inner filter has to ask for all subcommands.
  const std::function<void(const CLI::App*)> walk = [&](const CLI::App* a) {
    for (const CLI::Option* o : optionsOf(a)) {
      // Flags take no value and are left joined: "-v=x" reaches CLI11 as it was typed.
      if (o->get_expected_min() == 0) continue;
      for (const std::string& s : o->get_snames()) names.push_back("-" + s);
    }
    for (const CLI::App* s :
         a->get_subcommands([](const CLI::App*) { return true; })) {
      walk(s);
    }
  };
  walk(&p.app);
  std::vector<std::string> out;
  bool optionsEnd = false;
  for (std::string_view arg : args) {
    // From "--" on words are operands and pass unchanged, even one that looks like "-o=json".
    optionsEnd = optionsEnd || arg == "--";
    const std::string_view head = arg.substr(0, 2);
    // The length test comes before arg[2] is read. "-o=json" becomes "-o" and "json"; "-o="
    // becomes "-o" and an empty value, which the option's check then judges.
    if (!optionsEnd && arg.size() > 2 && arg[2] == '=' &&
        std::find(names.begin(), names.end(), head) != names.end()) {
      out.emplace_back(head);
      out.emplace_back(arg.substr(3));
    } else {
      out.emplace_back(arg);
    }
  }
  return out;
}

}  // namespace

// The order of the steps matters: the tree must exist before the words are split, and beforeEnd
// must be filled before they are reversed and moved into the parse.
std::expected<Invocation, std::string> ParseArguments(
    std::span<const std::string_view> args) {
  Parser p;
  std::vector<std::string> words = withShortValuesSplit(p, args);
  // Without a "--", find returns the end and all the words are copied.
  p.beforeEnd.assign(words.begin(),
                     std::find(words.begin(), words.end(), std::string("--")));
  if (words.empty()) {
    return std::unexpected(std::string("no command given (see ravlo --help)"));
  }
  std::reverse(words.begin(), words.end());  // CLI11 takes them last first
  try {
    p.app.parse(std::move(words));
  } catch (const CLI::CallForHelp&) {
    // A mistyped command comes before its help: `ravlo usrs --help` reports the unknown command
    // and does not show the program's page. This catch has to stand before the one for ParseError,
    // which is a base class of CallForHelp.
    if (auto problem = leftOverProblem(p)) return std::unexpected(*problem);
    p.inv.command = Command::kHelp;
    p.inv.help = helpOf(p);
    // Returned before any conversion, so the output format and the numeric options keep their
    // defaults here.
    return p.inv;
  } catch (const CLI::ParseError& e) {
    // An unknown option is often the cause of the error caught: `ravlo enrol --grup Staff` throws
    // because --group is missing, but the user needs to hear about --grup.
    if (auto problem = leftOverProblem(p)) return std::unexpected(*problem);
    // Help asked for is given, whatever else is amiss.
    const auto asked = [&p](const char* flag) {
      // Looks only at the words before "--", as a later -h is an operand.
      return std::find(p.beforeEnd.begin(), p.beforeEnd.end(), flag) !=
             p.beforeEnd.end();
    };
    // `ravlo help users find` ends up here, since find lacks its required TERM and the parse
    // throws although only its help was wanted.
    if (p.help->parsed() || asked("-h") || asked("--help")) {
      p.inv.command = Command::kHelp;
      p.inv.help = helpOf(p);
      return p.inv;
    }
    return std::unexpected(problemOf(p, e));
  }
  // With extras allowed a parse can succeed and still leave words over, so this check is needed on
  // the good path as well.
  if (auto problem = leftOverProblem(p)) return std::unexpected(*problem);
  Invocation inv = p.inv;
  const std::vector<CLI::App*> path = selected(p);
  // Tested before the path, so `ravlo --version` works with no command, and beside one it wins.
  if (p.app.get_option("--version")->count() > 0) {
    inv.command = Command::kVersion;
    return inv;
  }
  // Reached when the parse raised no error: `ravlo help` alone has an empty path and gives the
  // program's page.
  if (p.help->parsed()) {
    inv.command = Command::kHelp;
    inv.help = helpOf(p);
    return inv;
  }
  // Words were given but none was a command, as with `ravlo -v`.
  if (path.empty()) {
    return std::unexpected(std::string("no command given (see ravlo --help)"));
  }
  // The path ends at a noun, so there is nothing to run: `ravlo users` gets "users needs a verb".
  if (!p.commands.contains(path.back())) {
    return std::unexpected(path.back()->get_name() + " needs a verb" +
                           seeHelp(path));
  }
  // The lookup can't fail, as the test above has made sure of the entry.
  inv.command = p.commands.at(path.back());
  inv.output = p.given.output == "json" ? Format::kJson : Format::kText;
  // Dereferenced without a test because the option's check has already accepted the same text by
  // the same function; the same holds for jobs.
  if (!p.given.timeout.empty()) inv.timeout = *seconds(p.given.timeout);
  if (!p.given.jobs.empty()) inv.jobs = *count(p.given.jobs, kMaxJobs);
  const CLI::App* leaf = path.back();
  // CLI11 counts an empty string as a value given, so `ravlo users find ""` passes its test for
  // required operands and is turned down here. An operand that is not required, such as ROSTER,
  // may be empty at this point.
  for (const CLI::Option* o : leaf->get_options()) {
    if (o->get_positional() && o->count() > 0 && o->as<std::string>().empty() &&
        o->get_required()) {
      return std::unexpected(CommandPath(*leaf) + ": " + o->get_name(true) +
                             " is empty");
    }
  }
  return inv;
}

}  // namespace ravlo::cli
