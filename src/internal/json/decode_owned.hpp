// Decoding a response body that the caller hands over.
//
// The operations own each body they decode, so they need not keep it: these
// parse the text where it lies and free it before the records are built,
// which keeps a large page from being copied or from sitting beside the
// records made from it. Every rule of DecodeJSON applies unchanged.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ravlo/authentication_system.hpp"
#include "ravlo/error.hpp"
#include "ravlo/group.hpp"
#include "ravlo/user.hpp"

namespace ravlo::internal::json {

// A user list that keeps only its length: each element is checked as
// Users decodes it, with the same outcome, texts and length, and none is
// built, for a caller that wants the number alone. It encodes as an empty
// list.
class CountedUsers {
 public:
  using value_type = User;
  static constexpr bool kChecksOnly = true;
  void clear() { size_ = 0; }
  void reserve(std::size_t) {}
  void Resize(std::size_t size) { size_ = size; }
  User& emplace_back() {
    ++size_;
    return current_;  // never written
  }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] const User* begin() const { return nullptr; }
  [[nodiscard]] const User* end() const { return nullptr; }

 private:
  User current_;
  std::size_t size_ = 0;
};

struct UserCount {
  CountedUsers Users;
};

// A user list that offers each element, once decoded, to a test and keeps
// only those it accepts, so that it holds those and one element being
// decoded. Each element is offered once, in order: when a text is read a
// second time (see DecodeItemwise), the elements the first reading offered
// are not offered again, as they decode the same and were kept or not.
class KeptUsers {
 public:
  using value_type = User;
  // What the copies of a list share: the test and what it kept.
  struct Hits {
    const std::function<bool(const User&)>& keep;
    std::vector<User> kept{};
    std::size_t offered = 0;
  };
  // Without hits it is a placeholder, to be replaced before a decode.
  KeptUsers() = default;
  explicit KeptUsers(Hits& hits) : hits_(&hits) {}
  void clear() { at_ = 0; }
  void reserve(std::size_t) {}
  User& emplace_back() { return current_.emplace(); }
  void decoded() {
    if (at_++ >= hits_->offered) {
      ++hits_->offered;
      if (hits_->keep(*current_)) hits_->kept.push_back(std::move(*current_));
    }
    current_.reset();
  }
  [[nodiscard]] const User* begin() const { return nullptr; }
  [[nodiscard]] const User* end() const { return nullptr; }

 private:
  Hits* hits_ = nullptr;
  // Only while an element is decoded, so that moving the list along (as a
  // search's answer is) moves no record.
  std::optional<User> current_;
  std::size_t at_ = 0;
};

struct UserHits {
  // A copy made to decode into shares the hits (see DecodeItemwise).
  static constexpr bool kSharesItsList = true;
  KeptUsers Users;
};

// As DecodeJSON(json, r); `json` is left empty, whatever the outcome.
[[nodiscard]] Result<void> DecodeOwned(std::string&& json, User& r);
[[nodiscard]] Result<void> DecodeOwned(std::string&& json, Users& r);
[[nodiscard]] Result<void> DecodeOwned(std::string&& json, UserCount& r);
[[nodiscard]] Result<void> DecodeOwned(std::string&& json, UserHits& r);
// The one pass that DecodeOwned(json, UserCount) makes first
// (record_check.hpp), reading the list in stretches of about `stretch`
// bytes: the outcome, with the length in `count`, or nullopt where it
// leaves the text to the decoder. `json` is left as it was.
[[nodiscard]] std::optional<Result<void>> CountInOnePass(std::string& json,
                                                         std::size_t& count,
                                                         std::size_t stretch);
[[nodiscard]] Result<void> DecodeOwned(std::string&& json, Group& r);
[[nodiscard]] Result<void> DecodeOwned(std::string&& json, Groups& r);
[[nodiscard]] Result<void> DecodeOwned(std::string&& json,
                                       AuthenticationSystem& r);
[[nodiscard]] Result<void> DecodeOwned(std::string&& json,
                                       AuthenticationSystems& r);

}  // namespace ravlo::internal::json
