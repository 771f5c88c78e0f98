// The tool's option table and help, and the fields -f names.
#include "cli/option_table.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>
#include <utility>

#include "cli/manual.h"
#include "cli/words.h"
#include "dump/fields.h"

namespace pemfields::cli {

namespace {

using dump::kFieldCount;
using dump::kFields;

// --- Help ----------------------------------------------------------------------

// CLI11's help with our usage line, without its type and exclusion tags, and in lines of at most `width` columns.
class HelpFormatter : public CLI::Formatter {
 public:
  explicit HelpFormatter(size_t width) : width_(width) {
    // The names' column: room for the longest ("-f,--fields NAME,..."), narrower on a narrow terminal, whose
    // longer names then stand on a line of their own.
    column_width(std::min<size_t>(24, width * 2 / 5));
  }
  std::string make_description(const CLI::App* app) const override {
    return Wrapped(app->get_description(), width_, "", "");
  }
  std::string make_usage(const CLI::App*, std::string) const override {
    return Wrapped(Words(Say::kUsage, {kUsageLine}), width_, "", "  ");
  }
  std::string make_option_opts(const CLI::Option* option) const override {
    const std::string value = ValueName(*option);
    return value.empty() ? "" : " " + value;
  }
  // The name, then its description from the column on; a name that leaves no two blanks before the column
  // stands on a line of its own.
  std::string make_option(const CLI::Option* option, bool positional) const override {
    const std::string name = "  " + make_option_name(option, positional) + make_option_opts(option);
    const std::string column(get_column_width(), ' ');
    if (name.size() + 2 > column.size())
      return name + "\n" + Wrapped(option->get_description(), width_, column, column);
    return Wrapped(option->get_description(), width_, name + column.substr(name.size()), column);
  }

 private:
  size_t width_;
};

// --- Fields --------------------------------------------------------------------

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The catalogue index of a name (any case) or number, or -1.
int32_t FieldIndex(std::string_view name) {
  if (!name.empty() && name.size() <= 2 &&
      std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int32_t number = std::stoi(std::string(name));
    return number < kFieldCount ? number : -1;
  }
  for (int32_t i = 0; i < kFieldCount; ++i) {
    if (SameNameIgnoringCase(name, kFields[i].name)) return i;
  }
  return -1;
}

// The catalogue index of a field's exact name, or -1; at compile time, for the table below.
constexpr int32_t IndexOf(std::string_view name) {
  for (int32_t i = 0; i < kFieldCount; ++i) {
    if (name == kFields[i].name) return i;
  }
  return -1;
}

// The subject's keys, which a user may type for the field each one starts ("cn" for CommonName).
constexpr std::pair<std::string_view, int32_t> kSubjectKeys[] = {
    {dump::layout::kCountryKey, IndexOf("Country")},       {dump::layout::kStateKey, IndexOf("State")},
    {dump::layout::kLocalityKey, IndexOf("Locality")},     {dump::layout::kOrganizationKey, IndexOf("Organization")},
    {dump::layout::kOUnitKey, IndexOf("OUnit")},           {dump::layout::kTitleKey, IndexOf("Title")},
    {dump::layout::kCommonNameKey, IndexOf("CommonName")}, {dump::layout::kEmailKey, IndexOf("Email")},
};
constexpr bool KeysNameFields() {
  for (const auto& key : kSubjectKeys) {
    if (key.second < 0) return false;
  }
  return true;
}
static_assert(KeysNameFields(), "every key names a field of the table");

std::string Lower(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Why `name` names no field: the field meant, when one is near in any case or `name` is its subject key, else
// every field.
std::string UnknownField(std::string_view name) {
  for (const auto& [key, index] : kSubjectKeys) {
    std::string_view bare = key.substr(key.front() == '/' ? 1 : 0);
    bare.remove_suffix(1);  // the "="
    if (SameNameIgnoringCase(name, bare)) return Words(Say::kUnknownFieldMeant, {name, kFields[index].name});
  }
  std::vector<std::string> names;
  for (const dump::Field& field : kFields) names.push_back(Lower(field.name));
  const std::string nearest = Nearest(Lower(name), names);
  if (!nearest.empty()) {
    const auto meant = std::find(names.begin(), names.end(), nearest) - names.begin();
    return Words(Say::kUnknownFieldMeant, {name, kFields[meant].name});
  }
  return Words(Say::kUnknownField, {name, FieldList(", "), std::to_string(kFieldCount - 1)});
}

}  // namespace

bool SelectFields(const std::vector<std::string>& lists, std::vector<int32_t>& indices, std::string& problem) {
  if (lists.empty()) {
    for (int32_t i = 0; i < kFieldCount; ++i) indices.push_back(i);
    return true;
  }
  for (const std::string& list : lists) {
    for (size_t start = 0;;) {
      const size_t comma = std::min(list.find(',', start), list.size());
      std::string_view name = std::string_view(list).substr(start, comma - start);
      name.remove_prefix(std::min(name.find_first_not_of(" \t"), name.size()));
      name.remove_suffix(name.size() - (name.find_last_not_of(" \t") + 1));
      if (name.empty()) {
        problem = Words(Say::kEmptyFieldName, {list});
        return false;
      }
      const int32_t index = FieldIndex(name);
      if (index < 0) {
        problem = UnknownField(name);
        return false;
      }
      if (std::find(indices.begin(), indices.end(), index) == indices.end()) indices.push_back(index);
      if (comma == list.size()) break;
      start = comma + 1;
    }
  }
  return true;
}

std::string ValueName(const CLI::Option& option) {
  const std::string type = option.get_type_name();
  return option.get_type_size_max() > 0 ? type.substr(0, type.find(':')) : "";
}

void AddOptions(CLI::App& app, Options& options, size_t help_width) {
  app.formatter(std::make_shared<HelpFormatter>(help_width));
  // "/path" is a file name on every system, never a Windows-style option.
  app.allow_windows_style_options(false);
  app.set_version_flag("-V,--version", PEMFIELDS_VERSION);
  app.add_flag("--json", options.json, "Print JSON: the format's number, then a record per file");
  app.add_flag("--csv", options.csv, "Print CSV: a header row, then a row per file");
  app.add_option("-f,--fields", options.lists,
                 "Show only these fields: names (any case) or numbers, separated by commas; may be repeated")
      ->allow_extra_args(false)
      ->type_name("NAME,...");
  app.add_flag("--listing", options.listing,
               "Write, for each certificate or request (PEM, bundles or DER), the listing the plug-in reads");
  app.add_option("-o,--output", options.output, "With --listing: the file to write, or with several, the folder")
      ->type_name("OUT");
  app.add_flag("--force", options.force,
               "With --listing: write over files that exist, never an input or a file with several names");
  app.add_flag("--check", options.check,
               "Tell which files read wrong: the plug-in's values against those of the certificate block each holds");
  app.add_flag("--in-place", options.in_place,
               "With --listing: rewrite each file as the listing of its first certificate, its blocks kept");
  app.add_flag("-r,--recursive", options.recursive, "Read the files in the subfolders of a folder too");
  app.add_option("FILE|FOLDER|-", options.files,
                 "Listing files, folders of them, or - for standard input (after --, every argument is a file)")
      ->type_name("");
  app.footer(Footer(help_width));
  // The man page and the completions are made from this very table (at build time too).
  app.add_option("--generate", options.generate,
                 "Print the man page (man) or a shell's completion script (bash, zsh, fish, powershell)")
      ->check(CLI::IsMember(GeneratedKinds()))
      ->type_name("KIND");
}

std::string NeedsValue(const std::string& parser_words) {
  static const std::pair<const char*, const char*> kExamples[] = {
      {"--fields", "--fields Version,CommonName"},
      {"--output", "-o listings/"},
      {"--generate", "--generate man"},
  };
  const std::string option = parser_words.substr(0, parser_words.find(':'));
  for (const auto& [name, example] : kExamples) {
    if (option == name) return Words(Say::kNeedsValue, {option, example});
  }
  return parser_words;
}

}  // namespace pemfields::cli
