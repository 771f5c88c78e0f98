// Prints every fact the platform's decoder gives for each certificate or request in the PEM and DER files of a
// folder, one per line, so that the decoders of two platforms can be compared fact by fact.
// Usage: dump_facts FOLDER
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "writer/decode.h"
#include "writer/pem.h"

namespace {

using pemfields::testing::Hex;
using pemfields::writer::EncodedTime;
using pemfields::writer::Facts;
using pemfields::writer::Name;

std::string TimeText(const EncodedTime& t) { return std::to_string(t.tag) + " " + Hex(t.text); }

void PrintName(const char* which, const Name& name) {
  for (const auto& attribute : name) {
    std::cout << which << (attribute.joined_to_previous ? " + " : " ") << Hex(attribute.type) << " tag "
              << attribute.tag << " " << Hex(attribute.bytes) << "\n";
  }
}

void Print(const Facts& facts) {
  std::cout << "kind " << static_cast<int>(facts.kind) << "\nversion " << Hex(facts.version) << "\nserial "
            << Hex(facts.serial) << "\nnot before " << TimeText(facts.not_before) << "\nnot after "
            << TimeText(facts.not_after) << "\n";
  PrintName("issuer", facts.issuer);
  PrintName("subject", facts.subject);
  std::cout << "key " << Hex(facts.key_algorithm) << "\nsignature " << Hex(facts.signature_algorithm) << "\nder "
            << Hex(facts.der) << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dump_facts FOLDER\n");
    return 2;
  }
  // Walked rather than named: on Windows a narrow argument cannot spell
  // every name (the trust store holds "Főtanúsítvány").
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(argv[1]))) {
    const std::string extension = entry.path().extension().u8string();
    if (entry.is_regular_file() && (extension == ".pem" || extension == ".der")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::cout << "file " << file.filename().u8string() << "\n";
    std::ifstream in(file, std::ios::binary);
    pemfields::writer::BlockReader reader(in);
    pemfields::writer::Block block;
    while (reader.Next(block)) {
      const pemfields::writer::Decoded decoded = pemfields::writer::DecodeBlock(block);
      const std::optional<Facts>& facts = decoded.facts;
      const std::string& problem = decoded.account;
      std::cout << "block " << block.number << "\n";
      if (facts) {
        Print(*facts);
      } else if (!problem.empty() || block.fault != pemfields::writer::BlockFault::kNone) {
        std::cout << "not decoded\n";  // the reason is each library's own
      }
    }
  }
  // A run that ends early (under Wine a crash can exit 0) lacks this line.
  std::cout << "end\n";
  return 0;
}
