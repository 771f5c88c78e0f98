// What the printers of the three forms share: the state a check is shown as, and failures said on the error stream.
#ifndef PEMFIELDS_CLI_PRINTERS_H_
#define PEMFIELDS_CLI_PRINTERS_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/report.h"

namespace pemfields::cli {

using State = check::Verdict::State;

// Whether a field failed.
bool Fails(const FieldResult& result);

// The state a check is shown as: an unreadable file could not be checked.
State Shown(const FileCheck& check);

// A state that reads wrong, whatever the reason.
bool ReadsWrong(State state);

// The state as the machine forms name it.
const char* StateName(State state);

// Whether a check's values differ from the block, as the machine forms say it.
Differs DiffersOf(State state);

// Failures of checking and mending are the same in every form: one line on the error stream.
void ReportFailure(std::ostream& err, const std::string& name, const FileCheck& check);
void ReportFailure(std::ostream& err, const std::string& name, const FileMend& mend);

// The printer of each form.
std::unique_ptr<Printer> MakeTextPrinter(Job job, std::ostream& out, std::ostream& err, std::vector<int32_t> indices);
std::unique_ptr<Printer> MakeJsonPrinter(std::ostream& out, std::ostream& err, std::vector<int32_t> indices);
std::unique_ptr<Printer> MakeCsvPrinter(Job job, std::ostream& out, std::ostream& err, std::vector<int32_t> indices);

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_PRINTERS_H_
