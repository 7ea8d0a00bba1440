#include "Common.SettingsFile.h"

#include "Common.ActingUser.h"
#include "Common.Files.h"
#include "Common.Types.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

long SystemWrite(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

} // namespace

TSettingsWriteFunction SettingsFileWrite = SystemWrite;

// --- The document ------------------------------------------------------------

const TSettingsKey* TSettingsSection::Find(std::string_view name) const
{
    const std::size_t i =
        FIndex.Find(name, FKeys.size(), [this](std::size_t k) -> std::string_view { return FKeys[k].Name; });
    return i == TFirstNameIndex::NotFound ? nullptr : &FKeys[i];
}

void TSettingsSection::Set(std::string_view name, std::string_view value)
{
    if (const TSettingsKey* key = Find(name)) {
        const_cast<TSettingsKey*>(key)->Value.assign(value);
        return;
    }
    Append(std::string(name), std::string(value));
}

void TSettingsSection::Append(std::string name, std::string value)
{
    FKeys.push_back(TSettingsKey{std::move(name), std::move(value)});
    FIndex.Appended(FKeys.back().Name, FKeys.size() - 1,
                    [this](std::size_t k) -> std::string_view { return FKeys[k].Name; });
}

bool TSettingsSection::Delete(std::string_view name)
{
    const TSettingsKey* key = Find(name);
    if (!key)
        return false;
    FKeys.erase(FKeys.begin() + (key - FKeys.data()));
    FIndex.Invalidate();
    return true;
}

std::size_t TSettingsSection::DeleteIf(const std::function<bool(std::string_view name)>& match)
{
    const std::size_t removed = std::erase_if(FKeys, [&match](const TSettingsKey& key) { return match(key.Name); });
    if (removed != 0)
        FIndex.Invalidate();
    return removed;
}

const TSettingsSection* TSettingsDocument::Find(std::string_view name) const
{
    const std::size_t i = FIndex.Find(name, FSections.size(),
                                      [this](std::size_t k) -> std::string_view { return FSections[k].Name(); });
    return i == TFirstNameIndex::NotFound ? nullptr : &FSections[i];
}

TSettingsSection* TSettingsDocument::Find(std::string_view name)
{
    return const_cast<TSettingsSection*>(static_cast<const TSettingsDocument*>(this)->Find(name));
}

TSettingsSection& TSettingsDocument::Section(std::string_view name)
{
    if (TSettingsSection* section = Find(name))
        return *section;
    return Append(std::string(name));
}

TSettingsSection& TSettingsDocument::Append(std::string name)
{
    FSections.emplace_back(std::move(name));
    FIndex.Appended(FSections.back().Name(), FSections.size() - 1,
                    [this](std::size_t k) -> std::string_view { return FSections[k].Name(); });
    return FSections.back();
}

bool TSettingsDocument::Erase(std::string_view name)
{
    const TSettingsSection* section = Find(name);
    if (!section)
        return false;
    FSections.erase(FSections.begin() + (section - FSections.data()));
    FIndex.Invalidate();
    return true;
}

// --- Names -------------------------------------------------------------------

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

int HexValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool IsMarkupByte(unsigned char b) noexcept
{
    switch (b) {
    case ' ': case '<': case '>': case '&': case '"': case '\'': case '/': case '=': case '%':
        return true;
    default:
        return b < 0x20 || b == 0x7F;
    }
}

// extra: further bytes to encode (the INI form's brackets and comment marks).
void AppendEncodedName(std::string& out, std::string_view name, std::string_view extra = {})
{
    if (name.empty()) {
        out += '%';
        return;
    }
    for (std::size_t i = 0; i < name.size();) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (b >= 0x80) {
            char32_t codePoint;
            std::size_t length;
            if (DecodeUTF8Char(name, i, codePoint, length)) {
                out.append(name, i, length);
                i += length;
                continue;
            }
        } else if (!IsMarkupByte(b) && extra.find(static_cast<char>(b)) == std::string_view::npos &&
                   !(i == 0 && (b == '!' || b == '?'))) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        out += '%';
        out += HexDigits[b >> 4];
        out += HexDigits[b & 15];
        ++i;
    }
}

} // namespace

std::string EncodeSettingsName(std::string_view name)
{
    std::string out;
    AppendEncodedName(out, name);
    return out;
}

std::string DecodeSettingsName(std::string_view name)
{
    if (name.find('%') == std::string_view::npos)
        return std::string(name);
    if (name == "%")
        return {};
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size() && HexValue(name[i + 1]) >= 0 && HexValue(name[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(name[i + 1]) * 16 + HexValue(name[i + 2]));
            i += 2;
        } else {
            out += name[i];
        }
    }
    return out;
}

// --- The XML reader ----------------------------------------------------------

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

bool IsSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsBlank(std::string_view text) noexcept
{
    for (char c : text)
        if (!IsSpace(c))
            return false;
    return true;
}

// The encoding name that an XML declaration gives, empty when it names none; false
// when its encoding part is malformed.
bool DeclaredEncoding(std::string_view declaration, std::string_view& name)
{
    name = {};
    const std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return true;
    std::size_t p = at + 8;
    while (p < declaration.size() && IsSpace(declaration[p]))
        ++p;
    if (p >= declaration.size() || declaration[p] != '=')
        return false;
    ++p;
    while (p < declaration.size() && IsSpace(declaration[p]))
        ++p;
    if (p >= declaration.size() || (declaration[p] != '"' && declaration[p] != '\''))
        return false;
    const std::size_t close = declaration.find(declaration[p], p + 1);
    if (close == std::string_view::npos)
        return false;
    name = declaration.substr(p + 1, close - p - 1);
    return true;
}

// Appends raw character data with XML's line-end rule: CR LF and a lone CR become LF.
void AppendText(std::string& out, std::string_view text)
{
    std::size_t start = 0;
    for (std::size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', start)) {
        out.append(text, start, cr - start);
        out += '\n';
        start = cr + 1;
        if (start < text.size() && text[start] == '\n')
            ++start;
    }
    out.append(text, start, std::string_view::npos);
}

class TXMLReader
{
public:
    TXMLReader(std::string_view data, TSettingsParseError& error) : FData(data), FError(error) {}

    bool Read(TSettingsDocument& doc)
    {
        if (!CheckEncoding())
            return false;
        if (FData.substr(FPos).starts_with(ByteOrderMark))
            FPos += ByteOrderMark.size();
        doc.Declaration.clear();
        if (FData.substr(FPos).starts_with("<?xml") && FPos + 5 < FData.size() && IsSpace(FData[FPos + 5])) {
            const std::size_t end = FData.find("?>", FPos);
            if (end == std::string_view::npos)
                return Fail("unterminated XML declaration");
            const std::string_view declaration = FData.substr(FPos, end + 2 - FPos);
            if (!DeclaredEncodingIsUTF8(declaration))
                return Fail("the declared encoding is not UTF-8");
            doc.Declaration.clear();
            AppendText(doc.Declaration, declaration);
            FPos = end + 2;
        }
        if (!SkipMisc())
            return false;
        if (FPos >= FData.size())
            return Fail("no root element");
        std::string_view rootRaw;
        bool empty = false;
        if (!ReadStartTag(rootRaw, empty))
            return false;
        doc.RootName = DecodeSettingsName(rootRaw);
        if (!empty && !ReadRootContent(rootRaw, doc))
            return false;
        if (!SkipMisc())
            return false;
        if (FPos < FData.size())
            return Fail("content after the root element");
        return true;
    }

private:
    bool Fail(std::string_view reason)
    {
        FError.Offset = FPos;
        FError.Reason = reason;
        return false;
    }

    bool At(std::string_view text) const noexcept { return FData.substr(FPos).starts_with(text); }

    // The whole text must be UTF-8 without NUL characters.
    bool CheckEncoding()
    {
        for (std::size_t i = 0; i < FData.size();) {
            const auto b = static_cast<unsigned char>(FData[i]);
            if (b != 0 && b < 0x80) {
                ++i;
                continue;
            }
            char32_t codePoint;
            std::size_t length;
            if (b == 0 || !DecodeUTF8Char(FData, i, codePoint, length)) {
                FPos = i;
                return Fail(b == 0 ? "NUL character" : "not UTF-8");
            }
            i += length;
        }
        return true;
    }

    static bool DeclaredEncodingIsUTF8(std::string_view declaration)
    {
        std::string_view name;
        return DeclaredEncoding(declaration, name) &&
               (name.empty() || SameText(name, "UTF-8") || SameText(name, "US-ASCII"));
    }

    // White space, comments and processing instructions between the declaration and
    // the root or after it.
    bool SkipMisc()
    {
        while (FPos < FData.size()) {
            if (IsSpace(FData[FPos]))
                ++FPos;
            else if (At("<!--")) {
                if (!SkipComment())
                    return false;
            } else if (At("<?")) {
                if (!SkipProcessingInstruction())
                    return false;
            } else if (At("<!"))
                return Fail("document type declarations are not supported");
            else if (FData[FPos] == '<')
                return true;
            else
                return Fail("text outside the root element");
        }
        return true;
    }

    bool SkipComment()
    {
        const std::size_t end = FData.find("-->", FPos + 4);
        if (end == std::string_view::npos)
            return Fail("unterminated comment");
        FPos = end + 3;
        return true;
    }

    bool SkipProcessingInstruction()
    {
        const std::size_t end = FData.find("?>", FPos + 2);
        if (end == std::string_view::npos)
            return Fail("unterminated processing instruction");
        const std::string_view target = FData.substr(FPos + 2, 3);
        if (SameText(target, "xml") && FPos + 5 < FData.size() && (IsSpace(FData[FPos + 5]) || FData[FPos + 5] == '?'))
            return Fail("misplaced XML declaration");
        FPos = end + 2;
        return true;
    }

    static bool IsNameByte(unsigned char b) noexcept
    {
        switch (b) {
        case ' ': case '\t': case '\r': case '\n': case '<': case '>': case '&': case '"': case '\'': case '/':
        case '=':
            return false;
        default:
            return b >= 0x20 && b != 0x7F;
        }
    }

    bool ReadName(std::string_view& name)
    {
        const std::size_t start = FPos;
        while (FPos < FData.size() && IsNameByte(static_cast<unsigned char>(FData[FPos])))
            ++FPos;
        if (FPos == start)
            return Fail("element name expected");
        name = FData.substr(start, FPos - start);
        return true;
    }

    void SkipSpace() noexcept
    {
        while (FPos < FData.size() && IsSpace(FData[FPos]))
            ++FPos;
    }

    // At '<' of a start tag: reads "<name>" or "<name/>".
    bool ReadStartTag(std::string_view& name, bool& empty)
    {
        ++FPos;
        if (!ReadName(name))
            return false;
        SkipSpace();
        if (At("/>")) {
            FPos += 2;
            empty = true;
            return true;
        }
        if (At(">")) {
            ++FPos;
            empty = false;
            return true;
        }
        return Fail(FPos < FData.size() ? "attributes are not supported" : "unterminated start tag");
    }

    // At "</": reads the end tag, which must close name.
    bool ReadEndTag(std::string_view name)
    {
        FPos += 2;
        std::string_view closing;
        if (!ReadName(closing))
            return false;
        if (closing != name)
            return Fail("end tag does not match its start tag");
        SkipSpace();
        if (!At(">"))
            return Fail("unterminated end tag");
        ++FPos;
        return true;
    }

    bool ReadReference(std::string& out)
    {
        const std::size_t end = FData.find(';', FPos);
        if (end == std::string_view::npos || end - FPos > 12)
            return Fail("unterminated reference");
        const std::string_view name = FData.substr(FPos + 1, end - FPos - 1);
        if (name == "lt")
            out += '<';
        else if (name == "gt")
            out += '>';
        else if (name == "amp")
            out += '&';
        else if (name == "quot")
            out += '"';
        else if (name == "apos")
            out += '\'';
        else if (name.size() >= 2 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            if (digits.empty())
                return Fail("bad character reference");
            char32_t value = 0;
            for (char c : digits) {
                const int d = hex ? HexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
                if (d < 0)
                    return Fail("bad character reference");
                value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
                if (value > 0x10FFFF)
                    return Fail("bad character reference");
            }
            if (value == 0 || (value >= 0xD800 && value <= 0xDFFF))
                return Fail("bad character reference");
            AppendUTF8(out, value);
        } else
            return Fail("unknown entity");
        FPos = end + 1;
        return true;
    }

    // Content up to and including the end tag of name. Character data goes to text;
    // a child element is handed to child, or fails where there is none.
    template <typename TChild>
    bool ReadContent(std::string_view name, std::string& text, TChild child)
    {
        for (;;) {
            if (FPos >= FData.size())
                return Fail("missing end tag");
            const char c = FData[FPos];
            if (c == '<') {
                if (At("</"))
                    return ReadEndTag(name);
                if (At("<!--")) {
                    if (!SkipComment())
                        return false;
                } else if (At("<![CDATA[")) {
                    const std::size_t end = FData.find("]]>", FPos + 9);
                    if (end == std::string_view::npos)
                        return Fail("unterminated CDATA section");
                    AppendText(text, FData.substr(FPos + 9, end - FPos - 9));
                    FPos = end + 3;
                } else if (At("<?")) {
                    if (!SkipProcessingInstruction())
                        return false;
                } else if (At("<!"))
                    return Fail("unexpected markup");
                else if (!child())
                    return false;
            } else if (c == '&') {
                if (!ReadReference(text))
                    return false;
            } else {
                std::size_t end = FData.find_first_of("<&", FPos);
                if (end == std::string_view::npos)
                    end = FData.size();
                AppendText(text, FData.substr(FPos, end - FPos));
                FPos = end;
            }
        }
    }

    bool ReadRootContent(std::string_view rootRaw, TSettingsDocument& doc)
    {
        std::string blank;
        return ReadContent(rootRaw, blank, [&] {
            if (!IsBlank(blank))
                return Fail("text between sections");
            blank.clear();
            std::string_view sectionRaw;
            bool empty = false;
            if (!ReadStartTag(sectionRaw, empty))
                return false;
            TSettingsSection& section = doc.Append(DecodeSettingsName(sectionRaw));
            return empty || ReadSectionContent(sectionRaw, section);
        }) && (IsBlank(blank) || Fail("text between sections"));
    }

    bool ReadSectionContent(std::string_view sectionRaw, TSettingsSection& section)
    {
        std::string blank;
        return ReadContent(sectionRaw, blank, [&] {
            if (!IsBlank(blank))
                return Fail("text between keys");
            blank.clear();
            std::string_view keyRaw;
            bool empty = false;
            if (!ReadStartTag(keyRaw, empty))
                return false;
            std::string value;
            if (!empty && !ReadContent(keyRaw, value, [this] { return Fail("elements nested below a key"); }))
                return false;
            section.Append(DecodeSettingsName(keyRaw), std::move(value));
            return true;
        }) && (IsBlank(blank) || Fail("text between keys"));
    }

    std::string_view FData;
    std::size_t FPos = 0;
    TSettingsParseError& FError;
};

} // namespace

bool ParseSettingsXML(std::string_view data, TSettingsDocument& doc, TSettingsParseError& error)
{
    TSettingsDocument result;
    if (!TXMLReader(data, error).Read(result))
        return false;
    doc = std::move(result);
    return true;
}

// --- The XML writer ----------------------------------------------------------

namespace {

// Escapes &, < and > (also in "]]>"), writes CR and the other control characters but
// tab and LF as character references (a raw CR would read back as LF), and replaces
// NUL and bytes that are not UTF-8 with U+FFFD.
void AppendEscaped(std::string& out, std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs that need nothing are copied whole.
        const std::size_t start = i;
        for (; i < text.size(); ++i) {
            const auto b = static_cast<unsigned char>(text[i]);
            if (b >= 0x80) {
                char32_t codePoint;
                std::size_t length;
                if (!DecodeUTF8Char(text, i, codePoint, length))
                    break;
                i += length - 1;
            } else if ((b < 0x20 && b != '\t' && b != '\n') || b == '&' || b == '<' || b == '>')
                break;
        }
        out.append(text, start, i - start);
        if (i == text.size())
            break;
        const auto b = static_cast<unsigned char>(text[i]);
        switch (b) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default:
            if (b == 0 || b >= 0x80)
                out += "\xEF\xBF\xBD";
            else {
                out += "&#";
                out += std::to_string(b);
                out += ';';
            }
        }
        ++i;
    }
}

// Appends indent and "<name", and copies the encoded name to encoded for the end tag.
void AppendStartTag(std::string& out, std::string_view indent, std::string_view name, std::string& encoded)
{
    out += indent;
    out += '<';
    const std::size_t at = out.size();
    AppendEncodedName(out, name);
    encoded.assign(out, at, std::string::npos);
}

} // namespace

std::string FormatSettingsXML(const TSettingsDocument& doc)
{
    std::size_t estimate = 64;
    for (const TSettingsSection& section : doc.Sections()) {
        estimate += 2 * section.Name().size() + 16;
        for (const TSettingsKey& key : section.Keys())
            estimate += 2 * key.Name.size() + key.Value.size() + 16;
    }
    std::string out;
    out.reserve(estimate + estimate / 8);
    out += ByteOrderMark;
    if (!doc.Declaration.empty()) {
        // The bytes are always UTF-8: a kept declaration that names anything else
        // (US-ASCII, which a non-ASCII value breaks) gives way to our own.
        std::string_view encoding;
        const bool utf8 = DeclaredEncoding(doc.Declaration, encoding) &&
                          (encoding.empty() || SameText(encoding, "UTF-8"));
        out += utf8 ? std::string_view(doc.Declaration) : TSettingsDocument::DefaultDeclaration;
        out += '\n';
    }
    std::string root, sectionName, keyName;
    AppendStartTag(out, "", doc.RootName, root);
    if (doc.Sections().empty()) {
        out += "/>\n";
        return out;
    }
    out += ">\n";
    for (const TSettingsSection& section : doc.Sections()) {
        AppendStartTag(out, "  ", section.Name(), sectionName);
        if (section.Keys().empty()) {
            out += "/>\n";
            continue;
        }
        out += ">\n";
        for (const TSettingsKey& key : section.Keys()) {
            AppendStartTag(out, "    ", key.Name, keyName);
            if (key.Value.empty()) {
                out += "/>\n";
                continue;
            }
            out += '>';
            AppendEscaped(out, key.Value);
            out += "</";
            out += keyName;
            out += ">\n";
        }
        out += "  </";
        out += sectionName;
        out += ">\n";
    }
    out += "</";
    out += root;
    out += ">\n";
    return out;
}

// --- The INI form ------------------------------------------------------------

namespace {

constexpr std::string_view IniNameExtra = "[];#";

// Values keep to one line: %, CR and LF become %XX.
std::string EncodeIniValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '%' || c == '\r' || c == '\n') {
            out += '%';
            out += HexDigits[static_cast<unsigned char>(c) >> 4];
            out += HexDigits[static_cast<unsigned char>(c) & 15];
        } else
            out += c;
    }
    return out;
}

} // namespace

void ParseSettingsINI(std::string_view data, TSettingsDocument& doc)
{
    TSettingsDocument result;
    result.Declaration.clear();
    if (data.starts_with(ByteOrderMark))
        data.remove_prefix(ByteOrderMark.size());
    TSettingsSection* section = nullptr;
    while (!data.empty()) {
        std::size_t end = data.find('\n');
        std::string_view line = data.substr(0, end);
        data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[' && line.back() == ']' && line.size() >= 2) {
            section = &result.Append(DecodeSettingsName(line.substr(1, line.size() - 2)));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (section && equals != std::string_view::npos)
            section->Append(DecodeSettingsName(line.substr(0, equals)), DecodeSettingsName(line.substr(equals + 1)));
    }
    doc = std::move(result);
}

std::string FormatSettingsINI(const TSettingsDocument& doc)
{
    std::string out;
    for (const TSettingsSection& section : doc.Sections()) {
        if (!out.empty())
            out += '\n';
        out += '[';
        AppendEncodedName(out, section.Name(), IniNameExtra);
        out += "]\n";
        for (const TSettingsKey& key : section.Keys()) {
            AppendEncodedName(out, key.Name, IniNameExtra);
            out += '=';
            out += EncodeIniValue(key.Value);
            out += '\n';
        }
    }
    return out;
}

// --- Files -------------------------------------------------------------------

namespace {

[[noreturn]] void RaiseFileError(const char* what, const std::string& path, std::string_view reason)
{
    throw ESettingsFileError(std::string(what) + " \"" + path + "\". " + std::string(reason));
}

[[noreturn]] void RaiseFileError(const char* what, const std::string& path, int error)
{
    RaiseFileError(what, path, std::strerror(error));
}

// Finds where the settings file at path is, the way its read and its save both do.
// In the user's own folder, that folder must be the user's (CheckUsersFolder), and the
// entry at the name (a link included) the user's, the folder owner's or root's,
// before anything more is done with it; the walk there is the settings path's
// (UsersFolderRules). False with the error; passed tells whether the check of the
// entry had passed (always, where there is none) when the walk failed further on;
// refusedFolder whose the settings folder is, where it was refused itself.
bool FindSettingsPlace(const std::string& path, const TSettingsFileUse& use, TFilePlace& place, int& error,
                       bool& passed, std::optional<uid_t>& refusedFolder)
{
    passed = !use.UsersFolder;
    TWalkRules rules;
    if (use.UsersFolder) {
        // A settings folder of anyone else's is not used at all: nothing is read from
        // it, written into it or created in it.
        rules = UsersFolderRules(refusedFolder);
        rules.CheckName = [&passed, check = std::move(rules.CheckName)](const struct stat* entry,
                                                                        const struct stat& folder) {
            const int refused = check(entry, folder);
            passed = refused == 0;
            return refused;
        };
    }
    return FindFilePlace(path, place, error, rules);
}

// The folder that holds the settings file at path, as path names it.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Runs step, a read or a save of the user's own settings file at path, as the user
// (TActAsUser), and raises what it raised once the thread acts as itself again: a
// settings folder of someone else's, or a user this process may not act for, in the
// words of SettingsFolderRefusal.
template <typename TStep>
auto AsSettingsOwner(const std::string& path, const char* what, TStep step)
{
    std::optional<uid_t> refusedFolder;
    std::exception_ptr failure;
    int switchError = 0;
    std::string switchText;
    decltype(step(refusedFolder)) result{};
    {
        const TActAsUser acting;
        switchError = acting.Error();
        if (switchError != 0)
            switchText = acting.ErrorText();
        else {
            try {
                result = step(refusedFolder);
            } catch (...) {
                failure = std::current_exception();
            }
        }
    }
    if (switchError != 0) {
        if (const auto user = ActingUser(); !user->Refusal.empty())
            throw ESettingsFileError(SettingsFolderRefusal(FolderOf(path), user->Refusal));
        if (!switchText.empty())
            RaiseFileError(what, path, switchText);
        RaiseFileError(what, path, switchError);
    }
    if (refusedFolder)
        throw ESettingsFileError(SettingsFolderOwnedBy(FolderOf(path), *refusedFolder));
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

// In the user's own folder: what was opened at place (info, its fstat) may be used when
// it is the file the walk looked at, or when it is the user's, the folder owner's or
// root's (it was put there after the look); a regular file, which is where the links
// end, must also be the user's own (CheckUsersFile, with its ACL through fd, which holds it). 0, or
// OwnedByAnotherUser.
int CheckOpenedEntry(const TSettingsFileUse& use, const TFilePlace& place, const struct stat& info, int fd) noexcept
{
    if (!use.UsersFolder)
        return 0;
    const bool looked = place.Exists && !place.SystemLink && info.st_dev == place.Entry.st_dev &&
                        info.st_ino == place.Entry.st_ino && info.st_uid == place.Entry.st_uid;
    if (const int refused = looked ? 0 : CheckPrivateEntry(info, place.FolderInfo); refused != 0)
        return refused;
    return S_ISREG(info.st_mode) ? CheckUsersFile(info, place.FolderInfo, fd) : 0;
}

// Whether an export may take anything from the file info that it replaces: only
// from the saver's own. Another name of someone else's file is still theirs.
bool SaversOwn(const struct stat& info) noexcept { return info.st_uid == ::geteuid(); }

bool ReadSettingsFileIn(const std::string& path, std::string& data, const TSettingsFileUse& use,
                        std::optional<uid_t>& refusedFolder)
{
    // A file only read from (an import) is read where its links lead, as any reader
    // would; only what is saved again, or kept in the user's own folder, meets the
    // rules below.
    if (!use.UsersFolder && !use.WillSave) {
        TReadError error;
        if (ReadRegularFile(path, data, error))
            return true;
        if (!error.Reading && error.Error == ENOENT)
            return false;
        RaiseFileError(error.Reading ? "Cannot read file" : "Cannot open file", path, FileErrorText(error.Error));
    }
    // One walk decides what is read; the file is then opened in the folder that the
    // walk holds, never through a link put at the name since.
    TFilePlace place;
    int error = 0;
    bool passed = false;
    if (!FindSettingsPlace(path, use, place, error, passed, refusedFolder)) {
        // A store that will be saved refuses what its save would refuse, in the save's
        // words, once the check of the user's own folder has passed.
        if (use.WillSave && passed)
            RaiseFileError("Cannot create file", path, FileErrorText(error));
        if (error == ENOENT && !use.WillSave)
            return false;
        RaiseFileError("Cannot open file", path, FileErrorText(error));
    }
    if (!place.Exists)
        return false;
    // A pipe would keep the open waiting, a device may act on being opened: what the
    // walk saw is refused before any open (the system's own links only an open reaches).
    // Another member's, in a shared folder, is what the save would refuse.
    if (!place.SystemLink && !S_ISREG(place.Entry.st_mode)) {
        if (use.WillSave && PlantedSpecialFile(place.Entry, place.Trust))
            RaiseFileError("Cannot create file", path, FileErrorText(OwnedByAnotherUser));
        RaiseFileError("Cannot open file", path, FileErrorText(S_ISDIR(place.Entry.st_mode) ? EISDIR : NotARegularFile));
    }
    // An export over someone else's file starts afresh: it is not even opened for
    // reading (whoever holds it could delay that open with a lease).
    if (use.Export && !place.SystemLink && !SaversOwn(place.Entry))
        return false;
    const TFileHandle handle(OpenFilePlace(place, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!handle.IsOpen()) {
        if (errno == ENOENT)
            return false;
        RaiseFileError("Cannot open file", path, errno);
    }
    // What was opened decides, before a byte of it is read.
    struct stat info {};
    if (::fstat(handle.Get(), &info) != 0)
        RaiseFileError("Cannot open file", path, errno);
    if (const int refused = CheckOpenedEntry(use, place, info, handle.Get()); refused != 0)
        RaiseFileError("Cannot open file", path, FileErrorText(refused));
    if (use.Export && S_ISREG(info.st_mode) && !SaversOwn(info))
        return false;
    // The user's own file that passed is kept to the user alone from now on.
    constexpr mode_t others = S_IRWXG | S_IRWXO;
    if (use.UsersFolder && S_ISREG(info.st_mode) && info.st_uid == SettingsOwner() && (info.st_mode & others) != 0)
        ::fchmod(handle.Get(), info.st_mode & 07777 & ~others);
    TReadError readError;
    if (!ReadOpenRegularFile(handle.Get(), data, readError, info))
        RaiseFileError(readError.Reading ? "Cannot read file" : "Cannot open file", path, FileErrorText(readError.Error));
    return true;
}

void WriteSettingsFileIn(const std::string& path, std::string_view data, const TSettingsFileUse& use,
                         std::optional<uid_t>& refusedFolder)
{
    // Through a link (settings kept elsewhere by a dotfile manager) the file it names
    // is replaced and the link stays. Everything below acts in the folder that the
    // walk holds open: the temporary file, the rename and what is taken over from the
    // file replaced come from descriptors, never from a name looked up again.
    TFilePlace place;
    int error = 0;
    if (bool passed = false; !FindSettingsPlace(path, use, place, error, passed, refusedFolder))
        RaiseFileError("Cannot create file", path, FileErrorText(error));
    const int folder = place.Folder.Get();

    // What is replaced, as it is now at the name (a link put there since fails).
    bool replacing = false;
    struct stat replaced {};
    TFileHandle old;
    if (place.Exists) {
        old = TFileHandle(OpenFilePlace(place, O_PATH));
        if (old.IsOpen()) {
            if (::fstat(old.Get(), &replaced) != 0)
                RaiseFileError("Cannot create file", path, errno);
            replacing = true;
        } else if (errno != ENOENT)
            RaiseFileError("Cannot create file", path, errno);
    }
    if (replacing && S_ISDIR(replaced.st_mode))
        RaiseFileError("Cannot create file", path, EISDIR);
    // Another member's pipe, device or socket in a shared folder stays theirs.
    if (replacing && PlantedSpecialFile(replaced, place.Trust))
        RaiseFileError("Cannot create file", path, FileErrorText(OwnedByAnotherUser));
    if (replacing)
        if (const int refused = CheckOpenedEntry(use, place, replaced, old.Get()); refused != 0)
            RaiseFileError("Cannot create file", path, FileErrorText(refused));

    std::string temporary;
    TFileHandle fd(CreateTemporaryIn(folder, place.Name, S_IRUSR | S_IWUSR, temporary));
    if (!fd.IsOpen())
        RaiseFileError("Cannot create file", path, errno);
    // Owner and group before the mode: a change of owner clears the set-id bits. A
    // replaced file's are kept (one rule with the reports), except by an export over
    // a file that is not the saver's own. In the user's own folder the file is made by
    // the user (TActAsUser), so it is theirs from the start.
    if (replacing && S_ISREG(replaced.st_mode) && !(use.Export && !SaversOwn(replaced)))
        error = KeepOwnerAndGroup(fd.Get(), replaced, place.Trust);
    // Communities and passwords are kept in the clear: the file is its owner's only,
    // whatever the umask, and whatever the old file allowed.
    if (error == 0 && ::fchmod(fd.Get(), S_IRUSR | S_IWUSR) != 0)
        error = errno;
    for (std::size_t done = 0; error == 0 && done < data.size();) {
        const long n = SettingsFileWrite(fd.Get(), data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno != EINTR)
                error = errno;
        } else if (n == 0)
            error = EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd.Get()) != 0)
        error = errno;
    // close reports a delayed write error.
    if (::close(fd.Release()) != 0 && error == 0)
        error = errno;
    if (error == 0)
        error = ReplaceIn(folder, temporary, place.Name);
    if (error != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        RaiseFileError("Cannot create file", path, FileErrorText(error));
    }
    // The rename itself survives a crash only once the folder is synced; the new
    // file is complete either way, so a failure here is not reported.
    const TFileHandle dir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.IsOpen())
        ::fsync(dir.Get());
}

} // namespace

std::string SettingsFolderRefusal(const std::string& folder, const std::string& reason)
{
    return "Cannot use the settings folder \"" + folder + "\". " + reason;
}

std::string SettingsFolderOwnedBy(const std::string& folder, uid_t owner)
{
    return SettingsFolderRefusal(folder, "It belongs to " + OwnerName(owner));
}

bool ReadSettingsFile(const std::string& path, std::string& data, const TSettingsFileUse& use)
{
    if (!use.UsersFolder) {
        std::optional<uid_t> none;
        return ReadSettingsFileIn(path, data, use, none);
    }
    return AsSettingsOwner(path, "Cannot open file", [&](std::optional<uid_t>& refusedFolder) {
        return ReadSettingsFileIn(path, data, use, refusedFolder);
    });
}

void WriteSettingsFile(const std::string& path, std::string_view data, const TSettingsFileUse& use)
{
    if (!use.UsersFolder) {
        std::optional<uid_t> none;
        WriteSettingsFileIn(path, data, use, none);
        return;
    }
    AsSettingsOwner(path, "Cannot create file", [&](std::optional<uid_t>& refusedFolder) {
        WriteSettingsFileIn(path, data, use, refusedFolder);
        return true;
    });
}
