#include "platform/db/sql_params.h"


namespace trelvik {

namespace {

bool IsNameChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

// Index just past a quoted run that starts at `i` with `quote` and ends with
// `close`; a doubled closing character stays inside. An unterminated run
// takes the rest of the text, so nothing in it is read as a parameter.
size_t SkipQuoted(std::string_view sql, size_t i, char close) {
  for (++i; i < sql.size(); ++i) {
    if (sql[i] == close) {
      if (i + 1 < sql.size() && sql[i + 1] == close) {
        ++i;
        continue;
      }
      return i + 1;
    }
  }
  return sql.size();
}

}  // namespace

TDbParsedSql ParseSqlParams(std::string_view sql) {
  TDbParsedSql result;
  result.SQL = sql;
  result.DriverSQL.reserve(sql.size());
  size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    size_t next = i + 1;
    if (c == '\'' || c == '"' || c == '`') {
      next = SkipQuoted(sql, i, c);
    } else if (c == '[') {
      next = SkipQuoted(sql, i, ']');
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      next = sql.find('\n', i);
      next = next == std::string_view::npos ? sql.size() : next;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      next = sql.find("*/", i + 2);
      next = next == std::string_view::npos ? sql.size() : next + 2;
    } else if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
      // A run of colons ("::", ":::") is an operator, never a parameter.
      while (next < sql.size() && sql[next] == ':') ++next;
    } else if (c == ':' && i + 1 < sql.size() && IsNameChar(sql[i + 1])) {
      size_t end = i + 1;
      while (end < sql.size() && IsNameChar(sql[end])) ++end;
      std::string_view name = sql.substr(i + 1, end - i - 1);
      int index = -1;
      for (size_t k = 0; k < result.Names.size(); ++k) {
        if (SameSqlName(result.Names[k], name)) {
          index = static_cast<int>(k);
          break;
        }
      }
      if (index < 0) {
        index = static_cast<int>(result.Names.size());
        result.Names.emplace_back(name);
      }
      result.Occurrences.push_back(index);
      result.DriverSQL += '?';
      i = end;
      continue;
    }
    result.DriverSQL.append(sql.substr(i, next - i));
    i = next;
  }
  return result;
}

}  // namespace trelvik
