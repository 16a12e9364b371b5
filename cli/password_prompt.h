// The administrator password of the commands that send: never from argv.
#pragma once

#include "cli/command.h"

#include <optional>
#include <string>

namespace tessaly::cli {

// The --password-file / --password-stdin options and the prompt of a terminal.
class PasswordOptions
{
public:
    void Register(CLI::App& command);
    // Reads the password: the file's first line, stdin's first line, or a prompt without echo
    // when stdin is a terminal. Returns none (having said why) when there is no way to get one
    // or the read failed. The caller wipes the text with WipeSecret after use.
    std::optional<std::string> Read(const Context& context) const;

private:
    std::string m_file;
    bool m_stdin = false;
};

// Wipes a secret text with WipeSecret when the scope ends, however it ends (an early return or
// an exception), so that no path leaves the password in memory.
class WipeOnExit
{
public:
    explicit WipeOnExit(std::string& secret)
        : m_secret(secret)
    {
    }
    ~WipeOnExit();
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::string& m_secret;
};

} // namespace tessaly::cli
