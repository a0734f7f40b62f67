// Error types the utilities raise on misuse, where the standard library has no close match.
// Callers are not expected to catch them; they exist so tests and logs can tell misuse apart.
// No recovery logic here.
#pragma once
#include <stdexcept>
#include <string>

// A required argument was missing; ParamName() names it as the operation's parameter list does.
class ArgumentNullError : public std::invalid_argument {
public:
    explicit ArgumentNullError(const std::string& paramName)
        : std::invalid_argument("Value cannot be null. (Parameter '" + paramName + "')"), _paramName(paramName) {}
    const std::string& ParamName() const { return _paramName; }

private:
    std::string _paramName;
};

// A path held a character no file system accepts.
class InvalidPathError : public std::invalid_argument {
public:
    InvalidPathError() : std::invalid_argument("Illegal characters in path.") {}
};

// An object was needed where there was none (a hit without a collider, for instance).
class NullReferenceError : public std::logic_error {
public:
    explicit NullReferenceError(const std::string& what) : std::logic_error(what) {}
};
