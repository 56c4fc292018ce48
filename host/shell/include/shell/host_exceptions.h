// The two conditions the host raises as exceptions inside its handlers; the exception
// hook, reached from the dispatch points, turns them into a program end or the
// connection-error choice.
#pragma once

#include <stdexcept>
#include <string>

// A layout element of kind component names no library; the message is its section.
class EDllNameException : public std::runtime_error {
public:
    explicit EDllNameException(const std::string& section) : std::runtime_error(section) {}
};

// The camera went away while no time-lapse series is shown.
class ECameraOFFException : public std::runtime_error {
public:
    explicit ECameraOFFException(const std::string& message) : std::runtime_error(message) {}
};
