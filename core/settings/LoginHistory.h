#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class DataProtector;

// The recent servers, login names and remembered passwords in section "SysParam" of the user's system
// profile. Passwords are stored only in protected form (Base64 of the sealed bytes); a value that does not
// open (damaged, or sealed with another key) loads as an empty password and its name still loads.

constexpr const char* kHistorySection = "SysParam";
// Entries written per list, and the length the login dialog keeps each list at.
constexpr size_t kLoginHistoryLimit = 5;

// Fills the three lists (cleared first; passwords parallel to the names) and the remember flag.
void LoadLoginHistory(const std::string& profile, const DataProtector& protector, std::vector<std::string>& servers,
                      std::vector<std::string>& users, std::vector<std::string>& passwords, int32_t& remPass);

// Writes the remember flag, the list lengths and the first five entries of each list; the passwords
// protected, or empty values when remPass is 0.
void SaveLoginHistory(const std::string& profile, const DataProtector& protector,
                      const std::vector<std::string>& servers, const std::vector<std::string>& users,
                      const std::vector<std::string>& passwords, int32_t remPass);

// A server used for a login: one already listed (in any letter case) keeps its place; a new one goes to
// the front, and only a list that would grow past five loses its last entry.
void RememberServer(std::vector<std::string>& servers, const std::string& server);
// A login name and its password: a listed name (in any letter case) takes the new password in place;
// a new one goes to the front with its password, and only a list that would grow past five loses its
// last name and that name's password.
void RememberUser(std::vector<std::string>& users, std::vector<std::string>& passwords, const std::string& name,
                  const std::string& password);
