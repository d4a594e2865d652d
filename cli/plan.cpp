/*
 * Compares what a desired-state file sets with what the server holds, and renders each plan item
 * as a line of text or a JSON object. SystemDiff and UserDiff walk `want.set`, whose descriptors
 * hold pointers to members, so one descriptor reads the same field from both records. Secrets are
 * masked before they enter a FieldDiff, since ItemLine prints whatever values it is given.
 */
#include "cli/plan.hpp"

#include <openssl/evp.h>

#include "cli/json_line.hpp"
#include "cli/records.hpp"
#include "cli/screen_text.hpp"

namespace ravlo::cli {
namespace {

std::string quoted(std::string_view s) { return "\"" + OneLine(s) + "\""; }

std::string flagText(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string Fingerprint(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // A failed digest gives the hidden mark, so the key text never stands in for its fingerprint.
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(),
                 nullptr) != 1) {
    return kHidden;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "sha256:";
  // Eight bytes make the 16 digits, high half first: the byte 0x1f adds "1", then "f".
  for (unsigned int i = 0; i < 8 && i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::vector<FieldDiff> SystemDiff(const DesiredSystem& want,
                                  const AuthenticationSystem& have) {
  std::vector<FieldDiff> out;
  for (const SystemField* f : want.set) {
    if (f->key == "id") continue;
    std::string server;
    std::string file;
    switch (f->kind) {
      case SystemField::Kind::kText:
        // The real values are compared, before any masking, so two different private keys still
        // count as a difference.
        if (have.*f->text == want.record.*f->text) continue;
        server = have.*f->text;
        file = want.record.*f->text;
        if (f->secret) {
          // An empty server value stays empty, which tells "no key there yet" from "another key
          // there".
          server = server.empty() ? "" : kHidden;
          file = kHidden;
        } else if (f->keyMaterial) {
          server = server.empty() ? "" : Fingerprint(server);
          file = Fingerprint(file);
        }
        break;
      case SystemField::Kind::kFlag:
        if (have.*f->flag == want.record.*f->flag) continue;
        server = flagText(have.*f->flag);
        file = flagText(want.record.*f->flag);
        break;
      case SystemField::Kind::kNumber:
        if (have.*f->number == want.record.*f->number) continue;
        server = std::to_string(have.*f->number);
        file = std::to_string(want.record.*f->number);
        break;
    }
    out.push_back({std::string(f->key), std::move(server), std::move(file)});
  }
  return out;
}

UserJudgement UserDiff(const DesiredUser& want, const User& shown) {
  UserJudgement out;
  for (const UserField* f : want.set) {
    if (f->text != nullptr) {
      const std::string& have = shown.*f->text;
      if (have.empty()) {
        // Empty may mean unset or just not shown, so the field is unjudged even when the file
        // wants it empty too.
        out.unjudged.emplace_back(f->key);
      } else if (have != want.record.*f->text) {
        out.diff.push_back({std::string(f->key), have, want.record.*f->text});
      }
    } else if (!(shown.*f->flag)) {
      out.unjudged.emplace_back(f->key);
    } else if (!(want.record.*f->flag)) {
      // Only a flag shown as true can be judged, so true against false is the one flag difference
      // there can be.
      out.diff.push_back({std::string(f->key), "true", "false"});
    }
  }
  return out;
}

std::string ItemLine(const PlanItem& item, Format format) {
  if (format == Format::kJson) {
    JsonLine j;
    j.text("kind", item.kind).text("key", item.key);
    // Group and outcome are left out when empty; id, diff and detail are present in every object.
    if (!item.group.empty()) j.text("group", item.group);
    j.text("action", item.action);
    if (!item.outcome.empty()) j.text("outcome", item.outcome);
    j.text("id", item.id);
    std::string diff = "[";
    for (const FieldDiff& d : item.diff) {
      // The opening bracket alone has size 1, so a comma goes before each object but the first.
      if (diff.size() > 1) diff += ',';
      diff += JsonLine()
                  .text("field", d.field)
                  .text("server", d.server)
                  .text("file", d.file)
                  .str();
    }
    j.raw("diff", diff + "]").text("detail", item.detail);
    return j.str();
  }
  // Once the item has an outcome, it takes the place of the action as the first word.
  std::string line(item.outcome.empty() ? item.action : item.outcome);
  line += " " + std::string(item.kind) + " ";
  line += item.kind == "user" || item.kind == "member" ? OneLine(item.key)
                                                       : quoted(item.key);
  if (!item.group.empty()) line += " in " + quoted(item.group);
  if (!item.id.empty()) line += " (id " + OneLine(item.id) + ")";
  // Differences and detail are gathered apart, so that the colon appears only if there is
  // something to say. Two differences read: priority: server "1", file "2"; enabled: server
  // "true", file "false".
  std::string said;
  for (const FieldDiff& d : item.diff) {
    said += (said.empty() ? "" : "; ") + d.field + ": server " +
            quoted(d.server) + ", file " + quoted(d.file);
  }
  if (!item.detail.empty()) {
    said += (said.empty() ? "" : "; ") + OneLine(item.detail);
  }
  if (!said.empty()) line += ": " + said;
  return line;
}

}  // namespace ravlo::cli
