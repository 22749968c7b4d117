/*
 * Splits CSV text into records in one pass over the bytes, keeping a line count for error
 * messages. Each record's fields are checked as UTF-8 before it is kept. Splitting first works
 * because the bytes of a multi-byte character are 0x80 or above and cannot be taken for a comma,
 * quote or line break. On an error the records read so far stay in the list, so callers must go by
 * the return value.
 */
#include "cli/f_Csv.h"

namespace taxdecl::cli {

bool IsValidUtf8(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the length, and the mask below keeps its data bits. For E4 BD A0 the
        // length is 3, cp starts at 4, then becomes 0x13D and 0x4F60.
        int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > n) return false;
        uint32_t cp = c & (0x7F >> len);
        for (int k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // The smallest code point that needs each length, indexed by length. C0 80 decodes to 0,
        // below 0x80, and is refused as overlong.
        static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

bool ParseCsv(const std::string& text, std::vector<TCsvRecord>& records, TCsvError& error) {
    records.clear();
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int32_t line = 1;
    const size_t n = text.size();
    while (i < n) {
        TCsvRecord rec;
        rec.line = line;
        std::string field;
        bool endOfRecord = false;
        while (!endOfRecord) {
            field.clear();
            if (i < n && text[i] == '"') {
                // Kept because line moves on inside the quotes; an unclosed quote is reported
                // where it opened.
                int32_t quoteLine = line;
                ++i;
                for (;;) {
                    if (i >= n) {
                        error = {quoteLine, "引号没有结束"};
                        return false;
                    }
                    char c = text[i++];
                    if (c == '"') {
                        // A doubled quote stands for one: "a""b" gives a"b. A single one ends the
                        // field.
                        if (i < n && text[i] == '"') {
                            field += '"';
                            ++i;
                            continue;
                        }
                        break;
                    }
                    if (c == '\n') ++line;
                    field += c;
                }
                if (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                    error = {line, "引号后面只能是逗号或换行"};
                    return false;
                }
            } else {
                while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                    if (text[i] == '"') {
                        error = {line, "没有引号的字段中不能有引号"};
                        return false;
                    }
                    field += text[i++];
                }
            }
            rec.fields.push_back(field);
            // A comma always promises another field, so "a," at the end of the text gives two, the
            // second empty.
            if (i < n && text[i] == ',') {
                ++i;
                continue;
            }
            endOfRecord = true;
            // CRLF, LF alone and CR alone each end the record and count as one line.
            if (i < n && text[i] == '\r') ++i;
            if (i < n && text[i] == '\n') ++i;
            ++line;
        }
        for (const auto& f : rec.fields)
            if (!IsValidUtf8(f)) {
                error = {rec.line, "不是UTF-8编码的文本"};
                return false;
            }
        // Tested after line has advanced, so skipped blank lines still count in later line
        // numbers.
        bool blank = rec.fields.size() == 1 && rec.fields[0].empty();
        if (!blank) records.push_back(std::move(rec));
    }
    return true;
}

}  // namespace taxdecl::cli
