// Files people have, and what checking and mending each gives: one table for the pure part (check_test) and for
// the tool over a folder of the same files (cli_test).
#ifndef PEMFIELDS_TESTS_CHECK_MEND_ROWS_H_
#define PEMFIELDS_TESTS_CHECK_MEND_ROWS_H_

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "check/check.h"
#include "check/mend.h"
#include "check/objects.h"
#include "tests/support/support.h"
#include "writer/form.h"

namespace pemfields::testing {

struct MendRow {
  std::string name;
  std::string bytes;
  check::Verdict::State check;
  check::Mend::Outcome mend;
  std::string kept;  // what the mended file holds from its first BEGIN on
};

// The listing the tool writes of the first object in `bytes`, made as it makes it.
inline std::string ListingOf(const std::string& bytes) {
  check::BytesStream in(bytes);
  check::Objects objects(in);
  check::Object object;
  if (!objects.Next(object) || !object.facts) throw std::logic_error("no object to list");
  return writer::FormListing(*object.facts);
}

// `dir` holds the scratch files the rows are made from.
inline std::vector<MendRow> MendRows(const TempDir& dir) {
  using State = check::Verdict::State;
  using Mends = check::Mend::Outcome;
  const std::string examples = PEMFIELDS_EXAMPLES;
  const std::string compat = ReadAll(examples + "/rsa-2048-compat.pem");
  const std::string request = ReadAll(examples + "/request.pem");
  const std::string block = BlockOf(compat);
  const std::string other = BlockOf(ReadAll(examples + "/two-line-serial.pem"));
  const std::string key = "-----BEGIN PRIVATE KEY-----\r\nAAAA\r\n-----END PRIVATE KEY-----\r\n";
  std::vector<MendRow> rows = {
      {"compat.pem", compat, State::kWrong, Mends::kMend, block},
      {"ours.pem", ListingOf(block), State::kRight, Mends::kAlreadyRight, block},
      {"bare.pem", block, State::kFailsAlike, Mends::kMend, block},
      {"bundle.pem", "a chain:\n" + block + key + other, State::kFailsAlike, Mends::kMend, block + key + other},
      {"request.pem", request, State::kWrong, Mends::kMend, BlockOf(request)},
      {"none.pem", "no block here\n", State::kNoBlock, Mends::kNoBlock, ""},
      {"damaged.pem", "-----BEGIN CERTIFICATE-----\n!\n-----END CERTIFICATE-----\n", State::kFailed, Mends::kDamaged,
       ""},
  };
#ifdef PEMFIELDS_MAKE_LISTING
  // Made by openssl: its compat listing (a comma in the subject), its
  // default -text listing, and a request.
  const auto make = [&](const std::string& kind, const std::string& name, const std::string& arguments) {
    bool ok = false;
    Shell(std::string(PEMFIELDS_MAKE_LISTING) + " " + kind + " '" + dir.Path(name) + "' " + arguments, &ok);
    EXPECT_TRUE(ok) << arguments;
    return ReadAll(dir.Path(name));
  };
  const std::string made = make("cert", "made.src",
                                "rsa 0102030405060708090A0B0C0D0E0F1011121314 20250101000000Z 20260101000000Z "
                                "'/C=AA/ST=Ohio/O=Example, Inc./CN=www.example.com/emailAddress=a@b.c'");
  const std::string made_block = BlockOf(made);
  const std::string text = Shell("openssl x509 -text -in '" + dir.Path("made.src") + "'");
  const std::string made_request = make("request", "request.src", "ec /CN=asked/O=Org");
  rows.push_back({"made.pem", made, State::kWrong, Mends::kMend, made_block});
  rows.push_back({"default.pem", text, State::kWrong, Mends::kMend, BlockOf(text)});
  rows.push_back({"made-request.pem", made_request, State::kWrong, Mends::kMend, BlockOf(made_request)});
#else
  (void)dir;
#endif
  return rows;
}

}  // namespace pemfields::testing

#endif  // PEMFIELDS_TESTS_CHECK_MEND_ROWS_H_
