#include "core/signed_statement.h"

#include <cstdio>

#include "core/base64.h"

namespace core {

namespace {

constexpr const char* kMagic = "brevane-signature 1";

bool isLowerHex(const std::string& s, std::size_t length) {
    if (s.size() != length) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool digitsOnly(const std::string& s, std::size_t from, std::size_t count) {
    if (from + count > s.size()) return false;
    for (std::size_t i = from; i < from + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return true;
}

int number(const std::string& s, std::size_t from, std::size_t count) {
    int n = 0;
    for (std::size_t i = from; i < from + count; ++i)
        n = n * 10 + (s[i] - '0');
    return n;
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = y / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The value after "<key> " on a line; false when the line does not start so.
bool field(const std::string& line, const char* key, std::string& value) {
    const std::string prefix = std::string(key) + " ";
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    value = line.substr(prefix.size());
    return true;
}

bool validDocumentName(const std::string& name) {
    if (name.empty() || name.size() > kMaxDocumentName || name[0] != '/') return false;
    for (unsigned char c : name) {
        if (c <= 0x20 || c >= 0x7F) return false;
    }
    return true;
}

std::optional<std::int64_t> parseVersion(const std::string& text) {
    if (text.empty() || text.size() > 18 || (text[0] == '0' && text.size() > 1)) {
        return std::nullopt;
    }
    if (!digitsOnly(text, 0, text.size())) return std::nullopt;
    std::int64_t v = 0;
    for (char c : text)
        v = v * 10 + (c - '0');
    return v;
}

template <typename T>
std::optional<T> fail(std::string* why, const char* reason) {
    if (why) *why = reason;
    return std::nullopt;
}

}  // namespace

std::string formatUtc(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Inverse of daysFromCivil.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(y), m,
                  d, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    return buf;
}

std::optional<std::int64_t> parseUtc(const std::string& t) {
    if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
        t[16] != ':' || t[19] != 'Z') {
        return std::nullopt;
    }
    for (std::size_t at : {0, 5, 8, 11, 14, 17}) {
        if (!digitsOnly(t, at, at == 0 ? 4 : 2)) return std::nullopt;
    }
    const int y = number(t, 0, 4), mo = number(t, 5, 2), d = number(t, 8, 2);
    const int h = number(t, 11, 2), mi = number(t, 14, 2), s = number(t, 17, 2);
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1970 || mo < 1 || mo > 12 || d < 1) return std::nullopt;
    if (d > kDays[mo - 1] + (mo == 2 && leapYear(y) ? 1 : 0)) return std::nullopt;
    if (h > 23 || mi > 59 || s > 59) return std::nullopt;
    return daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
           h * 3600 + mi * 60 + s;
}

std::string formatStatement(const std::string& document, const std::string& sha256,
                            std::int64_t version, std::int64_t expires) {
    return std::string(kMagic) + "\ndocument " + document + "\nsha256 " + sha256 + "\nversion " +
           std::to_string(version) + "\nexpires " + formatUtc(expires) + "\n";
}

std::string formatSignatureDocument(const std::string& statement,
                                    const std::vector<StatementSignature>& signatures) {
    std::string text = statement;
    for (const StatementSignature& s : signatures)
        text += "signature " + s.keyId + " " + base64Encode(s.signature) + "\n";
    return text;
}

std::optional<SignedStatement> parseSignedStatement(const std::string& text, std::string* why) {
    using R = SignedStatement;
    if (text.size() > kMaxSignatureDocument) return fail<R>(why, "too large");
    if (text.empty() || text.back() != '\n') return fail<R>(why, "does not end with a newline");
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < 6) return fail<R>(why, "too short");
    if (lines.size() > 5 + kMaxSignatures) return fail<R>(why, "too many signatures");
    if (lines[0] != kMagic) return fail<R>(why, "not a brevane-signature 1 document");

    SignedStatement st;
    std::string value;
    if (!field(lines[1], "document", st.document) || !validDocumentName(st.document)) {
        return fail<R>(why, "bad document line");
    }
    if (!field(lines[2], "sha256", st.sha256) || !isLowerHex(st.sha256, 64)) {
        return fail<R>(why, "bad sha256 line");
    }
    std::optional<std::int64_t> version;
    if (!field(lines[3], "version", value) || !(version = parseVersion(value))) {
        return fail<R>(why, "bad version line");
    }
    st.version = *version;
    std::optional<std::int64_t> expires;
    if (!field(lines[4], "expires", value) || !(expires = parseUtc(value))) {
        return fail<R>(why, "bad expires line");
    }
    st.expires = *expires;
    std::size_t signedLength = 0;
    for (std::size_t i = 0; i < 5; ++i)
        signedLength += lines[i].size() + 1;
    st.signedBytes = text.substr(0, signedLength);

    for (std::size_t i = 5; i < lines.size(); ++i) {
        if (!field(lines[i], "signature", value)) return fail<R>(why, "bad signature line");
        const std::size_t space = value.find(' ');
        if (space == std::string::npos) return fail<R>(why, "bad signature line");
        StatementSignature sig;
        sig.keyId = value.substr(0, space);
        std::optional<std::string> raw = base64Decode(value.substr(space + 1));
        if (!isLowerHex(sig.keyId, 16) || !raw || raw->size() != 64) {
            return fail<R>(why, "bad signature line");
        }
        sig.signature = std::move(*raw);
        st.signatures.push_back(std::move(sig));
    }
    return st;
}

}  // namespace core
