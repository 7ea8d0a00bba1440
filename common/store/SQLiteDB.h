#pragma once
// A small object wrapper around one SQLite 3 connection: direct execution, one
// prepared statement at a time with positional or named parameters, a text
// result table, transactions, the user version, online backup and restore, and
// an optional lock. Every SQLite failure becomes an ESQLiteException whose text
// is "<class name>: <code text>: <SQLite's message>".
//
// Text is UTF-8 throughout. The collations "USER" and "USERNOCASE" and the
// functions "uupper" and "ulower" follow the C library's current locale.

#include "Common.Exceptions.h"

#include <atomic>
#include <chrono>
#include <compare>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class ESQLiteException : public Exception
{
public:
    using Exception::Exception;
};

// A local date and time to the second, as the database stores it. The default
// value, zero (1970-01-01 00:00:00), stands for "no date": a NULL column or a text
// that does not read as a date gives it.
class TDateTime
{
public:
    constexpr TDateTime() noexcept = default;
    constexpr explicit TDateTime(std::chrono::local_seconds value) noexcept : FValue(value) {}

    // False for fields outside the calendar: year 1..9999, month 1..12, the
    // month's days, hour 0..23, minute and second 0..59.
    static bool TryEncode(int year, int month, int day, int hour, int minute, int second,
                          TDateTime& value) noexcept;
    // EConvertError where TryEncode gives false.
    static TDateTime Encode(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
    // The wall-clock time in the process's time zone.
    static TDateTime Now();

    bool IsZero() const noexcept { return FValue == std::chrono::local_seconds{}; }
    std::chrono::local_seconds Value() const noexcept { return FValue; }
    std::chrono::local_days Date() const noexcept { return std::chrono::floor<std::chrono::days>(FValue); }
    void Decode(int& year, int& month, int& day, int& hour, int& minute, int& second) const noexcept;

    friend constexpr auto operator<=>(const TDateTime&, const TDateTime&) noexcept = default;

private:
    std::chrono::local_seconds FValue{};
};

class TSQLiteDB
{
public:
    TSQLiteDB(const TSQLiteDB&) = delete;
    TSQLiteDB& operator=(const TSQLiteDB&) = delete;
    // Never throws: an open statement or result table is released first, and a
    // close that fails is written to the debug archive.
    virtual ~TSQLiteDB();

    // Named in every error message; descendants give their own.
    virtual std::string_view ClassName() const noexcept { return "TSQLiteDB"; }

    const std::string& FileName() const noexcept { return FFileName; }
    // Both off after construction. EmptyAsNull binds an empty text or byte array as
    // NULL; ZeroDateAsNull binds a zero date as NULL.
    bool EmptyAsNull = false;
    bool ZeroDateAsNull = false;

    void SetBusyTimeout(int milliseconds);

    // Direct execution; a failure raises with SQLite's message.
    void ExecSQL(const std::string& sql);

    // The whole result as one flat text table: row 0 holds the column names, so with
    // one column index 1 is the first value. NULL cells read as empty text.
    void FetchTable(const std::string& sql);
    // Assertion failure without a table or outside it.
    std::string GetResultSet(int index) const;
    void CloseTable();

    int GetRowsAffected() const;
    std::int64_t GetLastInsertRowId() const;

    // At most one statement at a time: free the open one before opening the next.
    void OpenQuery(const std::string& sql);
    // Steps once: true when a row is ready, false when the statement has run to
    // its end. A failed step raises (after resetting the statement).
    bool Next();
    // Runs the statement once for its effect and resets it, so it can run again
    // with new parameter values.
    void Exec();
    void Reset();
    void FreeQuery();
    // The 1-based position of ":" + name, 0 when the statement has none.
    int GetParamIndex(std::string_view name) const;

    // Positions are 1-based. A position above the statement's parameter count is an
    // assertion failure; 0 and below are passed on, and SQLite refuses them.
    void SetParamAsString(int index, std::string_view value);
    void SetParamAsInt(int index, std::int32_t value);
    void SetParamAsInt64(int index, std::int64_t value);
    void SetParamAsDouble(int index, double value);
    void SetParamAsBool(int index, bool value);
    void SetParamAsDate(int index, const TDateTime& value);       // "yyyy-mm-dd"
    void SetParamAsDateTime(int index, const TDateTime& value);   // "yyyy-mm-dd hh:nn:ss"
    void SetParamAsBlob(int index, const std::vector<std::uint8_t>& value);
    void ParamSetNull(int index);

    // The same by name, given without the colon that the SQL puts before it.
    void SetParamByNameAsString(std::string_view name, std::string_view value);
    void SetParamByNameAsInt(std::string_view name, std::int32_t value);
    void SetParamByNameAsInt64(std::string_view name, std::int64_t value);
    void SetParamByNameAsDouble(std::string_view name, double value);
    void SetParamByNameAsBool(std::string_view name, bool value);
    void SetParamByNameAsDate(std::string_view name, const TDateTime& value);
    void SetParamByNameAsDateTime(std::string_view name, const TDateTime& value);
    void SetParamByNameAsBlob(std::string_view name, const std::vector<std::uint8_t>& value);
    void ParamByNameSetNull(std::string_view name);

    // Columns are 0-based and read from the current row; an index outside the
    // statement's columns is an assertion failure. NULL reads as empty text, 0,
    // false, the zero date or an empty array. Dates are read by position: 19
    // characters give date and time, 10 characters the date at midnight, anything
    // else (or digits that form no valid date or time) zero.
    std::string GetFieldAsString(int index) const;
    std::int32_t GetFieldAsInt(int index) const;
    std::int64_t GetFieldAsInt64(int index) const;
    double GetFieldAsDouble(int index) const;
    bool GetFieldAsBool(int index) const;
    bool GetFieldIsNull(int index) const;
    TDateTime GetFieldAsDate(int index) const;   // the time of day dropped
    TDateTime GetFieldAsDateTime(int index) const;
    std::vector<std::uint8_t> GetFieldAsBlob(int index) const;

    // The same by column name, found without regard to case (first match).
    std::string GetFieldByNameAsString(std::string_view name) const;
    std::int32_t GetFieldByNameAsInt(std::string_view name) const;
    std::int64_t GetFieldByNameAsInt64(std::string_view name) const;
    double GetFieldByNameAsDouble(std::string_view name) const;
    bool GetFieldByNameAsBool(std::string_view name) const;
    bool GetFieldByNameIsNull(std::string_view name) const;
    TDateTime GetFieldByNameAsDate(std::string_view name) const;
    TDateTime GetFieldByNameAsDateTime(std::string_view name) const;
    std::vector<std::uint8_t> GetFieldByNameAsBlob(std::string_view name) const;
    // The open statement's column names in column order.
    const std::vector<std::string>& FieldNames() const noexcept { return FFieldNames; }

    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const noexcept { return FInTransaction; }   // informative only

    int GetVersion();   // PRAGMA user_version
    void SetVersion(int version);
    void Vacuum();

    // Copies the whole database into backupFile (replacing its content) through the
    // online backup API; Compact then runs VACUUM on the copy. Raises when the
    // backup cannot start or fails.
    void CreateBackup(const std::string& backupFile, bool compact);
    // Copies backupFile into this open connection through the online backup API, so
    // the write-ahead log and shared memory stay consistent for every connection,
    // then runs the schema hook again. Raises when the backup cannot start or fails;
    // the database is then unchanged.
    void RestoreBackup(const std::string& backupFile);

    // With UseLock, every statement, table, transaction, execution and version
    // operation requires a Lock not yet matched by Unlock (assertion failure
    // otherwise). The lock is re-entrant.
    void Lock();
    void Unlock();
    bool UseLock() const noexcept { return FUseLock; }

    // "Successful result" ... "Unknown DB error (%d)".
    static std::string GetErrorText(int resultCode);

protected:
    // Stores the name only: a descendant's constructor calls Open() once its own
    // parts exist, so the schema hook it overrides is the one that runs.
    TSQLiteDB(std::string fileName, bool useLock);

    // Opens FileName (creating it when missing), registers the collations and the
    // functions, then runs InitSchema. On failure the connection is closed again.
    void Open();
    // The same through path, FileName as found without links, which SQLite is given
    // instead: a link anywhere in path fails the open. Where a file of the database
    // cannot be opened, by the open or while the schema is set up, the message names
    // FileName and the system's reason ("...: <FileName>: Permission denied").
    void OpenWithoutLinks(const std::string& path);
    // Closes the connection now, as the destructor would: for a descendant whose own
    // parts must outlive every file SQLite has open.
    void Close() noexcept;
    // Creates or upgrades the schema; runs after every open and after a restore.
    virtual void InitSchema() = 0;

    // Returns for 0 (success), 100 (row ready) and 101 (done); raises otherwise with
    // the connection's message.
    void DbCheck(int resultCode) const;
    [[noreturn]] void RaiseException(int resultCode, const char* message) const;
    std::string DbErrorMsg(int resultCode, const char* message) const;
    // Finalizes the open statement, if any, without looking at the result.
    void ReleaseStatementNoThrow() noexcept;

private:
    struct TConnectionCloser { void operator()(sqlite3* db) const noexcept; };
    using TConnection = std::unique_ptr<sqlite3, TConnectionCloser>;

    void CheckLock() const;
    void CheckStatement() const;
    void CheckParam(int index) const;
    void CheckColumn(int index) const;
    int ColumnIndex(std::string_view name) const;
    int ParamIndexChecked(std::string_view name) const;
    void BindText(int index, std::string_view value);
    // "yyyy-mm-dd", with " hh:nn:ss" when withTime; the zero date as NULL when ZeroDateAsNull.
    void BindDate(int index, const TDateTime& value, bool withTime);
    // The main database of from into to, with the online backup API; errors are to's.
    void CopyDatabase(sqlite3* to, sqlite3* from) const;
    void ReleaseTableNoThrow() noexcept;
    // Open and OpenWithoutLinks: flags are added to the open's; with namedErrors a
    // failure to open a file is raised as OpenWithoutLinks tells.
    void OpenConnection(const std::string& path, int flags, bool namedErrors);
    // The reason why a file of the database could not be opened, "" when the last
    // error of db was something else.
    std::string CantOpenReason(sqlite3* db) const;
    void RegisterCollations(sqlite3* db);
    void RegisterFunctions(sqlite3* db);

    char** FResultTable = nullptr;
    int FResultRows = 0;      // without the row of names
    int FResultColumns = 0;
    sqlite3_stmt* FStatement = nullptr;
    std::vector<std::string> FFieldNames;
    TConnection FDatabase;
    std::atomic<int> FLockCount{0};
    std::recursive_mutex FCriticalSection;
    bool FUseLock = false;
    bool FInTransaction = false;
    std::string FFileName;
};
