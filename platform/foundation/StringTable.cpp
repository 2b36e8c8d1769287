/*
 * Turns the text of a gettext catalog into an immutable lookup table from msgid to msgstr. Loading
 * reads a file with a size limit and hands its text to the same parsing step that callers can use
 * directly. Parsing goes row by row, gathers one entry at a time, and checks and stores it when
 * the next entry or the end of the text shows that it is complete. The first error stops the work,
 * and the partly filled table is dropped with it.
 */
#include "platform/foundation/StringTable.h"

#include "platform/base/PosixFile.h"
#include "platform/foundation/NSString+Unicode.h"

#include <cerrno>
#include <optional>
#include <utility>

namespace platform {

namespace {

// A catalog is a few kilobytes of text; anything far bigger is not one.
constexpr uint64_t kMaxCatalogSize = 8 << 20;

// The optionals keep a field that was absent apart from one given as an empty string. A line of 0
// means that no keyword has been read yet.
struct Entry {
  int line = 0;
  std::optional<std::string> context, id, idPlural, text;
  bool hasPluralTexts = false;
  bool fuzzy = false;
};

class Parser {
 public:
  Parser(std::string_view text, const std::string& fileName) : m_text(text), m_fileName(fileName) {}

  bool run(std::map<std::string, std::string>& entries, NSErrorPtr* error) {
    if (!isValidUTF8(m_text))
      return fail(0, "not UTF-8 text", error);
    // It points into entry or m_pluralScratch. Resetting entry below leaves it dangling, so each
    // accepted keyword must set it again before the next row.
    std::string* current = nullptr;  // the string that continuation lines extend
    Entry entry;
    bool pendingFuzzy = false;
    size_t start = 0;
    int line = 0;
    while (start < m_text.size()) {
      size_t end = m_text.find('\n', start);
      if (end == std::string_view::npos)
        end = m_text.size();
      std::string_view row = m_text.substr(start, end - start);
      start = end + 1;
      ++line;
      if (!row.empty() && row.back() == '\r')
        row.remove_suffix(1);
      row = trim(row);
      // A blank row or a comment ends the string, so a quoted row after it is an error rather than
      // a continuation.
      if (row.empty()) {
        current = nullptr;
        continue;
      }
      if (row[0] == '#') {
        // The flag comes before its entry, while the previous one may still be open, so it waits
        // here until the next entry's first keyword takes it.
        if (row.starts_with("#,") && row.find("fuzzy") != std::string_view::npos)
          pendingFuzzy = true;
        current = nullptr;
        continue;
      }
      if (row[0] == '"') {
        std::optional<std::string> piece = quoted(row, line, error);
        if (!piece)
          return false;
        if (!current)
          return fail(line, "text outside an entry", error);
        *current += *piece;
        continue;
      }
      const size_t space = row.find_first_of(" \t");
      const std::string_view keyword = row.substr(0, space);
      // A keyword with nothing after it gives an empty rest, which quoted refuses.
      const std::string_view rest = space == std::string_view::npos ? std::string_view() : trim(row.substr(space));
      std::optional<std::string> value = quoted(rest, line, error);
      if (!value)
        return false;
      // A msgid right after a msgctxt stays in the same entry, because no text has been read yet.
      if (keyword == "msgctxt" || (keyword == "msgid" && (entry.text || entry.hasPluralTexts))) {
        // A new entry starts: the previous one is complete.
        if (!finish(entry, entries, error))
          return false;
        entry = Entry();
      }
      if (!entry.line) {
        entry.line = line;
        entry.fuzzy = std::exchange(pendingFuzzy, false);
      }
      if (keyword == "msgctxt" && !entry.context && !entry.id) {
        current = &entry.context.emplace(std::move(*value));
      } else if (keyword == "msgid" && !entry.id) {
        current = &entry.id.emplace(std::move(*value));
      } else if (keyword == "msgid_plural" && entry.id && !entry.idPlural && !entry.text) {
        current = &entry.idPlural.emplace(std::move(*value));
      } else if (keyword == "msgstr" && entry.id && !entry.idPlural && !entry.text) {
        current = &entry.text.emplace(std::move(*value));
      } else if (keyword.starts_with("msgstr[") && entry.idPlural) {
        entry.hasPluralTexts = true;
        m_pluralScratch = std::move(*value);
        current = &m_pluralScratch;
      } else {
        return fail(line, "unexpected \"" + std::string(keyword) + "\"", error);
      }
    }
    // No further keyword follows the last entry, so it is completed here.
    return finish(entry, entries, error);
  }

 private:
  static std::string_view trim(std::string_view row) {
    while (!row.empty() && (row.front() == ' ' || row.front() == '\t'))
      row.remove_prefix(1);
    while (!row.empty() && (row.back() == ' ' || row.back() == '\t'))
      row.remove_suffix(1);
    return row;
  }

  // Reads one C-style quoted string that makes up the whole of `field`.
  std::optional<std::string> quoted(std::string_view field, int line, NSErrorPtr* error) {
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (field.size() < 2 || field.front() != '"' || field.back() != '"') {
      fail(line, "a quoted string is expected", error);
      return std::nullopt;
    }
    std::string out;
    for (size_t i = 1; i + 1 < field.size(); ++i) {
      const char c = field[i];
      if (c == '"') {
        fail(line, "a quote inside a string must be escaped", error);
        return std::nullopt;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      // The escaped character must come before the closing quote. In the four characters "a\" the
      // backslash is at index 2, and 2 + 2 reaches the size, so the string is refused.
      if (i + 2 >= field.size()) {
        fail(line, "the string ends inside an escape", error);
        return std::nullopt;
      }
      switch (field[++i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        default:
          fail(line, std::string("unknown escape \\") + field[i], error);
          return std::nullopt;
      }
    }
    return out;
  }

  bool finish(const Entry& entry, std::map<std::string, std::string>& entries, NSErrorPtr* error) {
    if (!entry.line)
      return true;
    if (!entry.id || !(entry.text || entry.hasPluralTexts))
      return fail(entry.line, "an entry needs a msgid and a msgstr", error);
    // Without a msgid_plural no msgstr[ row was accepted, so text is set by the time it is
    // dereferenced. Entries skipped here never count as duplicates.
    if (entry.context || entry.idPlural || entry.id->empty() || entry.fuzzy || entry.text->empty())
      return true;
    if (!entries.emplace(*entry.id, *entry.text).second)
      return fail(entry.line, "duplicate msgid \"" + *entry.id + "\"", error);
    return true;
  }

  // Returns false in every case, so a caller can report and return in one statement; error may be
  // null.
  bool fail(int line, const std::string& problem, NSErrorPtr* error) {
    if (error)
      *error = NSError::make("NSCocoaErrorDomain", 259,
                             m_fileName + ":" + std::to_string(line) + ": " + problem);
    return false;
  }

  std::string_view m_text;
  const std::string& m_fileName;
  // Plural texts are dropped, but their continuation rows still need a string to extend.
  std::string m_pluralScratch;
};

}  // namespace

std::shared_ptr<const StringTable> StringTable::parse(std::string_view text, const std::string& fileName,
                                                      NSErrorPtr* error) {
  auto table = std::make_shared<StringTable>();
  if (!Parser(text, fileName).run(table->m_entries, error))
    return nullptr;
  return table;
}

std::shared_ptr<const StringTable> StringTable::load(const std::string& path, NSErrorPtr* error) {
  std::string text;
  const int code = PosixFile::readWholeFile(path, kMaxCatalogSize, text);
  if (code == 0)
    return parse(text, path, error);
  // What opens but is a folder, a device or far too big is not a catalog at all.
  const bool notACatalog = code == EISDIR || code == EINVAL || code == EFBIG;
  if (error)
    *error = notACatalog ? NSError::make("NSCocoaErrorDomain", 259, path + ":0: not a catalog file of a sensible size")
                         : NSError::posix(code, path);
  return nullptr;
}

// The pointer leads into the table's own map, so it must not outlive the table.
const std::string* StringTable::textForKey(const std::string& key) const {
  auto it = m_entries.find(key);
  return it == m_entries.end() ? nullptr : &it->second;
}

}  // namespace platform
