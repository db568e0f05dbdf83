#pragma once

#include <functional>
#include <string>

// Runs a piece of a test as a user without privileges, where root would see what such a user cannot (root
// reads every file and enters every folder).
namespace tarnvell::test {

// The user and group id of "nobody" on Debian.
inline constexpr unsigned kNobody = 65534;

// What `work` returns, worked out as `nobody` in a child process when this process is root, otherwise
// here. Raises std::runtime_error when the child could not become `nobody` or did not finish.
std::string asUnprivilegedUser(const std::function<std::string()>& work);

}  // namespace tarnvell::test
