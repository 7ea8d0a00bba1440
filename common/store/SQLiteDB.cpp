/*
 * Wraps one SQLite connection: opening it (optionally refusing a link as the file name), running
 * SQL directly or through a single prepared statement whose parameters are bound and columns read
 * by position or by name, a whole-result table, transactions, the user_version number, and backup
 * copies. Each open registers the USER and USERNOCASE collations and the uupper and ulower
 * functions, which compare and change case per code point by the current locale. Backups register
 * them too. Dates travel as fixed-width text, and TDateTime's conversions live here as well. The
 * object holds at most one statement and one result table at a time; opening one replaces the
 * earlier, and Close finalizes both before closing the connection. With useLock, most calls assert
 * that Lock is outstanding, and errors are raised as ESQLiteException with the text from
 * DbErrorMsg.
 */
#include "SQLiteDB.h"

#include "Common.Debug.h"
#include "Common.Types.h"

#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <new>
#include <utility>

namespace {

constexpr std::string_view UnitName = "SQLiteDB";
// Lines named in the assertion messages; fixed so that the messages do not move
// with the source.
constexpr int LineLockCheck = 174;
constexpr int LineStatementCheck = 181;
constexpr int LineTableCheck = 188;
constexpr int LineParamCheck = 195;
constexpr int LineColumnCheck = 202;
constexpr int LineUnlockCheck = 661;

// ---- Date texts ----

std::string FormatDate(const TDateTime& value, bool withTime)
{
    int year, month, day, hour, minute, second;
    value.Decode(year, month, day, hour, minute, second);
    char text[40];
    // Four-digit year and two-digit fields at the fixed positions ReadDateText reads back:
    // withTime false gives the 10-character form yyyy-mm-dd, true the 19-character form yyyy-mm-dd
    // hh:nn:ss.
    const int n = withTime
        ? std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second)
        : std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return std::string(text, static_cast<std::size_t>(n));
}

// Digits only, no sign: the positions of the stored form hold nothing else.
bool ReadDigits(std::string_view text, std::size_t pos, std::size_t count, int& value)
{
    // The value is built left to right, so the digits '0' '7' give 7. The caller has already made
    // sure that pos + count stays within text.
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// 19 characters: yyyy-mm-dd hh:nn:ss; 10 characters: yyyy-mm-dd at midnight. The
// separators are not looked at; anything else is zero.
TDateTime ReadDateText(std::string_view text)
{
    // Any other length gives the zero TDateTime rather than an error; a value with fractional
    // seconds, 23 characters long, is one example.
    if (text.size() != 19 && text.size() != 10)
        return {};
    int year, month, day, hour = 0, minute = 0, second = 0;
    if (!ReadDigits(text, 0, 4, year) || !ReadDigits(text, 5, 2, month) || !ReadDigits(text, 8, 2, day))
        return {};
    if (text.size() == 19
        && (!ReadDigits(text, 11, 2, hour) || !ReadDigits(text, 14, 2, minute) || !ReadDigits(text, 17, 2, second)))
        return {};
    TDateTime value;
    // Digits that form no real date or time, such as month 13 or day 31 of month 4, fall back to
    // the zero value through TryEncode.
    return TDateTime::TryEncode(year, month, day, hour, minute, second, value) ? value : TDateTime();
}

// ---- Locale-aware collations and case functions ----

// A byte that starts no valid sequence becomes a low surrogate of its own
// (U+DC80..U+DCFF), so distinct texts stay distinct and nothing is dropped.
template <typename F>
void ForEachCodePoint(std::string_view text, F&& f)
{
    // f gets each code point together with whether it stands for a raw byte, so a caller can write
    // that byte back unchanged, as ChangeCase does. A valid sequence advances by its length, a bad
    // byte by one.
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t c;
        std::size_t length;
        if (DecodeUTF8Char(text, pos, c, length)) {
            f(c, false);
            pos += length;
        } else {
            f(0xDC00 + static_cast<unsigned char>(text[pos]), true);
            ++pos;
        }
    }
}

// Widens per code point for wcscoll. With lower set, each code point first goes through towlower,
// which is how the NOCASE collation folds case wherever the locale knows both forms.
std::wstring WideText(std::string_view text, bool lower)
{
    std::wstring wide;
    wide.reserve(text.size());
    ForEachCodePoint(text, [&](char32_t c, bool) {
        wide += static_cast<wchar_t>(lower ? std::towlower(static_cast<wint_t>(c)) : c);
    });
    return wide;
}

// A null pointer or a non-positive length becomes an empty view, so no null pointer is ever
// wrapped.
std::string_view CollationText(int length, const void* text)
{
    if (text == nullptr || length <= 0)
        return {};
    return {static_cast<const char*>(text), static_cast<std::size_t>(length)};
}

// Orders by the current locale's collation of the widened texts and squeezes wcscoll's result to
// -1, 0 or 1. With noCase, "abc" and "ABC" both become "abc" and compare as 0; without it they are
// ordered as the locale orders case.
int Collate(int length1, const void* text1, int length2, const void* text2, bool noCase) noexcept
{
    const std::string_view a = CollationText(length1, text1);
    const std::string_view b = CollationText(length2, text2);
    try {
        const int result = std::wcscoll(WideText(a, noCase).c_str(), WideText(b, noCase).c_str());
        return result < 0 ? -1 : result > 0 ? 1 : 0;
    } catch (...) {
        // Out of memory: SQLite cannot take an error from a collation, so fall back
        // to the byte order rather than let an exception cross into C.
        const int result = a.compare(b);
        return result < 0 ? -1 : result > 0 ? 1 : 0;
    }
}

// The callbacks SQLite calls; the context pointer is registered as null and the callbacks ignore
// it.
int CollateUser(void*, int length1, const void* text1, int length2, const void* text2)
{
    return Collate(length1, text1, length2, text2, false);
}

int CollateUserNoCase(void*, int length1, const void* text1, int length2, const void* text2)
{
    return Collate(length1, text1, length2, text2, true);
}

// Backs uupper and ulower. A NULL argument, or any argument count but one, gives NULL. Otherwise
// each valid code point is case-mapped and re-encoded as UTF-8, and each bad byte is copied as it
// came, so the output can differ from the input in byte length.
void ChangeCase(sqlite3_context* context, int argc, sqlite3_value** argv, bool upper) noexcept
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // A null text from a non-NULL value means SQLite could not produce the text, which is reported
    // as out of memory.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (text == nullptr) {
        sqlite3_result_error_nomem(context);
        return;
    }
    // The length is taken after sqlite3_value_text, so it counts the bytes of that UTF-8 form;
    // embedded zero bytes are kept.
    const std::string_view input(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
    try {
        std::string out;
        out.reserve(input.size());
        ForEachCodePoint(input, [&](char32_t c, bool invalid) {
            if (invalid)
                out += static_cast<char>(c - 0xDC00);   // the byte as it came
            else
                AppendUTF8(out, static_cast<char32_t>(upper ? std::towupper(static_cast<wint_t>(c))
                                                            : std::towlower(static_cast<wint_t>(c))));
        });
        // SQLITE_TRANSIENT makes SQLite take its own copy, since out is destroyed when the try
        // block ends.
        sqlite3_result_text64(context, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } catch (...) {
        sqlite3_result_error_nomem(context);
    }
}

void UUpper(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    ChangeCase(context, argc, argv, true);
}

void ULower(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    ChangeCase(context, argc, argv, false);
}

// Binding a null pointer binds NULL, so empty texts and arrays point somewhere.
constexpr char EmptyBytes[1] = {};

} // namespace

// ---- TDateTime ----

bool TDateTime::TryEncode(int year, int month, int day, int hour, int minute, int second, TDateTime& value) noexcept
{
    using namespace std::chrono;
    // Every field but the day is range-checked before the chrono types are built. Seconds stop at
    // 59, so a leap second is refused.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || hour < 0 || hour > 23 || minute < 0 || minute > 59
        || second < 0 || second > 59)
        return false;
    // A negative day becomes 0 before the unsigned conversion so that it cannot wrap into a
    // plausible day. date.ok() then refuses day 0, just as it refuses day 30 of month 2.
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day < 0 ? 0 : day))};
    if (!date.ok())
        return false;
    // The value counts from the local_days epoch plus the time of day; no time zone is applied.
    value = TDateTime(local_days(date) + hours(hour) + minutes(minute) + seconds(second));
    return true;
}

// Throws EConvertError with the six numbers as they were passed, unpadded, where TryEncode refuses
// them.
TDateTime TDateTime::Encode(int year, int month, int day, int hour, int minute, int second)
{
    TDateTime value;
    if (!TryEncode(year, month, day, hour, minute, second, value)) {
        char text[80];
        std::snprintf(text, sizeof text, "Invalid date or time: %d-%d-%d %d:%d:%d", year, month, day, hour, minute,
                      second);
        throw EConvertError(text);
    }
    return value;
}

TDateTime TDateTime::Now()
{
    // Local wall-clock time to the second. tm_sec can be 60 during a leap second, which TryEncode
    // would refuse, so it is held at 59.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return Encode(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec > 59 ? 59 : local.tm_sec);
}

void TDateTime::Decode(int& year, int& month, int& day, int& hour, int& minute, int& second) const noexcept
{
    using namespace std::chrono;
    // Splits the value into its day, as local_days from Date(), and the time within that day,
    // which hh_mm_ss breaks into hours, minutes and whole seconds.
    const local_days days = Date();
    const year_month_day date(days);
    const hh_mm_ss<seconds> time(FValue - days);
    year = static_cast<int>(date.year());
    month = static_cast<int>(static_cast<unsigned>(date.month()));
    day = static_cast<int>(static_cast<unsigned>(date.day()));
    hour = static_cast<int>(time.hours().count());
    minute = static_cast<int>(time.minutes().count());
    second = static_cast<int>(time.seconds().count());
}

// ---- Construction and connection ----

void TSQLiteDB::TConnectionCloser::operator()(sqlite3* db) const noexcept
{
    // Deleter of TConnection. sqlite3_close_v2 lets a connection that still has statements open be
    // closed once they are finalized, rather than failing.
    sqlite3_close_v2(db);
}

TSQLiteDB::TSQLiteDB(std::string fileName, bool useLock) : FUseLock(useLock), FFileName(std::move(fileName)) {}

TSQLiteDB::~TSQLiteDB()
{
    // Goes through Close, which never throws.
    Close();
}

void TSQLiteDB::Close() noexcept
{
    // The statement and the result table go first, so this object leaves nothing open on the
    // connection. release() empties FDatabase before the close, so a second Close does nothing.
    ReleaseStatementNoThrow();
    ReleaseTableNoThrow();
    if (sqlite3* db = FDatabase.release()) {
        const int rc = sqlite3_close_v2(db);
        if (rc != SQLITE_OK) {
            try {
                DebugFile().WriteMessage(DbErrorMsg(rc, sqlite3_errmsg(db)));
            } catch (...) {
                // Nothing more can be done about a failed close in a destructor.
            }
        }
    }
}

void TSQLiteDB::Open()
{
    // FFileName is opened read-write and created when absent; links are allowed and SQLite's own
    // error texts are kept.
    OpenConnection(FFileName, 0, false);
}

void TSQLiteDB::OpenWithoutLinks(const std::string& path)
{
    // SQLITE_OPEN_NOFOLLOW makes SQLite refuse a name that is a link. namedErrors turns a failed
    // open into an error naming the file and the system's reason.
    OpenConnection(path, SQLITE_OPEN_NOFOLLOW, true);
}

std::string TSQLiteDB::CantOpenReason(sqlite3* db) const
{
    // The low byte of an extended code is its primary code, so every CANTOPEN variant gets
    // through. Any other failure returns empty, which keeps the original error.
    const int code = sqlite3_extended_errcode(db);
    if ((code & 0xFF) != SQLITE_CANTOPEN)
        return {};
    // SQLite refuses a link in the name itself, without a system call failing.
    if (code == SQLITE_CANTOPEN_SYMLINK)
        return std::strerror(ELOOP);
    // Zero means no system call failed; the empty result then leaves the original error in place.
    const int error = sqlite3_system_errno(db);
    return error != 0 ? std::strerror(error) : std::string();
}

void TSQLiteDB::OpenConnection(const std::string& path, int flags, bool namedErrors)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | flags, nullptr);
    // The handle goes into FDatabase at once, even on failure, because SQLite can hand back a
    // connection then too and only closing it frees it. The outer catch drops it again.
    FDatabase.reset(db);
    try {
        try {
            if (rc != SQLITE_OK)
                RaiseException(rc, db != nullptr ? sqlite3_errmsg(db) : nullptr);
            // Collations and functions are registered before InitSchema, so any statement it runs
            // can name them.
            RegisterCollations(db);
            RegisterFunctions(db);
            InitSchema();
        } catch (const ESQLiteException&) {
            // The write-ahead log and its index are opened by the first statement.
            if (const std::string reason = namedErrors && db != nullptr ? CantOpenReason(db) : std::string();
                !reason.empty())
                RaiseException(SQLITE_CANTOPEN, (FFileName + ": " + reason).c_str());
            throw;
        }
    } catch (...) {
        // No failure leaves a statement, a table or a connection behind, so a later open starts
        // from nothing.
        ReleaseStatementNoThrow();
        ReleaseTableNoThrow();
        FDatabase.reset();
        throw;
    }
}

void TSQLiteDB::RegisterCollations(sqlite3* db)
{
    // The callbacks are registered with a null context pointer; a failed registration raises with
    // the connection's message.
    for (const auto& [name, compare] : {std::pair{"USER", &CollateUser}, std::pair{"USERNOCASE", &CollateUserNoCase}}) {
        const int rc = sqlite3_create_collation(db, name, SQLITE_UTF8, nullptr, compare);
        if (rc != SQLITE_OK)
            RaiseException(rc, sqlite3_errmsg(db));
    }
}

void TSQLiteDB::RegisterFunctions(sqlite3* db)
{
    for (const auto& [name, function] : {std::pair{"uupper", &UUpper}, std::pair{"ulower", &ULower}}) {
        // Registered for exactly one argument and as SQLITE_DETERMINISTIC, which lets SQLite
        // accept them where only deterministic functions may appear, such as index expressions.
        // this is passed as user data, which UUpper and ULower do not read.
        const int rc = sqlite3_create_function_v2(db, name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, this, function,
                                                  nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            RaiseException(rc, sqlite3_errmsg(db));
    }
}

void TSQLiteDB::SetBusyTimeout(int milliseconds)
{
    // SQLite itself retries a locked database for up to milliseconds before reporting SQLITE_BUSY.
    DbCheck(sqlite3_busy_timeout(FDatabase.get(), milliseconds));
}

// ---- Checks and errors ----

void TSQLiteDB::CheckLock() const
{
    // Only objects built with useLock check. The check asks that some Lock be outstanding, as
    // counted in FLockCount.
    if (FUseLock)
        Assert(FLockCount.load() > 0, UnitName, LineLockCheck);
}

void TSQLiteDB::CheckStatement() const
{
    Assert(FStatement != nullptr, UnitName, LineStatementCheck);
}

void TSQLiteDB::CheckParam(int index) const
{
    // Only the upper bound is asserted. Index 0, which GetParamIndex returns for an unknown name,
    // and negative indexes are refused by SQLite's bind with SQLITE_RANGE and then raised by
    // DbCheck.
    Assert(index <= sqlite3_bind_parameter_count(FStatement), UnitName, LineParamCheck);
}

void TSQLiteDB::CheckColumn(int index) const
{
    // The -1 that ColumnIndex returns for an unknown name fails here, so a wrong column name ends
    // in the assertion rather than in a read.
    Assert(index >= 0 && index < sqlite3_column_count(FStatement), UnitName, LineColumnCheck);
}

void TSQLiteDB::DbCheck(int resultCode) const
{
    // SQLITE_ROW and SQLITE_DONE count as success, so step results can pass through this check as
    // well.
    if (resultCode == SQLITE_OK || resultCode == SQLITE_ROW || resultCode == SQLITE_DONE)
        return;
    RaiseException(resultCode, FDatabase ? sqlite3_errmsg(FDatabase.get()) : nullptr);
}

void TSQLiteDB::RaiseException(int resultCode, const char* message) const
{
    throw ESQLiteException(DbErrorMsg(resultCode, message));
}

std::string TSQLiteDB::DbErrorMsg(int resultCode, const char* message) const
{
    // The text reads "<ClassName()>: <code text>", followed by ": <message>" when SQLite gave one;
    // code 5, for example, gives "The database file is locked" as the code text.
    std::string text(ClassName());
    text += ": ";
    text += GetErrorText(resultCode);
    if (message != nullptr) {
        text += ": ";
        text += message;
    }
    return text;
}

std::string TSQLiteDB::GetErrorText(int resultCode)
{
    // Indexed by the primary result codes 0 to 23 in SQLite's order. Extended codes, which are
    // larger, fall through to the numbered "Unknown DB error" text.
    static const char* const Texts[] = {
        "Successful result",
        "SQL error or missing database",
        "An internal logic error in SQLite",
        "Access permission denied",
        "Callback routine requested an abort",
        "The database file is locked",
        "A table in the database is locked",
        "A malloc() failed",
        "Attempt to write a readonly database",
        "Operation terminated by sqlite_interrupt()",
        "Disk I/O error occurred",
        "The database disk image is malformed",
        "(Internal Only) Table or record not found",
        "Insertion failed because database is full",
        "Unable to open the database file",
        "Database lock protocol error",
        "(Internal Only) Database table is empty",
        "The database schema changed",
        "Too much data for one row of a table",
        "Abort due to constraint violation",
        "Data type mismatch",
        "Library used incorrectly",
        "Used OS features not supported on host",
        "Authorization denied",
    };
    if (resultCode >= 0 && resultCode < static_cast<int>(std::size(Texts)))
        return Texts[resultCode];
    if (resultCode == SQLITE_ROW)
        return "sqlite_step() has another row ready";
    if (resultCode == SQLITE_DONE)
        return "sqlite_step() has finished executing";
    return "Unknown DB error (" + std::to_string(resultCode) + ")";
}

// ---- Direct execution and table query ----

void TSQLiteDB::ExecSQL(const std::string& sql)
{
    CheckLock();
    char* message = nullptr;
    // sqlite3_exec runs each statement in sql in turn and stops at the first one that fails.
    // SQLite allocates message, which is freed after being copied into the error text.
    const int rc = sqlite3_exec(FDatabase.get(), sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = DbErrorMsg(rc, message);
        sqlite3_free(message);
        throw ESQLiteException(std::move(text));
    }
}

void TSQLiteDB::FetchTable(const std::string& sql)
{
    CheckLock();
    // Any earlier result table is freed first, so each FetchTable replaces the one before it.
    ReleaseTableNoThrow();
    char* message = nullptr;
    const int rc = sqlite3_get_table(FDatabase.get(), sql.c_str(), &FResultTable, &FResultRows, &FResultColumns,
                                     &message);
    if (rc != SQLITE_OK) {
        // On failure the table members are cleared again, so GetResultSet and CloseTable see no
        // table.
        ReleaseTableNoThrow();
        std::string text = DbErrorMsg(rc, message);
        sqlite3_free(message);
        throw ESQLiteException(std::move(text));
    }
}

std::string TSQLiteDB::GetResultSet(int index) const
{
    Assert(FResultTable != nullptr, UnitName, LineTableCheck);
    // The table is row-major, with a header row of column names before the data rows. With 2 rows
    // and 3 columns there are 9 cells: 0..2 hold the names, and cell (r + 1) * 3 + c holds row r,
    // column c. The product is taken in long long so that it cannot overflow int.
    const long long cells = static_cast<long long>(FResultRows + 1) * FResultColumns;
    Assert(index >= 0 && index < cells, UnitName, LineTableCheck);
    const char* cell = FResultTable[index];
    // A NULL cell reads as the empty text.
    return cell != nullptr ? cell : "";
}

void TSQLiteDB::CloseTable()
{
    CheckLock();
    // CloseTable with no table open fails the assertion, whereas ReleaseTableNoThrow accepts
    // having none.
    Assert(FResultTable != nullptr, UnitName, LineTableCheck);
    ReleaseTableNoThrow();
}

void TSQLiteDB::ReleaseTableNoThrow() noexcept
{
    if (FResultTable != nullptr)
        sqlite3_free_table(FResultTable);
    FResultTable = nullptr;
    FResultRows = 0;
    FResultColumns = 0;
}

int TSQLiteDB::GetRowsAffected() const
{
    CheckLock();
    // Both counts belong to the connection, so they describe the latest statement run on it,
    // whichever call ran it.
    return sqlite3_changes(FDatabase.get());
}

std::int64_t TSQLiteDB::GetLastInsertRowId() const
{
    CheckLock();
    return sqlite3_last_insert_rowid(FDatabase.get());
}

// ---- Prepared statement ----

void TSQLiteDB::OpenQuery(const std::string& sql)
{
    CheckLock();
    // At most one prepared statement exists: opening one finalizes the previous statement and
    // forgets its field names.
    ReleaseStatementNoThrow();
    // The v2 form reports the step's own result code (a constraint violation as
    // such, not as a generic error) and re-prepares after a schema change.
    DbCheck(sqlite3_prepare_v2(FDatabase.get(), sql.data(), static_cast<int>(sql.size()) + 1, &FStatement, nullptr));
    // Column names are captured once here, in column order, for ColumnIndex. SQL holding only
    // white space or comments prepares to no statement, leaves FStatement null with no columns,
    // and Next then fails its statement check.
    const int count = sqlite3_column_count(FStatement);
    FFieldNames.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(FStatement, i);
        FFieldNames.emplace_back(name != nullptr ? name : "");
    }
}

bool TSQLiteDB::Next()
{
    CheckLock();
    CheckStatement();
    const int rc = sqlite3_step(FStatement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The message is copied before sqlite3_reset, which can replace it. The reset leaves the
    // statement ready to run again with its bindings.
    const std::string message = sqlite3_errmsg(FDatabase.get());
    sqlite3_reset(FStatement);
    throw ESQLiteException(DbErrorMsg(rc, message.c_str()));
}

void TSQLiteDB::Exec()
{
    CheckLock();
    CheckStatement();
    const int rc = sqlite3_step(FStatement);
    // One step only: a returned row is accepted and dropped, so a query run through Exec yields
    // nothing to read.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const std::string message = sqlite3_errmsg(FDatabase.get());
        sqlite3_reset(FStatement);
        throw ESQLiteException(DbErrorMsg(rc, message.c_str()));
    }
    // The reset after success lets the same statement be rebound and run again; bindings survive
    // the reset.
    DbCheck(sqlite3_reset(FStatement));
}

void TSQLiteDB::Reset()
{
    CheckLock();
    CheckStatement();
    DbCheck(sqlite3_reset(FStatement));
}

void TSQLiteDB::FreeQuery()
{
    CheckLock();
    CheckStatement();
    // Next and Exec reset a statement whose step failed, so finalize does not
    // repeat an error they have reported already.
    const int rc = sqlite3_finalize(FStatement);
    // The pointer and the field names are cleared before DbCheck, so the object never keeps a
    // finalized statement, even when DbCheck raises.
    FStatement = nullptr;
    FFieldNames.clear();
    DbCheck(rc);
}

void TSQLiteDB::ReleaseStatementNoThrow() noexcept
{
    if (FStatement != nullptr)
        sqlite3_finalize(FStatement);
    FStatement = nullptr;
    FFieldNames.clear();
}

int TSQLiteDB::GetParamIndex(std::string_view name) const
{
    CheckStatement();
    // Only names prefixed with ':' are looked up. A parameter written as @name or $name in the SQL
    // is therefore not found, and 0 comes back.
    std::string key;
    key.reserve(name.size() + 1);
    key += ':';
    key += name;
    return sqlite3_bind_parameter_index(FStatement, key.c_str());
}

// ---- Parameter binding ----

void TSQLiteDB::BindText(int index, std::string_view value)
{
    // SQLITE_TRANSIENT has SQLite copy the bytes, so value may be a temporary, such as the result
    // of FormatDate.
    DbCheck(sqlite3_bind_text64(FStatement, index, value.empty() ? EmptyBytes : value.data(), value.size(),
                                SQLITE_TRANSIENT, SQLITE_UTF8));
}

void TSQLiteDB::SetParamAsString(int index, std::string_view value)
{
    CheckLock();
    CheckStatement();
    CheckParam(index);
    // With EmptyAsNull set, the empty text is stored as NULL, so GetFieldIsNull reports it as null
    // rather than as an empty value.
    if (EmptyAsNull && value.empty())
        DbCheck(sqlite3_bind_null(FStatement, index));
    else
        BindText(index, value);
}

void TSQLiteDB::SetParamAsInt(int index, std::int32_t value)
{
    CheckLock();
    CheckStatement();
    CheckParam(index);
    DbCheck(sqlite3_bind_int(FStatement, index, value));
}

void TSQLiteDB::SetParamAsInt64(int index, std::int64_t value)
{
    CheckLock();
    CheckStatement();
    CheckParam(index);
    DbCheck(sqlite3_bind_int64(FStatement, index, value));
}

void TSQLiteDB::SetParamAsDouble(int index, double value)
{
    CheckLock();
    CheckStatement();
    CheckParam(index);
    DbCheck(sqlite3_bind_double(FStatement, index, value));
}

void TSQLiteDB::SetParamAsBool(int index, bool value)
{
    // Stored as the integers 1 and 0, which GetFieldAsBool reads back by comparing with zero.
    SetParamAsInt(index, value ? 1 : 0);
}

void TSQLiteDB::BindDate(int index, const TDateTime& value, bool withTime)
{
    CheckLock();
    CheckStatement();
    CheckParam(index);
    // With ZeroDateAsNull set, the zero TDateTime is stored as NULL, which GetFieldAsDateTime
    // turns back into the zero value. Other dates are zero-padded fixed-width text, so their text
    // order is their time order.
    if (ZeroDateAsNull && value.IsZero())
        DbCheck(sqlite3_bind_null(FStatement, index));
    else
        BindText(index, FormatDate(value, withTime));
}

void TSQLiteDB::SetParamAsDate(int index, const TDateTime& value)
{
    BindDate(index, value, false);
}

void TSQLiteDB::SetParamAsDateTime(int index, const TDateTime& value)
{
    BindDate(index, value, true);
}

void TSQLiteDB::SetParamAsBlob(int index, const std::vector<std::uint8_t>& value)
{
    CheckLock();
    CheckStatement();
    CheckParam(index);
    if (EmptyAsNull && value.empty())
        DbCheck(sqlite3_bind_null(FStatement, index));
    else
        DbCheck(sqlite3_bind_blob64(FStatement, index, value.empty() ? EmptyBytes : static_cast<const void*>(value.data()),
                                    value.size(), SQLITE_TRANSIENT));
}

void TSQLiteDB::ParamSetNull(int index)
{
    CheckLock();
    CheckStatement();
    CheckParam(index);
    DbCheck(sqlite3_bind_null(FStatement, index));
}

int TSQLiteDB::ParamIndexChecked(std::string_view name) const
{
    CheckStatement();
    return GetParamIndex(name);
}

void TSQLiteDB::SetParamByNameAsString(std::string_view name, std::string_view value)
{
    SetParamAsString(ParamIndexChecked(name), value);
}

void TSQLiteDB::SetParamByNameAsInt(std::string_view name, std::int32_t value)
{
    SetParamAsInt(ParamIndexChecked(name), value);
}

void TSQLiteDB::SetParamByNameAsInt64(std::string_view name, std::int64_t value)
{
    SetParamAsInt64(ParamIndexChecked(name), value);
}

void TSQLiteDB::SetParamByNameAsDouble(std::string_view name, double value)
{
    SetParamAsDouble(ParamIndexChecked(name), value);
}

void TSQLiteDB::SetParamByNameAsBool(std::string_view name, bool value)
{
    SetParamAsBool(ParamIndexChecked(name), value);
}

void TSQLiteDB::SetParamByNameAsDate(std::string_view name, const TDateTime& value)
{
    SetParamAsDate(ParamIndexChecked(name), value);
}

void TSQLiteDB::SetParamByNameAsDateTime(std::string_view name, const TDateTime& value)
{
    SetParamAsDateTime(ParamIndexChecked(name), value);
}

void TSQLiteDB::SetParamByNameAsBlob(std::string_view name, const std::vector<std::uint8_t>& value)
{
    SetParamAsBlob(ParamIndexChecked(name), value);
}

void TSQLiteDB::ParamByNameSetNull(std::string_view name)
{
    ParamSetNull(ParamIndexChecked(name));
}

// ---- Column reading ----

std::string TSQLiteDB::GetFieldAsString(int index) const
{
    CheckLock();
    CheckStatement();
    CheckColumn(index);
    // sqlite3_column_text comes before sqlite3_column_bytes, so the count is that of the text
    // form. NULL reads as the empty text, just like an empty value; GetFieldIsNull tells the two
    // apart.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStatement, index));
    if (text == nullptr)
        return {};
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(FStatement, index)));
}

std::int32_t TSQLiteDB::GetFieldAsInt(int index) const
{
    CheckLock();
    CheckStatement();
    CheckColumn(index);
    // SQLite converts whatever the column holds, and NULL reads as 0.
    return sqlite3_column_int(FStatement, index);
}

std::int64_t TSQLiteDB::GetFieldAsInt64(int index) const
{
    CheckLock();
    CheckStatement();
    CheckColumn(index);
    return sqlite3_column_int64(FStatement, index);
}

double TSQLiteDB::GetFieldAsDouble(int index) const
{
    CheckLock();
    CheckStatement();
    CheckColumn(index);
    return sqlite3_column_double(FStatement, index);
}

bool TSQLiteDB::GetFieldAsBool(int index) const
{
    return GetFieldAsInt(index) != 0;
}

bool TSQLiteDB::GetFieldIsNull(int index) const
{
    CheckLock();
    CheckStatement();
    CheckColumn(index);
    return sqlite3_column_type(FStatement, index) == SQLITE_NULL;
}

TDateTime TSQLiteDB::GetFieldAsDate(int index) const
{
    const TDateTime value = GetFieldAsDateTime(index);
    // The time of day is dropped by keeping only Date() of the parsed value.
    return TDateTime(value.Date());
}

TDateTime TSQLiteDB::GetFieldAsDateTime(int index) const
{
    if (GetFieldIsNull(index))
        return {};
    // A text that is not exactly 10 or 19 characters in the stored form reads as the zero value,
    // as NULL does.
    return ReadDateText(GetFieldAsString(index));
}

std::vector<std::uint8_t> TSQLiteDB::GetFieldAsBlob(int index) const
{
    CheckLock();
    CheckStatement();
    CheckColumn(index);
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(FStatement, index));
    const int size = sqlite3_column_bytes(FStatement, index);
    // A NULL blob and a zero-length blob both read as empty.
    if (data == nullptr || size <= 0)
        return {};
    return std::vector<std::uint8_t>(data, data + size);
}

int TSQLiteDB::ColumnIndex(std::string_view name) const
{
    // The first column name that SameText matches wins, so duplicate column names resolve to the
    // leftmost column.
    for (std::size_t i = 0; i < FFieldNames.size(); ++i)
        if (SameText(FFieldNames[i], name))
            return static_cast<int>(i);
    return -1;   // fails the column check of the positional reader
}

std::string TSQLiteDB::GetFieldByNameAsString(std::string_view name) const
{
    return GetFieldAsString(ColumnIndex(name));
}

std::int32_t TSQLiteDB::GetFieldByNameAsInt(std::string_view name) const
{
    return GetFieldAsInt(ColumnIndex(name));
}

std::int64_t TSQLiteDB::GetFieldByNameAsInt64(std::string_view name) const
{
    return GetFieldAsInt64(ColumnIndex(name));
}

double TSQLiteDB::GetFieldByNameAsDouble(std::string_view name) const
{
    return GetFieldAsDouble(ColumnIndex(name));
}

bool TSQLiteDB::GetFieldByNameAsBool(std::string_view name) const
{
    return GetFieldAsBool(ColumnIndex(name));
}

bool TSQLiteDB::GetFieldByNameIsNull(std::string_view name) const
{
    return GetFieldIsNull(ColumnIndex(name));
}

TDateTime TSQLiteDB::GetFieldByNameAsDate(std::string_view name) const
{
    return GetFieldAsDate(ColumnIndex(name));
}

TDateTime TSQLiteDB::GetFieldByNameAsDateTime(std::string_view name) const
{
    return GetFieldAsDateTime(ColumnIndex(name));
}

std::vector<std::uint8_t> TSQLiteDB::GetFieldByNameAsBlob(std::string_view name) const
{
    return GetFieldAsBlob(ColumnIndex(name));
}

// ---- Transactions, version and maintenance ----

void TSQLiteDB::BeginTrans()
{
    ExecSQL("BEGIN");
    // FInTransaction changes only after the statement succeeds; a failing BEGIN, COMMIT or
    // ROLLBACK leaves it as it was.
    FInTransaction = true;
}

void TSQLiteDB::CommitTrans()
{
    ExecSQL("COMMIT");
    FInTransaction = false;
}

void TSQLiteDB::RollbackTrans()
{
    ExecSQL("ROLLBACK");
    FInTransaction = false;
}

int TSQLiteDB::GetVersion()
{
    CheckLock();
    // A table of its own, so that a table the caller holds stays as it is.
    char** table = nullptr;
    int rows = 0;
    int columns = 0;
    char* message = nullptr;
    const int rc = sqlite3_get_table(FDatabase.get(), "PRAGMA user_version", &table, &rows, &columns, &message);
    if (rc != SQLITE_OK) {
        std::string text = DbErrorMsg(rc, message);
        sqlite3_free(message);
        sqlite3_free_table(table);
        throw ESQLiteException(std::move(text));
    }
    int version = 0;
    const bool read = rows >= 1 && columns >= 1 && table[1] != nullptr && TryStrToInt(table[1], version);
    sqlite3_free_table(table);
    if (!read)
        throw ESQLiteException(DbErrorMsg(SQLITE_MISMATCH, "user_version is not a number"));
    return version;
}

void TSQLiteDB::SetVersion(int version)
{
    ExecSQL("PRAGMA user_version = " + std::to_string(version));
}

void TSQLiteDB::Vacuum()
{
    ExecSQL("VACUUM");
}

void TSQLiteDB::CopyDatabase(sqlite3* to, sqlite3* from) const
{
    // Both sides use their main database. A null backup object leaves the reason in the
    // destination connection.
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (backup == nullptr)
        RaiseException(sqlite3_errcode(to), sqlite3_errmsg(to));
    // -1 copies every page in one step. finish runs whatever the step returned, so the backup
    // object is freed before any error is raised.
    const int stepped = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE)
        RaiseException(stepped, sqlite3_errmsg(to));
}

void TSQLiteDB::CreateBackup(const std::string& backupFile, bool compact)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(backupFile.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // TConnection closes the copy if anything below raises.
    TConnection copy(raw);
    if (rc != SQLITE_OK)
        RaiseException(rc, raw != nullptr ? sqlite3_errmsg(raw) : nullptr);
    // VACUUM rebuilds indexes, which may name the collations and functions.
    RegisterCollations(copy.get());
    RegisterFunctions(copy.get());

    CopyDatabase(copy.get(), FDatabase.get());

    // VACUUM runs on the copy only, so compacting never touches the live database.
    if (compact) {
        char* message = nullptr;
        const int vacuumed = sqlite3_exec(copy.get(), "VACUUM", nullptr, nullptr, &message);
        if (vacuumed != SQLITE_OK) {
            std::string text = DbErrorMsg(vacuumed, message);
            sqlite3_free(message);
            throw ESQLiteException(std::move(text));
        }
    }
    // The close is explicit so that its failure is reported. After a success the pointer is
    // released, so the closer does not close it a second time.
    const int closed = sqlite3_close(copy.get());
    if (closed != SQLITE_OK)
        RaiseException(closed, sqlite3_errmsg(copy.get()));   // the closer releases it
    (void)copy.release();
}

void TSQLiteDB::RestoreBackup(const std::string& backupFile)
{
    sqlite3* raw = nullptr;
    // The source is opened read-only, so restoring never changes the backup file.
    const int rc = sqlite3_open_v2(backupFile.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    TConnection source(raw);
    if (rc != SQLITE_OK)
        RaiseException(rc, raw != nullptr ? sqlite3_errmsg(raw) : nullptr);

    // Writing through this connection keeps its write-ahead log, its shared memory
    // and every other connection's view consistent, which copying a file over a
    // live database would not.
    CopyDatabase(FDatabase.get(), source.get());
    // The source connection is closed before InitSchema runs on the restored content.
    source.reset();
    InitSchema();
}

// ---- Locking ----

void TSQLiteDB::Lock()
{
    // The count rises only after the lock is taken, and Unlock lowers it before letting go, so the
    // count is above zero whenever the lock is held.
    FCriticalSection.lock();
    ++FLockCount;
}

void TSQLiteDB::Unlock()
{
    // An Unlock without a matching Lock fails the assertion before the mutex is touched.
    Assert(FLockCount.load() > 0, UnitName, LineUnlockCheck);
    --FLockCount;
    FCriticalSection.unlock();
}
