/*
 * Holds the message of the root exception and builds the assertion and errno texts that the rest
 * of the system raises and prints.
 */
#include "Common.Exceptions.h"

#include <cstring>
#include <utility>

Exception::Exception(std::string message) : FMessage(std::move(message)) {}

const char* Exception::what() const noexcept { return FMessage.c_str(); }

namespace {

std::string AssertionMessage(std::string_view text, std::string_view unitName, int line)
{
    std::string message(text.empty() ? std::string_view("Assertion failure") : text);
    message += " (";
    message += unitName;
    message += ", line ";
    message += std::to_string(line);
    message += ')';
    return message;
}

} // namespace

EAssertionFailed::EAssertionFailed(std::string_view text, std::string_view unitName, int line)
    : Exception(AssertionMessage(text, unitName, line))
{
}

void RaiseAssertion(std::string_view text, std::string_view unitName, int line)
{
    throw EAssertionFailed(text, unitName, line);
}

std::string ErrnoText(int error)
{
    // The returned text is copied into the std::string before buffer leaves scope.
    char buffer[256];
    // The GNU variant: returns either buffer or a static text.
    return ::strerror_r(error, buffer, sizeof buffer);
}
