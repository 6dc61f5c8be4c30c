// Shared by the fuzz targets: a private scratch directory, quiet output, and
// a clean request state before every input (one request is one process, so
// the program never resets its own state; a fuzzer feeds many inputs to one
// process and must).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The input as text.
inline std::string_view fuzz_view(const uint8_t* data, size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Once per process (LLVMFuzzerInitialize, defined here, calls it): a private temporary directory
// (removed at exit), page output to /dev/null, the log to a file in that directory, settings at
// their defaults with the work area inside it.
void fuzz_setup();
// Before each input: request tables, template variables, recorded errors and
// log text are as at start-up; the settings stay as fuzz_setup left them.
void fuzz_reset();
// The scratch directory.
const std::string& fuzz_dir();
// Runs one input between two resets (fuzz_reset and the target's own), so
// that what the input made is freed before it returns: the fuzzer's leak
// check runs only when an input allocated more than it freed, and a program
// state that merely lives until the next input would trigger it every time.
template <class Reset, class Body>
void fuzz_case(Reset&& reset, Body&& body) {
    fuzz_reset();
    reset();
    body();
    reset();
    fuzz_reset();
}

// Writes bytes to a file of that name (a path below the scratch directory,
// made when missing); returns its full path.
std::string fuzz_file(const std::string& name, std::string_view bytes);
// Splits the input at the first line end: the first line, the rest after it.
void fuzz_split_line(std::string_view in, std::string& first, std::string_view& rest);
