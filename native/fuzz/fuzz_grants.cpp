// The grant check of window "main" and the glob matcher under it, against
// simple reference models.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "acl.hpp"
#include "shell/authority.hpp"
#include "shell/glob.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Dynamic programming over (pattern, text) prefixes: obviously right, quadratic.
bool reference_glob(std::string_view p, std::string_view t) {
  std::vector<std::vector<char>> m(p.size() + 1, std::vector<char>(t.size() + 1, 0));
  m[0][0] = 1;
  for (std::size_t i = 1; i <= p.size(); ++i) m[i][0] = p[i - 1] == '*' && m[i - 1][0];
  for (std::size_t i = 1; i <= p.size(); ++i)
    for (std::size_t j = 1; j <= t.size(); ++j) {
      if (p[i - 1] == '*')
        m[i][j] = m[i - 1][j] || m[i][j - 1];
      else
        m[i][j] = (p[i - 1] == '?' || p[i - 1] == t[j - 1]) && m[i - 1][j - 1];
    }
  return m[p.size()][t.size()];
}

const shell::Authority& main_authority() {
  static const shell::Authority authority(orva::acl::permission_table(), orva::acl::main_grants());
  return authority;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool local = data[0] & 1;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // Fields separated by NUL: command, window, web view.
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i)
    if (i == rest.size() || rest[i] == '\0') {
      fields.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  fields.resize(3);
  const std::string& command = fields[0];
  const std::string& window = fields[1];
  const std::string& webview = fields[2];

  // Window "main" only, local pages only, exactly the listed commands.
  static const shell::ResolvedGrants grants = orva::acl::main_grants();
  auto decision = main_authority().check(command, window, webview, local);
  const bool expected = grants.allowed.contains(command) && window == "main" && local;
  require(decision.has_value() == expected);
  if (!decision) require(decision.error() == "Command " + command + " not allowed by ACL");

  // The matcher itself: the first field as pattern, the second as text.
  if (command.size() <= 64 && window.size() <= 64) {
    require(shell::glob_match(command, window) == reference_glob(command, window));
    shell::ResolvedGrants one;
    one.allowed["plugin:x|y"] = {shell::GrantEntry{true, {command}, {}}};
    shell::Authority authority({}, std::move(one));
    require(authority.check("plugin:x|y", window, "", true).has_value() == reference_glob(command, window));
    require(!authority.check("plugin:x|y", window, "", false).has_value());
  }
  return 0;
}
