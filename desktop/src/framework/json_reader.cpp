/*
 * Parses JSON text into an nlohmann::json value by recursive descent, with a nesting limit and
 * byte offsets in its errors. One cursor moves forward through the text: document skips leading
 * space, value picks a parser from the next byte, and object and array call value again for their
 * contents. Each parser leaves the cursor just past what it read, or returns false after storing a
 * message, and that false unwinds the whole parse. Strings are located by their closing quote
 * first and then copied in runs, with non-ASCII runs checked by is_utf8.
 */
#include "json_reader.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace mivo {

namespace {

using Json = nlohmann::json;

// Bytes that end a plain run inside a string.
constexpr auto kStops = [] {
  // Indexed by byte value and built at compile time, so the copy loop in string needs one lookup
  // per byte.
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

// Good for one parse, since the cursor is never reset. It points into the caller's text without
// copying it, so the text must outlive the reader.
class Reader {
 public:
  Reader(std::string_view text, size_t max_depth)
      : m_p(text.data()),
        m_end(text.data() + text.size()),
        m_begin(text.data()),
        m_max_depth(max_depth) {}

  Result<Json> document() {
    Json out;
    skip_space();
    if (!value(out, 0)) return Error{m_error};
    skip_space();
    // One value is the whole document: `1 2` parses the 1, skips the space and fails at byte 2.
    if (m_p != m_end) return fail(at("unexpected text after the value"));
    return out;
  }

 private:
  std::string at(const std::string& what) const {
    return what + " at byte " + std::to_string(m_p - m_begin);
  }
  bool error(const std::string& what) {
    // The first message wins, so the reported offset is where parsing first failed. Returning
    // false lets callers write `return error(...)`.
    if (m_error.empty()) m_error = at(what);
    return false;
  }

  void skip_space() {
    while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) ++m_p;
  }

  bool literal(std::string_view word) {
    // The length is compared first so the view never reaches past the end. What follows the word
    // is left to the caller: `truex` passes here and document rejects it at byte 4.
    if (static_cast<size_t>(m_end - m_p) < word.size() ||
        std::string_view(m_p, word.size()) != word) {
      return error("not JSON");
    }
    m_p += word.size();
    return true;
  }

  // `depth` counts the containers around this value, and only objects and arrays add to it. With a
  // limit of 1, `[1]` is accepted and `[[1]]` is refused at its second bracket; a limit of 0
  // allows only scalars.
  bool value(Json& out, size_t depth) {
    if (m_p == m_end) return error("unexpected end of text");
    switch (*m_p) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return number(out);
    }
  }

  bool object(Json& out, size_t depth) {
    // Tested before going deeper, which also bounds the recursion on the call stack.
    if (depth > m_max_depth)
      return error("nested deeper than " + std::to_string(m_max_depth) + " levels");
    ++m_p;
    out = Json::object();
    skip_space();
    if (m_p != m_end && *m_p == '}') {
      ++m_p;
      return true;
    }
    while (true) {
      skip_space();
      // Reached after a comma as well, so a trailing comma fails: `{"a":1,}` stops at byte 7.
      if (m_p == m_end || *m_p != '"') return error("expected a key");
      std::string key;
      if (!string(key)) return false;
      skip_space();
      if (m_p == m_end || *m_p != ':') return error("expected ':'");
      ++m_p;
      skip_space();
      Json item;
      if (!value(item, depth)) return false;
      out[std::move(key)] = std::move(item);  // a repeated key keeps its last value
      skip_space();
      if (m_p == m_end) return error("unexpected end of text");
      if (*m_p == ',') {
        ++m_p;
        continue;
      }
      if (*m_p == '}') {
        ++m_p;
        return true;
      }
      return error("expected ',' or '}'");
    }
  }

  bool array(Json& out, size_t depth) {
    if (depth > m_max_depth)
      return error("nested deeper than " + std::to_string(m_max_depth) + " levels");
    ++m_p;
    out = Json::array();
    skip_space();
    if (m_p != m_end && *m_p == ']') {
      ++m_p;
      return true;
    }
    while (true) {
      skip_space();
      Json item;
      // A trailing comma fails here: in `[1,]` value meets the `]`, hands it to number and gets
      // "not JSON" at byte 3.
      if (!value(item, depth)) return false;
      out.push_back(std::move(item));
      skip_space();
      if (m_p == m_end) return error("unexpected end of text");
      if (*m_p == ',') {
        ++m_p;
        continue;
      }
      if (*m_p == ']') {
        ++m_p;
        return true;
      }
      return error("expected ',' or ']'");
    }
  }

  // Writes one to four bytes and returns the next free position: 0xE9 becomes C3 A9. The caller
  // guarantees the room; a six-byte escape yields at most three bytes and a twelve-byte surrogate
  // pair yields four.
  static char* put_utf8(char* w, uint32_t cp) {
    if (cp < 0x80) {
      *w++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *w++ = static_cast<char>(0xC0 | (cp >> 6));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *w++ = static_cast<char>(0xE0 | (cp >> 12));
      *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *w++ = static_cast<char>(0xF0 | (cp >> 18));
      *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return w;
  }

  // Reads exactly four hex digits, shifting four bits for each, so `00e9` gives 0xE9. Surrogates
  // pass through for string to judge.
  bool hex4(uint32_t& out) {
    if (m_end - m_p < 4) return error("bad \\u escape");
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *m_p++;
      out <<= 4;
      if (c >= '0' && c <= '9') {
        out |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        out |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        out |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return error("bad \\u escape");
      }
    }
    return true;
  }

  // Where the string that starts at m_p (after its quote) ends: the first quote not escaped.
  const char* closing_quote() const {
    const char* q = m_p;
    while (true) {
      q = static_cast<const char*>(std::memchr(q, '"', static_cast<size_t>(m_end - q)));
      if (!q) return nullptr;
      // Backslashes pair up from the left, so an even count before the quote means they escape
      // each other and the quote is real. `\\"` ends the string, `\"` does not. The scan stops at
      // the start of the string.
      size_t slashes = 0;
      for (const char* b = q; b > m_p && b[-1] == '\\'; --b) ++slashes;
      if (slashes % 2 == 0) return q;
      ++q;
    }
  }

  // Expects the cursor on the opening quote and leaves it past the closing one. Finding that quote
  // up front lets the loops below run without testing for the end, because the quote itself stops
  // them.
  bool string(std::string& out) {
    ++m_p;  // the opening quote
    const char* close = closing_quote();
    if (!close) return error("unterminated string");
    // Escapes only ever shorten the text, so its raw length is room enough.
    out.resize(static_cast<size_t>(close - m_p));
    char* w = out.data();
    while (true) {
      // Plain runs are copied whole: only quotes, escapes, control and non-ASCII bytes stop them.
      const char* run = m_p;
      while (!kStops[static_cast<unsigned char>(*m_p)]) ++m_p;
      std::memcpy(w, run, static_cast<size_t>(m_p - run));
      w += m_p - run;
      const auto c = static_cast<unsigned char>(*m_p);
      if (c == '"') {
        ++m_p;
        // Trims the buffer to what was written, as escapes leave unused room at the end.
        out.resize(static_cast<size_t>(w - out.data()));
        return true;
      }
      if (c >= 0x80) {
        // Multi-byte sequences are all bytes of 0x80 and up: check the run as a whole.
        const char* seq = m_p;
        while (m_p != m_end && static_cast<unsigned char>(*m_p) >= 0x80) ++m_p;
        const std::string_view bytes(seq, static_cast<size_t>(m_p - seq));
        if (!is_utf8(bytes)) {
          // Goes back so that the error names the start of the non-ASCII run.
          m_p = seq;
          return error("text is not UTF-8");
        }
        std::memcpy(w, seq, bytes.size());
        w += bytes.size();
        continue;
      }
      if (c < 0x20) return error("control character in a string");
      ++m_p;  // the backslash; the closing quote guarantees a byte follows
      switch (*m_p++) {
        case '"':
          *w++ = '"';
          break;
        case '\\':
          *w++ = '\\';
          break;
        case '/':
          *w++ = '/';
          break;
        case 'b':
          *w++ = '\b';
          break;
        case 'f':
          *w++ = '\f';
          break;
        case 'n':
          *w++ = '\n';
          break;
        case 'r':
          *w++ = '\r';
          break;
        case 't':
          *w++ = '\t';
          break;
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) return false;
          // A low half with no high half before it encodes no character.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return error("lone surrogate");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low;
            if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u') return error("lone surrogate");
            m_p += 2;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return error("lone surrogate");
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          w = put_utf8(w, cp);
          break;
        }
        default:
          return error("bad escape");
      }
    }
  }

  // The grammar is checked by hand before from_chars sees the text, because from_chars also takes
  // forms JSON forbids, such as `inf` or leading zeros.
  bool number(Json& out) {
    const char* start = m_p;
    if (m_p != m_end && *m_p == '-') ++m_p;
    if (m_p == m_end) return error("not JSON");
    if (*m_p == '0') {
      // A leading zero stands alone: `01` ends the number here, and the caller then rejects the 1.
      ++m_p;
    } else if (*m_p >= '1' && *m_p <= '9') {
      while (m_p != m_end && *m_p >= '0' && *m_p <= '9') ++m_p;
    } else {
      return error("not JSON");
    }
    // Stays true only without a fraction or exponent, so `1.0` and `1e2` are stored as floats.
    bool integer = true;
    if (m_p != m_end && *m_p == '.') {
      integer = false;
      ++m_p;
      if (m_p == m_end || *m_p < '0' || *m_p > '9') return error("bad number");
      while (m_p != m_end && *m_p >= '0' && *m_p <= '9') ++m_p;
    }
    if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
      integer = false;
      ++m_p;
      if (m_p != m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
      if (m_p == m_end || *m_p < '0' || *m_p > '9') return error("bad number");
      while (m_p != m_end && *m_p >= '0' && *m_p <= '9') ++m_p;
    }
    if (integer) {
      // Negative numbers are stored signed and the rest unsigned, so 18446744073709551615 stays
      // exact while one more falls through to the float below.
      if (*start == '-') {
        int64_t v = 0;
        if (std::from_chars(start, m_p, v).ec == std::errc()) {
          out = v;
          return true;
        }
      } else {
        uint64_t v = 0;
        if (std::from_chars(start, m_p, v).ec == std::errc()) {
          out = v;
          return true;
        }
      }
      // Past 64 bits: a float, as other readers do.
    }
    double d = 0;
    const auto r = std::from_chars(start, m_p, d);
    // A value too large for a double, such as `1e400`, is an error and does not become infinity.
    if (r.ec == std::errc::result_out_of_range) return error("number out of range");
    if (r.ec != std::errc()) return error("bad number");
    out = d;
    return true;
  }

  const char* m_p;
  const char* m_end;
  // Kept only to turn the cursor into the byte offset shown in errors.
  const char* m_begin;
  size_t m_max_depth;
  std::string m_error;
};

}  // namespace

// The lead byte gives the number of continuation bytes and the first bits of the code point, and
// each continuation byte adds six more: C3 A9 gives 3, then 0xE9. Empty text is valid.
bool is_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c >> 5) == 0x6) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c >> 4) == 0xE) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c >> 3) == 0x1E) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (size_t k = 1; k <= n; ++k) {
      // A sequence cut off by the end of the text is invalid.
      if (i + k >= s.size()) return false;
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 0x2) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point are not UTF-8.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      // C0 80, for example, decodes to 0, which fits in one byte, so the two-byte form is refused.
      return false;
    }
    i += n + 1;
  }
  return true;
}

// The result owns its strings, so the text is needed only during the call. On failure the caller
// gets the error and no partial value.
Result<Json> read_json(std::string_view text, size_t max_depth) {
  return Reader(text, max_depth).document();
}

}  // namespace mivo
