#pragma once

#include <string>
#include <string_view>

// Per-user protection of secrets kept in settings files (remembered passwords, the proxy
// password). Secrets are sealed with a random per-user key kept in a mode-0600 key file in the
// user's configuration folder, and stored as Base64 text; no secret is ever written in the clear.
class DataProtector
{
public:
    // Uses the key file in ConfigDir() (created on first use).
    DataProtector();
    // Uses the key file at keyFile (tests point it at a temporary folder).
    explicit DataProtector(std::string keyFile);

    // Seals secret; returns Base64 text, empty on failure (and for an empty secret).
    std::string Protect(std::string_view secret) const;
    // Opens Base64 text made by Protect; false (and out cleared) when it is damaged, was made with
    // another key, or is not Base64.
    bool Unprotect(std::string_view text, std::string& out) const;

    const std::string& KeyFile() const { return m_keyFile; }

private:
    std::string m_keyFile;
};

// $XDG_CONFIG_HOME/orvanta (or ~/.config/orvanta), created when missing.
std::string ConfigDir();
// The system profile: ConfigDir()/sysparam.ini.
std::string SystemProfilePath();
