/*
 * Lays out the library's records as aligned text for people. Each table or field list is first
 * built as rows of cells, its free text put through OneLine, and columns() then aligns the rows.
 * SystemText prints the private key field as it receives it, so the record must go through Hidden
 * first, while SystemsTable masks that column itself.
 */
#include "cli/records.hpp"

#include <algorithm>
#include <initializer_list>

#include "cli/screen_text.hpp"

namespace ravlo::cli {
namespace {

std::string yesNo(bool b) { return b ? "yes" : "no"; }

std::string name(const User& u) {
  // The space is added only when both names are there; with neither, the result is empty.
  if (u.Firstname.empty()) return u.Lastname;
  if (u.Lastname.empty()) return u.Firstname;
  return u.Firstname + " " + u.Lastname;
}

using Row = std::vector<std::string>;

// The rows in columns two spaces apart, each as wide as its widest cell; the
// last cell of a row is not padded.
std::string columns(const std::vector<Row>& rows) {
  // All rows are measured before any is written. Rows may differ in length, so the list of widths
  // grows to the longest.
  std::vector<std::size_t> width;
  for (const Row& r : rows) {
    width.resize(std::max(width.size(), r.size()));
    for (std::size_t i = 0; i < r.size(); ++i) {
      width[i] = std::max(width[i], r[i].size());
    }
  }
  std::string out;
  for (const Row& r : rows) {
    for (std::size_t i = 0; i < r.size(); ++i) {
      out += r[i];
      // The width is at least the cell's size, so the subtraction cannot wrap: a 2-byte cell in a
      // column of width 5 gets 5 spaces.
      if (i + 1 < r.size()) out += std::string(width[i] - r[i].size() + 2, ' ');
    }
    out += "\n";
  }
  return out;
}

std::string fieldList(
    std::initializer_list<std::pair<const char*, std::string>> fields) {
  std::vector<Row> rows;
  // An empty value keeps its row, so the list has the same keys for every record.
  for (const auto& [key, value] : fields) rows.push_back({key, OneLine(value)});
  return columns(rows);
}

}  // namespace

AuthenticationSystem Hidden(AuthenticationSystem a) {
  // Works on a copy, so the caller's record keeps its key. An empty key stays empty, which shows
  // that there is none.
  if (!a.InternalPrivateKey.empty()) a.InternalPrivateKey = kHidden;
  return a;
}

std::string SystemText(const AuthenticationSystem& a) {
  return fieldList({{"id", a.ID},
                    {"name", a.Name},
                    {"type", a.Type},
                    {"enabled", yesNo(a.Enabled)},
                    {"priority", std::to_string(a.Priority)},
                    {"description", a.Description},
                    {"external_sign_in_url", a.ExternalSignInURL},
                    {"external_sign_out_url", a.ExternalSignOutURL},
                    {"sign_up_email_match", a.SignUpEmailMatch},
                    {"internal_private_key", a.InternalPrivateKey},
                    {"internal_public_key", a.InternalPublicKey},
                    {"external_public_key", a.ExternalPublicKey}});
}

std::string UsersTable(const std::vector<User>& users) {
  // The headings are a row like the others and count towards the widths; with no users they are
  // the whole table.
  std::vector<Row> rows{{"ID", "EMAIL", "LOGIN", "NAME", "ENABLED"}};
  for (const User& u : users) {
    rows.push_back({OneLine(u.ID), OneLine(u.Email), OneLine(u.Login),
                    OneLine(name(u)), yesNo(u.AccountEnabled)});
  }
  return columns(rows);
}

std::string SearchTable(const std::vector<User>& hits) {
  // There is no ENABLED column, because a false flag in a search hit may only mean that it was not
  // shown, as UserDiff also assumes.
  std::vector<Row> rows{{"ID", "EMAIL", "LOGIN", "NAME"}};
  for (const User& u : hits) {
    rows.push_back(
        {OneLine(u.ID), OneLine(u.Email), OneLine(u.Login), OneLine(name(u))});
  }
  return columns(rows);
}

std::string GroupsTable(const std::vector<Group>& groups) {
  std::vector<Row> rows{{"ID", "NAME", "USERS"}};
  for (const Group& g : groups) {
    rows.push_back(
        {OneLine(g.ID), OneLine(g.Name), std::to_string(g.CountUsers)});
  }
  return columns(rows);
}

std::string SystemsTable(const std::vector<AuthenticationSystem>& systems) {
  // Only whether the key is empty matters here, so records give the same table before and after
  // Hidden.
  std::vector<Row> rows{
      {"ID", "NAME", "TYPE", "ENABLED", "PRIORITY", "INTERNAL_PRIVATE_KEY"}};
  for (const AuthenticationSystem& a : systems) {
    // The key column says whether there is a private key, never what it is.
    rows.push_back({OneLine(a.ID), OneLine(a.Name), OneLine(a.Type),
                    yesNo(a.Enabled), std::to_string(a.Priority),
                    a.InternalPrivateKey.empty() ? "-" : kHidden});
  }
  return columns(rows);
}

}  // namespace ravlo::cli
