/*
 * Exercises TSQLiteDB through TTestDB, a subclass that opens the database in its constructor and
 * runs an optional schema script from the InitSchema hook, counting each run. Tests use in-memory
 * databases or files in a temporary folder of their own. Results are read back through Column and
 * Scalar, and error texts are captured by ErrorOf for ESQLiteException and by AssertionOf for
 * EAssertionFailed. Covered are locale-independent date storage, positional date parsing, value
 * round trips, error texts, failed opens, refusing links, the optional lock check,
 * locale-following collations and case functions, transactions and the user version, and backup
 * and restore under write-ahead logging.
 */
#include "SQLiteDB.h"

#include "Common.Debug.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Wraps the path to open so that the constructor taking it is told apart from the one taking a
// lock flag.
struct TWithoutLinks { std::string Path; };

class TTestDB : public TSQLiteDB
{
public:
    // Open runs in the constructor, so a failed open or a failing schema script raises out of it
    // and no object is left behind.
    explicit TTestDB(const std::string& fileName, bool useLock = false, std::string schema = {})
        : TSQLiteDB(fileName, useLock), FSchema(std::move(schema))
    {
        Open();
    }

    // Every expected error text below begins with this name and a colon.
    std::string_view ClassName() const noexcept override { return "TTestDB"; }
    // Counted by InitSchema. The restore test expects 2 after one restore, so the hook runs again
    // when a backup is restored.
    int SchemaRuns = 0;

    // Opened through path, fileName as a caller that checked it found it without links.
    TTestDB(const std::string& fileName, const TWithoutLinks& through, std::string schema = {})
        : TSQLiteDB(fileName, false), FSchema(std::move(schema))
    {
        // fileName is only the name shown in errors, while through.Path is what gets opened, as
        // the "~/shown.db" messages of the link test show.
        OpenWithoutLinks(through.Path);
    }

protected:
    void InitSchema() override
    {
        // Counted even when there is no schema to run, so SchemaRuns records every call of the
        // hook.
        ++SchemaRuns;
        if (!FSchema.empty())
            ExecSQL(FSchema);
    }

private:
    std::string FSchema;
};

// Every column of the first row of a query, as text ("NULL" for NULL).
std::vector<std::string> Column(TSQLiteDB& db, const std::string& sql)
{
    std::vector<std::string> values;
    db.OpenQuery(sql);
    // Reads field 0 of each row in turn, so the result is the first column over all rows.
    while (db.Next())
        values.push_back(db.GetFieldIsNull(0) ? "NULL" : db.GetFieldAsString(0));
    // Freed so that the next OpenQuery on the same object starts clean.
    db.FreeQuery();
    return values;
}

std::string Scalar(TSQLiteDB& db, const std::string& sql)
{
    const std::vector<std::string> values = Column(db, sql);
    // A query without rows gives a marker rather than an empty string, so "no row" differs from an
    // empty value.
    return values.empty() ? "<no row>" : values.front();
}

class SQLiteDBTest : public ::testing::Test
{
protected:
    std::string File(const char* name) const { return (FDir / name).string(); }

    const TestSupport::TTempDir FTemp{"veltrane-sqlite-"};
    // Declared after FTemp, so it is initialised from an already built temporary folder.
    const fs::path FDir = FTemp.Path();
};

template <typename F>
std::string ErrorOf(F&& f)
{
    // Only ESQLiteException is caught. Any other exception passes through and fails the test, and
    // a call that throws nothing yields the marker text.
    try {
        f();
    } catch (const ESQLiteException& e) {
        return e.what();
    }
    return "<no ESQLiteException>";
}

template <typename F>
std::string AssertionOf(F&& f)
{
    // Same pattern for EAssertionFailed; the tests search its message for "(SQLiteDB, line".
    try {
        f();
    } catch (const EAssertionFailed& e) {
        return e.what();
    }
    return "<no assertion>";
}

// Thousands grouping with a comma, so any number formatting that follows the
// global locale shows in the stored text.
struct TGroupingPunct : std::numpunct<char>
{
    char do_thousands_sep() const override { return ','; }
    char do_decimal_point() const override { return ','; }
    // A comma for both separators and a group size of one digit make any locale-following number
    // text differ visibly from the classic form.
    std::string do_grouping() const override { return "\1"; }
};

} // namespace

// Switches the C library's locale to one whose dates and numbers differ from "C"
// (German: 12.12.2026, decimal comma). Not every machine has one installed; then it
// is compiled from the system's locale sources into a folder of the test's own.
class TGermanCLocale
{
public:
    TGermanCLocale()
    {
        // LOCPATH is saved first so the destructor can put it back, or remove it if it was unset.
        if (const char* locPath = std::getenv("LOCPATH"))
            FSavedLocPath = locPath;
        // An installed locale is used at once; only otherwise is one compiled.
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
            FActive = true;
            return;
        }
        FFolder = std::make_unique<TestSupport::TTempDir>("veltrane-locale-");
        const TestSupport::TChildResult made =
            TestSupport::RunChild({"localedef", "-i", "de_DE", "-f", "UTF-8", *FFolder / "de_DE.UTF-8"});
        // If localedef fails, FActive stays false and the test using this class skips.
        if (made.ExitCode != 0)
            return;
        ::setenv("LOCPATH", FFolder->Path().c_str(), 1);
        FActive = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~TGermanCLocale()
    {
        std::setlocale(LC_ALL, FSaved.c_str());
        if (FSavedLocPath)
            ::setenv("LOCPATH", FSavedLocPath->c_str(), 1);
        else
            ::unsetenv("LOCPATH");
    }
    TGermanCLocale(const TGermanCLocale&) = delete;
    TGermanCLocale& operator=(const TGermanCLocale&) = delete;

    bool Active() const noexcept { return FActive; }

private:
    // A default member initialiser runs before the constructor body, so this captures the locale
    // in force before it is changed.
    std::string FSaved = std::setlocale(LC_ALL, nullptr);
    std::optional<std::string> FSavedLocPath;
    std::unique_ptr<TestSupport::TTempDir> FFolder;
    bool FActive = false;
};

TEST_F(SQLiteDBTest, DateTimesAreStoredInOneFormWhateverTheLocale)
{
    struct TRestore
    {
        // std::locale::global returns the previous global locale, which the destructor puts back.
        std::locale Saved = std::locale::global(std::locale(std::locale::classic(), new TGroupingPunct));
        ~TRestore() { std::locale::global(Saved); }
    } restore;
    // The C library's locale too: a formatter that follows strftime's "%x" or
    // printf's "%'d" would show it.
    const TGermanCLocale german;
    if (!german.Active())
        GTEST_SKIP() << "no German locale here, and localedef could not make one";
    char probe[32];
    std::tm day{};
    day.tm_mday = 12;
    day.tm_mon = 11;
    // tm_year counts from 1900 and tm_mon from 0, so this is 12 December 2026. The assertion
    // proves the C locale really formats dates the German way before the database is tested.
    day.tm_year = 126;
    std::strftime(probe, sizeof probe, "%x", &day);
    ASSERT_STREQ(probe, "12.12.2026");
    TTestDB db(":memory:", false, "CREATE TABLE T (D, DT)");
    const TDateTime value = TDateTime::Encode(2026, 12, 12, 17, 54, 20);

    db.OpenQuery("INSERT INTO T VALUES (:D, :DT)");
    db.SetParamByNameAsDate("D", value);
    db.SetParamByNameAsDateTime("DT", value);
    db.Exec();
    db.FreeQuery();

    db.OpenQuery("SELECT D, DT FROM T");
    ASSERT_TRUE(db.Next());
    // Both columns come back in the same year-month-day form despite both locales, so the stored
    // text does not follow either of them.
    EXPECT_EQ(db.GetFieldAsString(0), "2026-12-12");
    EXPECT_EQ(db.GetFieldAsString(1), "2026-12-12 17:54:20");
    EXPECT_EQ(db.GetFieldAsDateTime(1), value);
    // A date-time read as a date drops the time, and a date read as a date-time gives midnight.
    EXPECT_EQ(db.GetFieldAsDate(1), TDateTime::Encode(2026, 12, 12));
    EXPECT_EQ(db.GetFieldAsDateTime(0), TDateTime::Encode(2026, 12, 12));
    db.FreeQuery();
}

TEST_F(SQLiteDBTest, DatesAreReadByPosition)
{
    struct Case { const char* text; TDateTime dateTime; };
    const Case cases[] = {
        {"2026-12-12 17:54:20", TDateTime::Encode(2026, 12, 12, 17, 54, 20)},
        {"2026/12/12T17.54.20", TDateTime::Encode(2026, 12, 12, 17, 54, 20)},   // separators are not looked at
        {"2026-12-12", TDateTime::Encode(2026, 12, 12)},
        {"0001-01-01 00:00:00", TDateTime::Encode(1, 1, 1)},
        {"9999-12-31 23:59:59", TDateTime::Encode(9999, 12, 31, 23, 59, 59)},
        {"12.12.2026", {}},            // ten characters, but no year in front
        {"2026-12-12 17:54", {}},      // sixteen characters
        {"2026-12-12 17:54:20.5", {}},
        {"", {}},
        {"2026-02-29 00:00:00", {}},   // not a leap year
        {"2028-02-29", TDateTime::Encode(2028, 2, 29)},
        {"2026-13-01", {}},
        {"0000-01-01", {}},
        {"2026-12-12 24:00:00", {}},
        {"2026-12-12 23:60:00", {}},
        {"2026-12-12 23:59:60", {}},
        {"2026-1a-12", {}},
        {"+026-12-12", {}},
    };
    TTestDB db(":memory:");
    // One prepared statement serves every case: bind a new text, step once, then Reset so it can
    // run again.
    db.OpenQuery("SELECT :T AS Seen");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        db.SetParamByNameAsString("T", c.text);
        ASSERT_TRUE(db.Next());
        // Every rejected text reads as a default TDateTime. The field name is matched regardless
        // of case, as "SEEN" and "seen" both find the column "Seen".
        EXPECT_EQ(db.GetFieldByNameAsDateTime("SEEN"), c.dateTime);   // found without regard to case
        EXPECT_EQ(db.GetFieldByNameAsDate("seen"), TDateTime(c.dateTime.Date()));
        db.Reset();
    }
    // A NULL binding reads as an empty string and as zero date-times.
    db.ParamByNameSetNull("T");
    ASSERT_TRUE(db.Next());
    EXPECT_TRUE(db.GetFieldIsNull(0));
    EXPECT_EQ(db.GetFieldAsString(0), "");
    EXPECT_TRUE(db.GetFieldAsDateTime(0).IsZero());
    EXPECT_TRUE(db.GetFieldAsDate(0).IsZero());
    db.FreeQuery();
}

TEST_F(SQLiteDBTest, ValuesOfEveryKindRoundTrip)
{
    TTestDB db(":memory:", false, "CREATE TABLE T (S, I, I64, F, B, BL)");
    const std::vector<std::uint8_t> bytes = {0, 1, 0xFF, 0};
    db.OpenQuery("INSERT INTO T VALUES (?, ?, ?, ?, ?, ?)");
    // The embedded zero byte checks that the length is kept, and the minimum int checks the range.
    db.SetParamAsString(1, std::string("a\0b", 3));
    db.SetParamAsInt(2, -2147483647 - 1);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so getting it back proves
    // a true 64-bit path.
    db.SetParamAsInt64(3, 9007199254740993LL);
    db.SetParamAsDouble(4, 0.1);
    db.SetParamAsBool(5, true);
    db.SetParamAsBlob(6, bytes);
    // The statement runs three times. Bindings stay between runs, and only the changed parameters
    // are rebound.
    db.Exec();
    // Empty texts and arrays stay empty values unless EmptyAsNull asks for NULL.
    db.SetParamAsString(1, "");
    db.SetParamAsBlob(6, {});
    db.Exec();
    db.EmptyAsNull = true;
    db.SetParamAsString(1, "");
    db.SetParamAsBlob(6, {});
    db.Exec();
    db.FreeQuery();
    // Three rows were inserted, and the last Exec affected one row.
    EXPECT_EQ(db.GetLastInsertRowId(), 3);
    EXPECT_EQ(db.GetRowsAffected(), 1);

    db.OpenQuery("SELECT * FROM T ORDER BY rowid");
    ASSERT_TRUE(db.Next());
    EXPECT_EQ(db.GetFieldAsString(0), std::string("a\0b", 3));
    EXPECT_EQ(db.GetFieldAsInt(1), -2147483647 - 1);
    EXPECT_EQ(db.GetFieldAsInt64(2), 9007199254740993LL);
    EXPECT_EQ(db.GetFieldAsDouble(3), 0.1);
    EXPECT_TRUE(db.GetFieldAsBool(4));
    EXPECT_EQ(db.GetFieldByNameAsBlob("bl"), bytes);
    ASSERT_TRUE(db.Next());
    // The second row holds empty values, not NULL, because EmptyAsNull was still off when it was
    // written.
    EXPECT_FALSE(db.GetFieldIsNull(0));
    EXPECT_FALSE(db.GetFieldByNameIsNull("BL"));
    EXPECT_TRUE(db.GetFieldAsBlob(5).empty());
    ASSERT_TRUE(db.Next());
    EXPECT_TRUE(db.GetFieldIsNull(0));
    EXPECT_TRUE(db.GetFieldIsNull(5));
    EXPECT_FALSE(db.Next());
    db.FreeQuery();

    // With ZeroDateAsNull set, a zero TDateTime binds as NULL, while a real date-time still binds
    // as text.
    db.ZeroDateAsNull = true;
    db.OpenQuery("SELECT ?, ?");
    db.SetParamAsDate(1, TDateTime());
    db.SetParamAsDateTime(2, TDateTime::Encode(2026, 1, 2, 3, 4, 5));
    ASSERT_TRUE(db.Next());
    EXPECT_TRUE(db.GetFieldIsNull(0));
    EXPECT_EQ(db.GetFieldAsString(1), "2026-01-02 03:04:05");
    db.FreeQuery();
}

TEST_F(SQLiteDBTest, ConstraintViolationIsReportedByNextAndExecAlike)
{
    TTestDB db(":memory:", false, "CREATE TABLE T (ID INTEGER PRIMARY KEY NOT NULL)");
    db.OpenQuery("INSERT INTO T VALUES (:ID)");
    db.SetParamByNameAsInt("ID", 1);
    // Next on an INSERT steps it to completion and returns false, so the row with ID 1 is stored.
    EXPECT_FALSE(db.Next());   // an INSERT runs to its end without a row
    db.Reset();

    // Running again with the same ID breaks the primary key, and Exec and Next report it with the
    // same text.
    const std::string expected = "TTestDB: Abort due to constraint violation: UNIQUE constraint failed: T.ID";
    EXPECT_EQ(ErrorOf([&] { db.Exec(); }), expected);
    EXPECT_EQ(ErrorOf([&] { db.Next(); }), expected);
    // The statement stays usable with a new value.
    db.SetParamByNameAsInt("ID", 2);
    db.Exec();
    db.FreeQuery();
    EXPECT_EQ(Column(db, "SELECT ID FROM T ORDER BY ID"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(SQLiteDBTest, UsageErrorsAndSQLiteErrors)
{
    TTestDB db(":memory:", false, "CREATE TABLE T (A)");
    EXPECT_EQ(ErrorOf([&] { db.ExecSQL("SELEC 1"); }),
              "TTestDB: SQL error or missing database: near \"SELEC\": syntax error");
    EXPECT_EQ(ErrorOf([&] { db.OpenQuery("SELECT * FROM Missing"); }),
              "TTestDB: SQL error or missing database: no such table: Missing");
    // The failed OpenQuery left no query open, so Next fails an assertion rather than raising an
    // SQLite error.
    EXPECT_NE(AssertionOf([&] { db.Next(); }).find("(SQLiteDB, line"), std::string::npos);

    db.OpenQuery("SELECT A FROM T WHERE A = :A");
    // An unknown name gives position 0, which SQLite refuses with its range error.
    EXPECT_EQ(db.GetParamIndex("B"), 0);
    EXPECT_EQ(ErrorOf([&] { db.SetParamByNameAsString("B", "x"); }),
              "TTestDB: Unknown DB error (25): column index out of range");
    // Position 2 is past the only parameter. Out-of-range positions and unknown field names are
    // stopped by assertions before SQLite sees them.
    EXPECT_NE(AssertionOf([&] { db.SetParamAsString(2, "x"); }).find("(SQLiteDB, line"), std::string::npos);
    EXPECT_NE(AssertionOf([&] { db.GetFieldByNameAsString("B"); }).find("(SQLiteDB, line"), std::string::npos);
    EXPECT_NE(AssertionOf([&] { db.GetFieldAsString(1); }).find("(SQLiteDB, line"), std::string::npos);
    db.FreeQuery();

    // FetchTable holds the result as one flat list: the column names first, then each row's cells,
    // with NULL as an empty string. Indices outside the list fail an assertion.
    db.FetchTable("SELECT 1 AS X, NULL AS Y UNION ALL SELECT 'b', 'c'");
    const std::vector<std::string> cells = {"X", "Y", "1", "", "b", "c"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(db.GetResultSet(i), cells[static_cast<std::size_t>(i)]) << i;
    EXPECT_NE(AssertionOf([&] { db.GetResultSet(6); }).find("(SQLiteDB, line"), std::string::npos);
    EXPECT_NE(AssertionOf([&] { db.GetResultSet(-1); }).find("(SQLiteDB, line"), std::string::npos);
    db.CloseTable();
    // Closing again when nothing is held is an assertion failure.
    EXPECT_NE(AssertionOf([&] { db.CloseTable(); }).find("(SQLiteDB, line"), std::string::npos);
    EXPECT_EQ(ErrorOf([&] { db.FetchTable("SELECT * FROM Missing"); }),
              "TTestDB: SQL error or missing database: no such table: Missing");

    // Codes without a text of their own, negative ones included, read as "Unknown DB error"
    // followed by the number.
    const std::pair<int, const char*> texts[] = {
        {0, "Successful result"},        {19, "Abort due to constraint violation"},
        {23, "Authorization denied"},    {24, "Unknown DB error (24)"},
        {99, "Unknown DB error (99)"},   {100, "sqlite_step() has another row ready"},
        {101, "sqlite_step() has finished executing"}, {102, "Unknown DB error (102)"},
        {-1, "Unknown DB error (-1)"},
    };
    for (const auto& [code, text] : texts)
        EXPECT_EQ(TSQLiteDB::GetErrorText(code), text) << code;
}

TEST_F(SQLiteDBTest, OpeningFailsCleanly)
{
    // A folder that does not exist, and a schema hook that fails: both raise from
    // the constructor and leave nothing open behind (the sanitizer checks leaks).
    EXPECT_EQ(ErrorOf([&] { TTestDB db(File("missing/x.db")); }),
              "TTestDB: Unable to open the database file: unable to open database file");
    EXPECT_EQ(ErrorOf([&] { TTestDB db(File("x.db"), false, "CREATE TABLE"); }),
              "TTestDB: SQL error or missing database: incomplete input");
    {
        // 4096 bytes in the wrong format make the constructor raise the "file is not a database"
        // error below.
        std::ofstream(File("junk.db"), std::ios::binary) << std::string(4096, 'x');
    }
    EXPECT_EQ(ErrorOf([&] { TTestDB db(File("junk.db"), false, "CREATE TABLE IF NOT EXISTS T (A)"); }),
              "TTestDB: Unknown DB error (26): file is not a database");

    // Freed with a statement in the middle of its rows and a table still open: both
    // are released and the connection really closes (a connection left open by a
    // statement keeps the file and its read lock), and nothing is thrown.
    const std::string file = File("y.db");
    // Counts this process's descriptors whose link under /proc resolves to the database file, so a
    // connection still open shows as a count above zero.
    const auto descriptorsOnFile = [&] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (fs::read_symlink(entry.path(), error) == fs::path(file))
                ++n;
        }
        return n;
    };
    // The log's current length is noted so that only messages written by the block below are
    // compared, and there must be none.
    const std::size_t logged = DebugFile().GetMessages().size();
    EXPECT_NO_THROW({
        TTestDB db(file, false, "CREATE TABLE IF NOT EXISTS T (A); INSERT INTO T VALUES (1), (2)");
        db.OpenQuery("SELECT * FROM T");
        ASSERT_TRUE(db.Next());
        db.FetchTable("SELECT * FROM T");
        ASSERT_GT(descriptorsOnFile(), 0);
    });
    EXPECT_EQ(descriptorsOnFile(), 0);
    EXPECT_EQ(DebugFile().GetMessages().substr(logged), "");
    // With no busy wait, this exclusive transaction succeeds only if nothing from the freed object
    // still holds the file.
    TTestDB writer(file);
    writer.SetBusyTimeout(0);
    EXPECT_NO_THROW(writer.ExecSQL("BEGIN EXCLUSIVE; DELETE FROM T; COMMIT"));
}

TEST_F(SQLiteDBTest, OpeningWithoutLinksRefusesEveryLinkAndNamesTheFile)
{
    // The path a caller checked is opened as it was found: a link put anywhere in it
    // since is not followed. A file that cannot be opened is named as the caller
    // knows it, with the system's reason; other errors read as they always do.
    fs::create_directory(FDir / "real");
    // "via" links to a folder and "link.db" links to a file, both relative to FDir.
    fs::create_directory_symlink("real", FDir / "via");
    fs::create_symlink("real/x.db", FDir / "link.db");
    const std::string shown = "~/shown.db";
    struct Case { std::string path; std::string schema; std::string error; };
    const Case cases[] = {
        {File("real/x.db"), "", "<no ESQLiteException>"},
        {File("via/x.db"), "", "TTestDB: Unable to open the database file: ~/shown.db: Too many levels of symbolic links"},
        {File("link.db"), "", "TTestDB: Unable to open the database file: ~/shown.db: Too many levels of symbolic links"},
        {File("missing/x.db"), "", "TTestDB: Unable to open the database file: ~/shown.db: No such file or directory"},
        {File("real/x.db"), "CREATE TABLE", "TTestDB: SQL error or missing database: incomplete input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.schema);
        EXPECT_EQ(ErrorOf([&] { TTestDB db(shown, TWithoutLinks{c.path}, c.schema); }), c.error);
    }
    // The file exists afterwards, so opening the plain path without links also creates a database
    // that is missing.
    EXPECT_TRUE(fs::exists(FDir / "real/x.db"));
}

TEST_F(SQLiteDBTest, LockCheckGuardsEveryOperation)
{
    // With the lock flag set, every database operation must run between Lock and Unlock; this is
    // checked by assertion.
    TTestDB db(":memory:", true);
    const std::string message = AssertionOf([&] { db.ExecSQL("CREATE TABLE T (A)"); });
    EXPECT_NE(message.find("Assertion failure (SQLiteDB, line "), std::string::npos) << message;
    EXPECT_NE(AssertionOf([&] { db.OpenQuery("SELECT 1"); }), "<no assertion>");
    EXPECT_NE(AssertionOf([&] { db.GetVersion(); }), "<no assertion>");
    EXPECT_NE(AssertionOf([&] { db.BeginTrans(); }), "<no assertion>");
    EXPECT_NE(AssertionOf([&] { db.Unlock(); }), "<no assertion>");

    db.Lock();
    // Lock nests: after one Unlock, operations still work, and only the second Unlock makes them
    // fail again.
    db.Lock();   // re-entrant
    db.ExecSQL("CREATE TABLE T (A)");
    db.Unlock();
    EXPECT_EQ(Scalar(db, "SELECT count(*) FROM T"), "0");
    db.Unlock();
    EXPECT_NE(AssertionOf([&] { db.ExecSQL("DROP TABLE T"); }), "<no assertion>");
    db.SetBusyTimeout(100);   // not subject to the lock
}

TEST_F(SQLiteDBTest, CollationsAndCaseFunctionsFollowTheLocale)
{
    struct TRestore
    {
        std::string Previous = std::setlocale(LC_ALL, nullptr);
        // Restores the C library's locale, which the collations and case functions follow.
        ~TRestore() { std::setlocale(LC_ALL, Previous.c_str()); }
    } restore;
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr)
        GTEST_SKIP() << "no C.UTF-8 locale";

    TTestDB db(":memory:", false, "CREATE TABLE T (A)");
    db.ExecSQL("INSERT INTO T VALUES ('cherry'), ('Banana'), ('apple'), (NULL)");
    // USERNOCASE ignores case, while USER puts "Banana" before "apple". NULL sorts first in both.
    EXPECT_EQ(Column(db, "SELECT A FROM T ORDER BY A COLLATE USERNOCASE"),
              (std::vector<std::string>{"NULL", "apple", "Banana", "cherry"}));
    EXPECT_EQ(Column(db, "SELECT A FROM T ORDER BY A COLLATE USER"),
              (std::vector<std::string>{"NULL", "Banana", "apple", "cherry"}));

    struct Case { const char* sql; const char* result; };
    const Case cases[] = {
        {"SELECT 'Äpfel' = 'äPFEL' COLLATE USERNOCASE", "1"},
        {"SELECT 'Äpfel' = 'äpfel' COLLATE USER", "0"},
        {"SELECT '' = '' COLLATE USERNOCASE", "1"},
        {"SELECT uupper('straße äöü éa')", "STRAßE ÄÖÜ ÉA"},
        {"SELECT ulower('ÄÖÜ ÉA Ω')", "äöü éa ω"},
        {"SELECT uupper(NULL)", "NULL"},
        {"SELECT ulower(NULL)", "NULL"},
        {"SELECT uupper(12.5)", "12.5"},
        {"SELECT uupper('')", ""},
        {"SELECT hex(uupper(x'61FF62'))", "41FF42"},   // a stray byte passes through
        {"SELECT uupper(A) FROM T WHERE A = 'apple'", "APPLE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(Scalar(db, c.sql), c.result);
    }
}

TEST_F(SQLiteDBTest, TransactionsAndUserVersion)
{
    const std::string file = File("v.db");
    {
        TTestDB db(file, false, "CREATE TABLE IF NOT EXISTS T (A)");
        // A new file starts at user version 0. SetVersion persists, as the connection reopened
        // later reads 7.
        EXPECT_EQ(db.GetVersion(), 0);
        db.SetVersion(7);
        db.BeginTrans();
        EXPECT_TRUE(db.InTransaction());
        db.ExecSQL("INSERT INTO T VALUES (1)");
        // The rolled-back insert of 1 leaves only the committed 2.
        db.RollbackTrans();
        db.BeginTrans();
        db.ExecSQL("INSERT INTO T VALUES (2)");
        db.CommitTrans();
        EXPECT_FALSE(db.InTransaction());
        db.FetchTable("SELECT A FROM T");   // a held table is not disturbed by GetVersion
        EXPECT_EQ(db.GetVersion(), 7);
        EXPECT_EQ(db.GetResultSet(1), "2");
        db.CloseTable();
        // Vacuum runs with no statement, table or transaction open.
        db.Vacuum();
    }
    TTestDB db(file, false, "CREATE TABLE IF NOT EXISTS T (A)");
    EXPECT_EQ(db.GetVersion(), 7);
    EXPECT_EQ(Column(db, "SELECT A FROM T"), (std::vector<std::string>{"2"}));
}

TEST_F(SQLiteDBTest, BackupAndRestoreUnderWriteAheadLogging)
{
    // The schema runs at each open, and after the restore the file still reports wal mode.
    const std::string schema = "PRAGMA journal_mode = WAL; CREATE TABLE IF NOT EXISTS T (A)";
    const std::string file = File("live.db");
    const std::string copy = File("copy.db");
    TTestDB db(file, false, schema);
    db.ExecSQL("INSERT INTO T VALUES ('kept'), ('dropped')");
    db.ExecSQL("DELETE FROM T WHERE A = 'dropped'");
    db.SetVersion(3);
    // The copy is checked through its own connection: the deleted row is gone and the user version
    // is 3.
    db.CreateBackup(copy, true);
    {
        TTestDB backup(copy, false);
        EXPECT_EQ(Column(backup, "SELECT A FROM T"), (std::vector<std::string>{"kept"}));
        EXPECT_EQ(backup.GetVersion(), 3);
    }

    // A second connection stays open on the live file while it is restored.
    TTestDB reader(file, false, schema);
    db.ExecSQL("INSERT INTO T VALUES ('after the backup')");
    db.SetVersion(4);
    // Before the restore, the reader sees the row written to the live file.
    EXPECT_EQ(Column(reader, "SELECT A FROM T"), (std::vector<std::string>{"kept", "after the backup"}));
    // The restore replaces the content under both connections. The reader on the same file sees
    // only the backup's rows, the user version goes back to 3, and the schema hook runs a second
    // time.
    db.RestoreBackup(copy);
    EXPECT_EQ(db.SchemaRuns, 2);
    EXPECT_EQ(Column(db, "SELECT A FROM T"), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(Column(reader, "SELECT A FROM T"), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(db.GetVersion(), 3);
    EXPECT_EQ(Scalar(db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Scalar(db, "PRAGMA journal_mode"), "wal");

    // Failures raise and leave the live database as it was.
    {
        std::ofstream(File("junk.db"), std::ios::binary) << std::string(4096, 'x');
    }
    // A junk source, an absent source and a backup into a missing folder all raise, and the reader
    // still sees the restored content.
    EXPECT_EQ(ErrorOf([&] { db.RestoreBackup(File("junk.db")); }),
              "TTestDB: Unknown DB error (26): file is not a database");
    EXPECT_EQ(ErrorOf([&] { db.RestoreBackup(File("absent.db")); }),
              "TTestDB: Unable to open the database file: unable to open database file");
    EXPECT_EQ(ErrorOf([&] { db.CreateBackup(File("missing/copy.db"), false); }),
              "TTestDB: Unable to open the database file: unable to open database file");
    EXPECT_EQ(Column(reader, "SELECT A FROM T"), (std::vector<std::string>{"kept"}));
}
