#pragma once
// The output interface of tabular reports. The mapping tree's WriteTree is the
// producer; the CSV and HTML writers are the two consumers.

#include "Common.Exceptions.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// A date as a day number counted from 1899-12-30, fraction = time of day.
using TDate = double;

// Expected call order: WriteHeader; per group NewGroup, AddHeadings once, rows
// (NewRow, one AddValue per heading, EndRow), optional totals, EndGroup;
// WriteFooter; then the writer is destroyed, which flushes what it buffered.
class IReportWriter
{
public:
    virtual ~IReportWriter() = default;

    virtual void WriteHeader() = 0;
    virtual void WriteFooter() = 0;
    virtual void NewGroup(const std::string& caption) = 0;
    virtual void EndGroup() = 0;
    virtual void AddHeadings(const std::vector<std::string>& strings) = 0;
    virtual void NewRow() = 0;
    virtual void EndRow() = 0;
    virtual void AddValue(const std::string& value) = 0;
    virtual void AddValue(TDate value) = 0;
    virtual void AddValue(std::int32_t value) = 0;
    virtual void AddValue(std::int64_t value) = 0;
    virtual void NewTotal() = 0;
    virtual void EndTotal() = 0;

    // Without these a string literal would pick the TDate or bool overloads.
    void AddValue(const char* value) { AddValue(std::string(value)); }
    void AddValue(std::string_view value) { AddValue(std::string(value)); }
};

// A report file that cannot be created.
class EFCreateError : public Exception
{
public:
    using Exception::Exception;
};

// A report stream that refused a write (disk full, closed pipe).
class EWriteError : public Exception
{
public:
    using Exception::Exception;
};

// The short date text of the user's locale.
std::string DateToShortStr(TDate value);
