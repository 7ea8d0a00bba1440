#pragma once
// The one root of every exception the system raises on purpose. main() catches
// Exception (and std::exception) once and prints what() on standard output.

#include <exception>
#include <string>
#include <string_view>

class Exception : public std::exception
{
public:
    explicit Exception(std::string message);
    const char* what() const noexcept override;
    const std::string& Message() const noexcept { return FMessage; }

private:
    std::string FMessage;
};

// A value outside its documented set. The message is the assertion text
// ("Assertion failure" when empty) followed by " (unit, line n)".
class EAssertionFailed : public Exception
{
public:
    EAssertionFailed(std::string_view text, std::string_view unitName, int line);
};

// Text that does not convert to the wanted value (addresses, numbers).
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// The silent exception: it ends the current action, and the desktop program's
// error display shows nothing for it.
class EAbort : public Exception
{
public:
    using Exception::Exception;
};

// The unit and line are fixed constants at each call site, not __LINE__: they
// are part of the message users see.
[[noreturn]] void RaiseAssertion(std::string_view text, std::string_view unitName, int line);

inline void Assert(bool condition, std::string_view unitName, int line, std::string_view text = {})
{
    if (!condition)
        RaiseAssertion(text, unitName, line);
}

// The system's text for an errno value ("No such file or directory"); safe to
// call from any thread.
std::string ErrnoText(int error);
