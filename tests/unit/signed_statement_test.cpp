// The signature document: read exactly as written, nothing else accepted.
#include "core/signed_statement.h"

#include <string>

#include <gtest/gtest.h>

#include "core/base64.h"

namespace {

const std::string kSha(64, 'a');
const std::string kSig = core::base64Encode(std::string(64, '\x5a'));

std::string statement(const std::string& document = "/client/manifest.json?os=linux",
                      const std::string& version = "1734268800",
                      const std::string& expires = "2027-01-15T00:00:00Z") {
    return "brevane-signature 1\ndocument " + document + "\nsha256 " + kSha + "\nversion " +
           version + "\nexpires " + expires + "\n";
}

TEST(SignedStatement, ReadsTheStatementAndEverySignature) {
    const std::string text = statement() + "signature 0123456789abcdef " + kSig + "\n" +
                             "signature fedcba9876543210 " + kSig + "\n";
    std::string why;
    const auto st = core::parseSignedStatement(text, &why);
    ASSERT_TRUE(st) << why;
    EXPECT_EQ(st->document, "/client/manifest.json?os=linux");
    EXPECT_EQ(st->sha256, kSha);
    EXPECT_EQ(st->version, 1734268800);
    EXPECT_EQ(st->expires, 1799971200);
    EXPECT_EQ(st->signedBytes, statement());
    ASSERT_EQ(st->signatures.size(), 2u);
    EXPECT_EQ(st->signatures[1].keyId, "fedcba9876543210");
    EXPECT_EQ(st->signatures[0].signature, std::string(64, '\x5a'));
}

TEST(SignedStatement, WhatItWritesItReads) {
    const std::string text =
        core::formatSignatureDocument(core::formatStatement("/launcher/news", kSha, 7, 86400),
                                      {{"0123456789abcdef", std::string(64, 'x')}});
    const auto st = core::parseSignedStatement(text);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->document, "/launcher/news");
    EXPECT_EQ(st->version, 7);
    EXPECT_EQ(st->expires, 86400);
    EXPECT_EQ(st->signatures.at(0).signature, std::string(64, 'x'));
}

TEST(SignedStatement, AnythingElseIsRefused) {
    const std::string good = "signature 0123456789abcdef " + kSig + "\n";
    const std::string many = [&] {
        std::string s;
        for (int i = 0; i < 17; ++i)
            s += good;
        return s;
    }();
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no signature", statement()},
        {"no final newline", statement() + good.substr(0, good.size() - 1)},
        {"CRLF lines", "brevane-signature 1\r\n" + statement().substr(20) + good},
        {"another format version", "brevane-signature 2" + statement().substr(19) + good},
        {"fields out of order", "brevane-signature 1\nsha256 " + kSha +
                                    "\ndocument /a\nversion 1\n" +
                                    "expires 2027-01-15T00:00:00Z\n" + good},
        {"relative document", statement("client/manifest.json") + good},
        {"space in document", statement("/a b") + good},
        {"control byte in document", statement("/a\x1b[2J") + good},
        {"document too long", statement("/" + std::string(1024, 'a')) + good},
        {"upper-case digest", "brevane-signature 1\ndocument /a\nsha256 " + std::string(64, 'A') +
                                  "\nversion 1\nexpires 2027-01-15T00:00:00Z\n" + good},
        {"negative version", statement("/a", "-1") + good},
        {"leading zero", statement("/a", "01") + good},
        {"version too large", statement("/a", "1000000000000000000") + good},
        {"version with a sign", statement("/a", "+5") + good},
        {"date without Z", statement("/a", "1", "2027-01-15T00:00:00") + good},
        {"February 30th", statement("/a", "1", "2027-02-30T00:00:00Z") + good},
        {"hour 24", statement("/a", "1", "2027-01-15T24:00:00Z") + good},
        {"before 1970", statement("/a", "1", "1969-12-31T23:59:59Z") + good},
        {"short key id", statement() + "signature 0123 " + kSig + "\n"},
        {"upper-case key id", statement() + "signature 0123456789ABCDEF " + kSig + "\n"},
        {"signature of 63 bytes", statement() + "signature 0123456789abcdef " +
                                      core::base64Encode(std::string(63, 'a')) + "\n"},
        {"signature not base64",
         statement() + "signature 0123456789abcdef " + std::string(86, '!') + "==\n"},
        {"two spaces", statement() + "signature 0123456789abcdef  " + kSig + "\n"},
        {"trailing text", statement() + good + "x\n"},
        {"blank line", statement() + good + "\n"},
        {"17 signatures", statement() + many},
        {"over 16 KiB", statement() + good + std::string(16384, '#') + "\n"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(core::parseSignedStatement(c.text, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

TEST(SignedStatement, UtcTimesRoundTripAcrossLeapDays) {
    for (const char* t : {"1970-01-01T00:00:00Z", "2024-02-29T23:59:59Z", "2000-02-29T12:00:00Z",
                          "2100-03-01T00:00:00Z", "9999-12-31T23:59:59Z"}) {
        const auto seconds = core::parseUtc(t);
        ASSERT_TRUE(seconds) << t;
        EXPECT_EQ(core::formatUtc(*seconds), t);
    }
    EXPECT_EQ(core::parseUtc("2025-03-01T18:30:00Z"), 1740853800);
    EXPECT_FALSE(core::parseUtc("2100-02-29T00:00:00Z"));  // not a leap year
    EXPECT_FALSE(core::parseUtc("2023-13-01T00:00:00Z"));
}

TEST(Base64, OnlyCanonicalTextDecodes) {
    EXPECT_EQ(core::base64Encode("brevane"), "YnJldmFuZQ==");
    EXPECT_EQ(core::base64Decode("YnJldmFuZQ=="), "brevane");
    EXPECT_EQ(core::base64Decode("YnJldmFu"), "brevan");
    EXPECT_EQ(core::base64Decode(""), "");
    for (const char* bad : {"YnJldmFuZQ", "YnJldmFuZR==", "YnJl dmFu",
                            "YnJl\nZA==", "====", "Yn=ldmFu", "YnJldmF="}) {
        EXPECT_FALSE(core::base64Decode(bad)) << bad;
    }
}

}  // namespace
